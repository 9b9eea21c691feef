/*
 * Checks how network state becomes connect and disconnect events, layer by layer. Table-driven
 * tests feed made-up snapshots of links, addresses and routes to connectivityOf() and
 * connectionName(), and connectivity bits to reactionTo(). Another test drives the event sink by
 * hand and reads what a recording listener got. The last one runs a NetworkListHolder inside a
 * real network namespace, changes that namespace with ip commands and waits for the resulting
 * events.
 */
#include "NetWorkEvent.h"
#include "NetworkConnectivity.h"
#include "NetworkListHolder.h"
#include "RtcNetworkListener.h"
#include "TestNetNamespace.h"

#include <QtTest>

#include <sys/socket.h>
#include "SkipUnlessCi.h"

using namespace netlink;

// QtTest stores column values in QVariant, so both types must be declared before addColumn and
// QFETCH can use them.
Q_DECLARE_METATYPE(rtc::NetworkReaction)
Q_DECLARE_METATYPE(netlink::Snapshot)

namespace {

struct RecordingListener : rtc::RtcNetworkListener
{
    QStringList events;
    void networkDisconnect(const std::string &text) override
    {
        events << QStringLiteral("disconnect ") + QString::fromStdString(text);
    }
    void networkConnect(const std::string &text) override
    {
        events << QStringLiteral("connect ") + QString::fromStdString(text);
    }
};

// The defaults describe a usable link, so a row names only what it breaks: link(2, "eth0", true,
// false) is up but has no carrier.
LinkInfo link(int index, const char *name, bool up = true, bool running = true, bool loopback = false)
{
    LinkInfo l;
    l.index = index;
    l.name = QString::fromLatin1(name);
    l.up = up;
    l.running = running;
    l.loopback = loopback;
    return l;
}

AddressInfo addr(int index, int family, int scope = 0)
{
    return AddressInfo{index, family, scope};
}

// A dstLen of 0 makes a default route. The table and type defaults are the values that count as
// usable below; the rows for another table and for an unreachable default change just one of them.
RouteInfo route(int family, int dstLen, int oif, bool gateway, int table = 254, int type = 1)
{
    RouteInfo r;
    r.family = family;
    r.dstLen = dstLen;
    r.oif = oif;
    r.gateway = gateway;
    r.table = table;
    r.type = type;
    return r;
}

} // namespace

class TestNetwatch : public QObject
{
    Q_OBJECT
private slots:
    void reaction_data();
    void reaction();
    void connectivity_data();
    void connectivity();
    void sinkCallsListener();
    void defaultRouteInNamespace();
};

void TestNetwatch::reaction_data()
{
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<rtc::NetworkReaction>("expected");
    using R = rtc::NetworkReaction;
    QTest::newRow("disconnected") << quint32(Disconnected) << R::Disconnect;
    QTest::newRow("ipv4 internet") << quint32(Ipv4Internet) << R::Connect;
    QTest::newRow("ipv4 and ipv6 internet") << quint32(Ipv4Internet | Ipv6Internet) << R::Connect;
    QTest::newRow("ipv4 internet, no-traffic flag") << quint32(Ipv4Internet | Ipv6NoTraffic) << R::Connect;
    // From here on the bits are neither empty nor contain Ipv4Internet, and the expected reaction
    // is to keep quiet. IPv6 internet alone falls in this group too, so it neither connects nor
    // disconnects.
    QTest::newRow("ipv4 local network only") << quint32(Ipv4LocalNetwork) << R::None;
    QTest::newRow("ipv4 subnet only") << quint32(Ipv4Subnet) << R::None;
    QTest::newRow("ipv6 internet only") << quint32(Ipv6Internet) << R::None;
    QTest::newRow("no traffic") << quint32(Ipv4NoTraffic | Ipv6NoTraffic) << R::None;
}

void TestNetwatch::reaction()
{
    QFETCH(quint32, bits);
    QFETCH(rtc::NetworkReaction, expected);
    QCOMPARE(rtc::reactionTo(bits), expected);
}

void TestNetwatch::connectivity_data()
{
    QTest::addColumn<Snapshot>("snapshot");
    QTest::addColumn<quint32>("expected");
    QTest::addColumn<QString>("name");

    const LinkInfo lo = link(1, "lo", true, true, true);
    const LinkInfo eth = link(2, "eth0");

    QTest::newRow("nothing") << Snapshot{} << quint32(Disconnected) << QString();
    // Address, route and link agree here, so only the loopback flag can be the reason for the
    // disconnected result.
    QTest::newRow("loopback only, even with a default route")
        << Snapshot{{lo}, {addr(1, AF_INET, 254)}, {route(AF_INET, 0, 1, false)}}
        << quint32(Disconnected) << QString();
    QTest::newRow("address without routes")
        << Snapshot{{lo, eth}, {addr(2, AF_INET)}, {route(AF_INET, 24, 2, false)}}
        << quint32(Disconnected) << QString();
    QTest::newRow("ipv4 default route")
        << Snapshot{{lo, eth}, {addr(2, AF_INET)}, {route(AF_INET, 24, 2, false), route(AF_INET, 0, 2, true)}}
        << quint32(Ipv4Internet) << QStringLiteral("eth0");
    // A gateway is not required: a default route straight onto the device counts as internet as
    // well.
    QTest::newRow("default route on a device without gateway")
        << Snapshot{{lo, eth}, {addr(2, AF_INET)}, {route(AF_INET, 0, 2, false)}}
        << quint32(Ipv4Internet) << QStringLiteral("eth0");
    QTest::newRow("default route, link down")
        << Snapshot{{lo, link(2, "eth0", false, false)}, {addr(2, AF_INET)}, {route(AF_INET, 0, 2, true)}}
        << quint32(Disconnected) << QString();
    // Differs from the row above in the up flag alone. Together the two rows show that being up is
    // not enough without running.
    QTest::newRow("default route, link up without carrier")
        << Snapshot{{lo, link(2, "eth0", true, false)}, {addr(2, AF_INET)}, {route(AF_INET, 0, 2, true)}}
        << quint32(Disconnected) << QString();
    QTest::newRow("default route, link without address")
        << Snapshot{{lo, eth}, {}, {route(AF_INET, 0, 2, true)}} << quint32(Disconnected) << QString();
    QTest::newRow("default route in another table")
        << Snapshot{{lo, eth}, {addr(2, AF_INET)}, {route(AF_INET, 0, 2, true, 100)}}
        << quint32(Disconnected) << QString();
    QTest::newRow("unreachable default")
        << Snapshot{{lo, eth}, {addr(2, AF_INET)}, {route(AF_INET, 0, 2, false, 254, 7)}}
        << quint32(Disconnected) << QString();
    // A route through a gateway to a /16 reaches beyond the subnet but is no default route, so it
    // gives the local network bit. The name stays empty, because no link carries internet.
    QTest::newRow("gatewayed route to another network")
        << Snapshot{{lo, eth}, {addr(2, AF_INET)}, {route(AF_INET, 16, 2, true)}}
        << quint32(Ipv4LocalNetwork) << QString();
    // This row and the next differ only in the address scope, 253 against 0, which decides whether
    // the IPv6 default route counts.
    QTest::newRow("ipv6 default, link-local address only")
        << Snapshot{{lo, eth}, {addr(2, AF_INET6, 253)}, {route(AF_INET6, 0, 2, true)}}
        << quint32(Disconnected) << QString();
    QTest::newRow("ipv6 default, global address")
        << Snapshot{{lo, eth}, {addr(2, AF_INET6, 0)}, {route(AF_INET6, 0, 2, true)}}
        << quint32(Ipv6Internet) << QStringLiteral("eth0");
    // The IPv6 default is on eth0 and the IPv4 default on wlan0. The expected name is wlan0
    // although eth0 comes first in each list, so the IPv4 link takes precedence over list order.
    QTest::newRow("both families")
        << Snapshot{{lo, eth, link(3, "wlan0")},
                    {addr(2, AF_INET6, 0), addr(3, AF_INET)},
                    {route(AF_INET6, 0, 2, true), route(AF_INET, 0, 3, true)}}
        << quint32(Ipv4Internet | Ipv6Internet) << QStringLiteral("wlan0");
    QTest::newRow("address family must match the link")
        << Snapshot{{lo, eth}, {addr(2, AF_INET6, 0)}, {route(AF_INET, 0, 2, true)}}
        << quint32(Disconnected) << QString();
}

void TestNetwatch::connectivity()
{
    QFETCH(Snapshot, snapshot);
    QFETCH(quint32, expected);
    QFETCH(QString, name);
    QCOMPARE(connectivityOf(snapshot), expected);
    // Bits and name are computed by separate calls on the same snapshot; checking both keeps them
    // from drifting apart.
    QCOMPARE(connectionName(snapshot), name);
}

void TestNetwatch::sinkCallsListener()
{
    rtc::NetWorkEvent sink;
    // Without a listener the events are only printed.
    sink.networkConnectionConnectivityChanged(QStringLiteral("{X}"), Ipv4Internet);

    RecordingListener listener;
    sink.setListener(&listener);
    sink.networkConnectionConnectivityChanged(QStringLiteral("{A}"), Ipv4Internet | Ipv6Internet);
    // This call and the next must add nothing to the list: they carry neither Ipv4Internet nor the
    // disconnected value. With the property change further down, five calls leave two events.
    sink.networkConnectionConnectivityChanged(QStringLiteral("{A}"), Ipv4LocalNetwork);
    sink.networkConnectionConnectivityChanged(QStringLiteral("{A}"), Ipv6Internet);
    sink.networkConnectionConnectivityChanged(QStringLiteral("{A}"), Disconnected);
    sink.networkConnectionPropertyChanged(QStringLiteral("{A}"), 1);
    QCOMPARE(listener.events, QStringList({"connect {A}", "disconnect {A}"}));

    const QString id = rtc::NetWorkEvent::connectionId(QStringLiteral("eth0"));
    QCOMPARE(id, rtc::NetWorkEvent::connectionId(QStringLiteral("eth0")));
    QVERIFY(id != rtc::NetWorkEvent::connectionId(QStringLiteral("eth1")));
    // 38 is the 36 characters of a UUID in text form plus the two braces.
    QVERIFY(id.startsWith('{') && id.endsWith('}') && id.size() == 38);
}

void TestNetwatch::defaultRouteInNamespace()
{
    // Declared first and so destroyed last: the holder is gone before the namespace is left and
    // deleted, and the listeners outlive the holder that points to them.
    TestNetNamespace ns(QStringLiteral("nw"));
    QString why;
    if (!ns.create(&why))
        SKIP_UNLESS_CI(qPrintable(QStringLiteral("network namespaces refused here: ") + why));
    QVERIFY2(ns.ip({"link", "add", "nwa", "type", "veth", "peer", "name", "nwb"}, &why), qPrintable(why));
    // Must come before holder.init(), since a socket belongs to the namespace its thread is in
    // when it is opened. The ip commands work from either side, because they name the namespace
    // themselves.
    QVERIFY(ns.enter());

    RecordingListener first;
    RecordingListener second;
    rtc::NetworkListHolder holder;
    holder.setListener(&first);
    holder.init();
    QVERIFY(holder.isWatching());
    QVERIFY(!holder.connected());
    // A listener set after the start replaces the first one at once.
    holder.setListener(&second);

    // Links coming up and an address alone reach no other network: nothing
    // is reported (the exact lists below would show it).
    QVERIFY2(ns.ip({"addr", "add", "10.231.7.1/24", "dev", "nwa"}, &why), qPrintable(why));
    QVERIFY2(ns.ip({"link", "set", "nwa", "up"}, &why), qPrintable(why));
    // One end of a veth pair has carrier only while its peer is up too, so nwa is not running
    // before this step.
    QVERIFY2(ns.ip({"link", "set", "nwb", "up"}, &why), qPrintable(why));
    // With nodad the address is usable at once instead of staying tentative during duplicate
    // address detection.
    QVERIFY2(ns.ip({"-6", "addr", "add", "fd00:7::1/64", "dev", "nwb", "nodad"}, &why), qPrintable(why));

    // The gateway lies in the /24 given to nwa, which is what lets the kernel accept the route.
    // Nothing has to answer at that address.
    QVERIFY2(ns.ip({"route", "add", "default", "via", "10.231.7.2", "dev", "nwa"}, &why), qPrintable(why));
    const QString id = rtc::NetWorkEvent::connectionId(QStringLiteral("nwa"));
    // Compares the whole list, so an event reported too early by the steps above would fail here.
    QTRY_COMPARE(second.events, QStringList{"connect " + id});

    QVERIFY2(ns.ip({"route", "del", "default"}, &why), qPrintable(why));
    QTRY_COMPARE(second.events, QStringList({"connect " + id, "disconnect " + id}));

    // Taking the link down with the route on it is a disconnection too.
    QVERIFY2(ns.ip({"route", "add", "default", "dev", "nwa"}, &why), qPrintable(why));
    // The third event is the connect for the new route, which has no gateway. Waiting for it keeps
    // the next step from overtaking it, as both changes could otherwise be seen as one.
    QTRY_COMPARE(second.events.size(), 3);
    QVERIFY2(ns.ip({"link", "set", "nwa", "down"}, &why), qPrintable(why));
    QTRY_COMPARE(second.events.size(), 4);
    QCOMPARE(second.events.last(), "disconnect " + id);
    QVERIFY(first.events.isEmpty());
}

QTEST_GUILESS_MAIN(TestNetwatch)
#include "tst_netwatch.moc"
