/*
 * Checks how adapters are read and chosen, first over fake trees and then against the running
 * kernel. The fake cases add links to a FakeSysfs, ask the resulting LinuxNetworkFunctions for
 * adapters and compare the fields, the choice of the first connected physical link and the
 * broadcast list. The last case builds real links in a network namespace, runs the helper program
 * inside it and parses what it prints. That case needs root and the ip tool.
 */
#include "FakeSysfs.h"
#include "LinuxNetworkFunctions.h"

#include <QtTest>

#include <algorithm>

#include <unistd.h>
#include "SkipUnlessCi.h"

#ifndef PU_HELPER
#error "PU_HELPER: path of the helper program"
#endif

using Links = QList<FakeSysfs::Link>;
// Lets a whole list of links travel through QVariant, which is how a test data column stores its
// values.
Q_DECLARE_METATYPE(Links)

namespace {
// The MAC, wireless and adminUp fields keep their defaults here; a test that cares about them sets
// them on the returned link.
FakeSysfs::Link fakeLink(const QString &name, const QString &ip, bool physical = true,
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
    void namespaceLinks();
};

void TestNetworkFunctions::firstConnectedPhysical_data()
{
    // Each row lists the links in the order they are added, then the name and address of the link
    // that must be picked. A link that must be passed over stands before the right one, so taking
    // the first entry blindly would fail.
    QTest::addColumn<Links>("links");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ip");

    const QString up = QStringLiteral("up");
    QTest::newRow("one wired link") << Links{fakeLink("eth0", "192.168.1.23")} << "eth0" << "192.168.1.23";
    QTest::newRow("loopback and virtual links passed over")
        << Links{fakeLink("lo", "127.0.0.1", false, "unknown", 772), fakeLink("docker0", "172.17.0.1", false),
                 fakeLink("veth1", "10.1.0.1", false), fakeLink("enp3s0", "10.0.0.7")}
        << "enp3s0" << "10.0.0.7";
    QTest::newRow("down link passed over")
        << Links{fakeLink("eth0", "192.168.1.5", true, "down"), fakeLink("eth1", "192.168.2.5")}
        << "eth1" << "192.168.2.5";
    QTest::newRow("dormant link passed over")
        << Links{fakeLink("wlan0", "192.168.1.5", true, "dormant"), fakeLink("eth1", "192.168.2.6")}
        << "eth1" << "192.168.2.6";
    // Without an address eth0 yields just its link entry, so the search has to go on although the
    // state is "up".
    QTest::newRow("up link without address passed over")
        << Links{fakeLink("eth0", QString()), fakeLink("eth1", "192.168.3.9")} << "eth1" << "192.168.3.9";
    QTest::newRow("not Ethernet or Wi-Fi")
        << Links{fakeLink("wwan0", "10.64.0.2", true, up, 519), fakeLink("eth0", "10.0.0.2")} << "eth0" << "10.0.0.2";
    // Each link fails for a different reason: lo and br0 are virtual, eth0 is down. The result
    // must then be an adapter with an empty name and no address, not the nearest match.
    QTest::newRow("nothing qualifies")
        << Links{fakeLink("lo", "127.0.0.1", false, "unknown", 772), fakeLink("br0", "10.0.0.1", false),
                 fakeLink("eth0", "10.0.0.9", true, "down")}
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
    FakeSysfs::Link wlan = fakeLink("wlan0", "192.168.8.20");
    wlan.wireless = true;
    // Written in lower case, expected back in upper case below.
    wlan.mac = QStringLiteral("a4:5e:60:c1:02:ff");
    sys.add(wlan);
    FakeSysfs::Link lo = fakeLink("lo", "127.0.0.1", false, "unknown", 772);
    lo.mac = QStringLiteral("00:00:00:00:00:00");
    sys.add(lo);
    FakeSysfs::Link off = fakeLink("eth0", QString(), true, "down");
    // Clears the IFF_UP flag as well, so this link is both disabled and without a carrier; its
    // flags are just 0x2.
    off.adminUp = false;
    sys.add(off);

    const QList<NetworkAdapter> all = sys.functions().adapters();
    // The interface list holds five entries, two each for wlan0 and lo and one for eth0, so
    // entries of one name must be merged into one adapter.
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
    // The index is read from the ifindex file, where the first link added got 1.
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
    sys.add(fakeLink("eth0", "192.168.1.10"));
    sys.add(fakeLink("eth1", "10.0.5.1", true, "down"));
    sys.add(fakeLink("br0", "172.20.0.1", false));
    sys.add(fakeLink("lo", "127.0.0.1", false, "unknown", 772));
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

namespace {

// True only if the command ran to a normal end with exit code 0 within ten seconds. A missing ip
// program gives false as well, which lets callers skip instead of crash.
bool ip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A network namespace of our own, removed again at the end.
class Namespace
{
public:
    // The process id in the name keeps test programs running at the same time apart.
    Namespace() : name(QStringLiteral("pu_net_%1").arg(QCoreApplication::applicationPid()))
    {
        ok = ip({QStringLiteral("netns"), QStringLiteral("add"), name});
    }
    ~Namespace()
    {
        // Deletes the namespace only if the constructor made it; the links inside go with it, so
        // the test needs no clean-up of its own, even when a check fails early.
        if (ok)
            ip({QStringLiteral("netns"), QStringLiteral("del"), name});
    }
    // Splits the command at each single blank, so no argument may contain one, and two blanks in a
    // row would pass an empty argument.
    bool exec(const QString &command)
    {
        return ip(QStringList{QStringLiteral("netns"), QStringLiteral("exec"), name}
                  + command.split(QLatin1Char(' ')));
    }
    QString name;
    bool ok = false;
};

} // namespace

void TestNetworkFunctions::namespaceLinks()
{
    // Real links, seen through getifaddrs and sysfs inside a namespace we made:
    // v0 up with a peer that is up, w0 addressed but its peer down.
    if (geteuid() != 0)
        SKIP_UNLESS_CI("network namespaces need root");
    Namespace ns;
    if (!ns.ok)
        SKIP_UNLESS_CI("no network namespaces here");
    QVERIFY(ns.exec(QStringLiteral("ip link set lo up")));
    // A veth pair is two links joined like a cable: each end has a carrier only while the other is
    // up.
    QVERIFY(ns.exec(QStringLiteral("ip link add v0 type veth peer name v1")));
    QVERIFY(ns.exec(QStringLiteral("ip link add w0 type veth peer name w1")));
    QVERIFY(ns.exec(QStringLiteral("ip addr add 10.77.0.1/24 brd + dev v0")));
    QVERIFY(ns.exec(QStringLiteral("ip addr add 10.78.0.1/16 brd + dev w0")));
    QVERIFY(ns.exec(QStringLiteral("ip link set v0 up")));
    QVERIFY(ns.exec(QStringLiteral("ip link set v1 up")));
    // w1 is left down on purpose. w0 is then enabled and addressed but has no carrier, which must
    // count as not up.
    QVERIFY(ns.exec(QStringLiteral("ip link set w0 up")));

    QProcess p;
    // The reading has to happen in a separate process: this one stays in its own namespace and
    // would see the machine's links. "ip netns exec" also gives the helper a /sys that belongs to
    // the namespace.
    p.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), ns.name,
                                   QStringLiteral(PU_HELPER), QStringLiteral("adapters")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QMap<QString, QStringList> adapters;
    QStringList order; // as the system lists them
    QMap<QString, QString> values;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &l : lines) {
        // Cuts at the first '=' only. "adapter=v0|0|1|0|..." gives the key "adapter" and the value
        // "v0|0|1|0|...".
        const QString key = l.section(QLatin1Char('='), 0, 0), value = l.section(QLatin1Char('='), 1);
        if (key == QLatin1String("adapter")) {
            // The map sorts by name, so the listing order is kept separately; the MAC check at the
            // end depends on it.
            order << value.section(QLatin1Char('|'), 0, 0);
            // mid(1) drops the name, so index 0 is the physical flag and index 6 the MAC.
            adapters.insert(order.last(), value.split(QLatin1Char('|')).mid(1));
            continue;
        }
        if (!key.isEmpty())
            values.insert(key, value);
    }
    // physical | up | loopback | ip | netmask | broadcast | mac
    QCOMPARE(adapters.keys(), QStringList({"lo", "v0", "v1", "w0", "w1"}));
    // Stops before the broadcast field, which is not checked for loopback.
    QCOMPARE(adapters.value("lo").mid(0, 5), QStringList({"0", "1", "1", "127.0.0.1", "255.0.0.0"}));
    QCOMPARE(adapters.value("lo").value(6), QString()); // no hardware address
    QCOMPARE(adapters.value("v0").mid(0, 6),
             QStringList({"0", "1", "0", "10.77.0.1", "255.255.255.0", "10.77.0.255"}));
    QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$")).match(adapters.value("v0").value(6)).hasMatch());
    QCOMPARE(adapters.value("v1").mid(0, 4), QStringList({"0", "1", "0", ""}));
    QCOMPARE(adapters.value("w0").mid(0, 6),
             QStringList({"0", "0", "0", "10.78.0.1", "255.255.0.0", "10.78.255.255"}));
    QCOMPARE(adapters.value("w1").mid(0, 2), QStringList({"0", "0"}));
    // only links that are up broadcast; none of these is physical, so there
    // is no local IP, but the MAC comes from the first link that is up
    QCOMPARE(values.value("broadcasts"), QStringLiteral("10.77.0.255"));
    QCOMPARE(values.value("localIp"), QString());
    // Repeats the expected choice on the helper's own output: the first link that is up (field 1)
    // and not loopback (field 2). v0 and v1 both qualify, so the system's order decides between
    // them.
    const auto firstUp = std::find_if(order.cbegin(), order.cend(), [&adapters](const QString &name) {
        return adapters.value(name).value(1) == QLatin1String("1") && adapters.value(name).value(2) == QLatin1String("0");
    });
    // Must come before the iterator is dereferenced below.
    QVERIFY(firstUp != order.cend());
    QVERIFY(!values.value("mac").isEmpty());
    QCOMPARE(values.value("mac"), adapters.value(*firstUp).value(6));
}

QTEST_GUILESS_MAIN(TestNetworkFunctions)
#include "tst_networkfunctions.moc"
