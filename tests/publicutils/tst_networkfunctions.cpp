#include "FakeSysfs.h"
#include "LinuxNetworkFunctions.h"

#include <QtTest>

using Links = QList<FakeSysfs::Link>;
Q_DECLARE_METATYPE(Links)

namespace {
FakeSysfs::Link link(const QString &name, const QString &ip, bool physical = true,
                     const QString &oper = QStringLiteral("up"), int type = 1)
{
    FakeSysfs::Link l;
    l.name = name;
    l.ip = ip;
    l.physical = physical;
    l.operstate = oper;
    l.type = type;
    return l;
}
} // namespace

class TestNetworkFunctions : public QObject
{
    Q_OBJECT

private slots:
    void firstConnectedPhysical_data();
    void firstConnectedPhysical();
    void adapterAttributes();
    void broadcastAddresses();
    void systemList();
};

void TestNetworkFunctions::firstConnectedPhysical_data()
{
    QTest::addColumn<Links>("links");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ip");

    const QString up = QStringLiteral("up");
    QTest::newRow("one wired link") << Links{link("eth0", "192.168.1.23")} << "eth0" << "192.168.1.23";
    QTest::newRow("loopback and virtual links passed over")
        << Links{link("lo", "127.0.0.1", false, "unknown", 772), link("docker0", "172.17.0.1", false),
                 link("veth1", "10.1.0.1", false), link("enp3s0", "10.0.0.7")}
        << "enp3s0" << "10.0.0.7";
    QTest::newRow("down link passed over")
        << Links{link("eth0", "192.168.1.5", true, "down"), link("eth1", "192.168.2.5")}
        << "eth1" << "192.168.2.5";
    QTest::newRow("dormant link passed over")
        << Links{link("wlan0", "192.168.1.5", true, "dormant"), link("eth1", "192.168.2.6")}
        << "eth1" << "192.168.2.6";
    QTest::newRow("up link without address passed over")
        << Links{link("eth0", QString()), link("eth1", "192.168.3.9")} << "eth1" << "192.168.3.9";
    QTest::newRow("not Ethernet or Wi-Fi")
        << Links{link("wwan0", "10.64.0.2", true, up, 519), link("eth0", "10.0.0.2")} << "eth0" << "10.0.0.2";
    QTest::newRow("nothing qualifies")
        << Links{link("lo", "127.0.0.1", false, "unknown", 772), link("br0", "10.0.0.1", false),
                 link("eth0", "10.0.0.9", true, "down")}
        << QString() << QString();
    QTest::newRow("no links") << Links{} << QString() << QString();
}

void TestNetworkFunctions::firstConnectedPhysical()
{
    QFETCH(Links, links);
    QFETCH(QString, name);
    QFETCH(QString, ip);

    FakeSysfs sys;
    for (const FakeSysfs::Link &l : links)
        sys.add(l);
    const NetworkAdapter a = sys.functions().firstConnectedPhysical();
    QCOMPARE(a.name, name);
    QCOMPARE(a.ipv4(), ip);
}

void TestNetworkFunctions::adapterAttributes()
{
    FakeSysfs sys;
    FakeSysfs::Link wlan = link("wlan0", "192.168.8.20");
    wlan.wireless = true;
    wlan.mac = QStringLiteral("a4:5e:60:c1:02:ff");
    sys.add(wlan);
    FakeSysfs::Link lo = link("lo", "127.0.0.1", false, "unknown", 772);
    lo.mac = QStringLiteral("00:00:00:00:00:00");
    sys.add(lo);
    FakeSysfs::Link off = link("eth0", QString(), true, "down");
    off.adminUp = false;
    sys.add(off);

    const QList<NetworkAdapter> all = sys.functions().adapters();
    QCOMPARE(all.size(), 3);
    const NetworkAdapter &w = all.at(0);
    QCOMPARE(w.name, QStringLiteral("wlan0"));
    QVERIFY(w.physical);
    QVERIFY(w.wireless);
    QVERIFY(w.linkUp);
    QVERIFY(!w.loopback);
    QCOMPARE(w.mac, QStringLiteral("A4:5E:60:C1:02:FF"));
    QCOMPARE(w.netmask(), QStringLiteral("255.255.255.0"));
    QCOMPARE(w.broadcast(), QStringLiteral("192.168.8.255"));
    QCOMPARE(w.index, 1);

    const NetworkAdapter &l = all.at(1);
    QVERIFY(l.loopback);
    QVERIFY(!l.physical);
    QVERIFY(l.mac.isEmpty()); // an all-zero address is no address
    QVERIFY(l.linkUp);         // "unknown" state with the link running

    const NetworkAdapter &e = all.at(2);
    QVERIFY(e.physical);
    QVERIFY(!e.linkUp);
    QVERIFY(e.addresses.isEmpty());
}

void TestNetworkFunctions::broadcastAddresses()
{
    FakeSysfs sys;
    sys.add(link("eth0", "192.168.1.10"));
    sys.add(link("eth1", "10.0.5.1", true, "down"));
    sys.add(link("br0", "172.20.0.1", false));
    sys.add(link("lo", "127.0.0.1", false, "unknown", 772));
    // virtual links count: the classroom server may sit behind a bridge
    QCOMPARE(sys.functions().broadcastAddresses(),
             QStringList({QStringLiteral("192.168.1.255"), QStringLiteral("172.20.0.255")}));
}

void TestNetworkFunctions::systemList()
{
    // The machine's own list always holds the loopback link with 127.0.0.1.
    LinuxNetworkFunctions sys;
    const QList<NetworkAdapter> all = sys.adapters();
    bool found = false;
    for (const NetworkAdapter &a : all) {
        if (a.name == QLatin1String("lo")) {
            found = true;
            QVERIFY(a.loopback);
            QVERIFY(!a.physical);
            QCOMPARE(a.ipv4(), QStringLiteral("127.0.0.1"));
            QVERIFY(a.index > 0);
        }
    }
    QVERIFY(found);
}

QTEST_GUILESS_MAIN(TestNetworkFunctions)
#include "tst_networkfunctions.moc"
