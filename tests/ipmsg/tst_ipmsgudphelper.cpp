#include "IpMsgProtocol.h"
#include "IpMsgUdpHelper.h"
#include "TestNetNamespace.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>
#include "SkipUnlessCi.h"

// Discovery end to end between two network namespaces made here, joined by a
// veth pair: the client in one, a fake local classroom server (UDP 65503 and
// TCP 1883) in the other. Nothing is sent on the machine's own interfaces.
class TestIpMsgUdpHelper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void onlineWithoutServer();
    void discoverWatchLoseAndSearchAgain();

private:
    // The entry broadcasts the fake server received so far.
    int drainEntries();

    std::unique_ptr<TestNetNamespace> m_client;
    std::unique_ptr<TestNetNamespace> m_server;
    std::unique_ptr<QUdpSocket> m_serverUdp;    // 0.0.0.0:65503 in the server's namespace
    std::unique_ptr<QUdpSocket> m_otherServer;  // a second server, 10.232.0.3
    std::unique_ptr<QTcpServer> m_mqtt;         // 10.232.0.2:1883
    QList<IpMsgProtocol *> m_entries;
    QStringList m_entryTargets;
    int m_probes = 0;
};

void TestIpMsgUdpHelper::initTestCase()
{
    m_client = std::make_unique<TestNetNamespace>(QStringLiteral("dc"));
    m_server = std::make_unique<TestNetNamespace>(QStringLiteral("ds"));
    QString why;
    if (!m_client->create(&why) || !m_server->create(&why))
        SKIP_UNLESS_CI(qPrintable(QStringLiteral("network namespaces refused here: ") + why));
    QVERIFY2(m_client->ip({"link", "add", "dcv", "type", "veth", "peer", "name", "dsv", "netns", m_server->name()}, &why),
             qPrintable(why));
    QVERIFY2(m_client->ip({"addr", "add", "10.232.0.1/24", "brd", "+", "dev", "dcv"}, &why), qPrintable(why));
    QVERIFY2(m_server->ip({"addr", "add", "10.232.0.2/24", "brd", "+", "dev", "dsv"}, &why), qPrintable(why));
    QVERIFY2(m_server->ip({"addr", "add", "10.232.0.3/24", "dev", "dsv"}, &why), qPrintable(why));
    QVERIFY2(m_client->ip({"link", "set", "dcv", "up"}, &why), qPrintable(why));
    QVERIFY2(m_server->ip({"link", "set", "dsv", "up"}, &why), qPrintable(why));

    // The fake server's sockets are opened inside its namespace and stay there.
    QVERIFY(m_server->enter());
    m_serverUdp = std::make_unique<QUdpSocket>();
    QVERIFY(m_serverUdp->bind(QHostAddress::AnyIPv4, 65503, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    m_otherServer = std::make_unique<QUdpSocket>();
    QVERIFY(m_otherServer->bind(QHostAddress("10.232.0.3"), 0));
    m_mqtt = std::make_unique<QTcpServer>();
    QVERIFY(m_mqtt->listen(QHostAddress("10.232.0.2"), 1883));
    connect(m_mqtt.get(), &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *s = m_mqtt->nextPendingConnection()) {
            ++m_probes;
            s->deleteLater();
        }
    });
    // Everything the program opens from now on is in the client's namespace.
    QVERIFY(m_client->enter());
}

void TestIpMsgUdpHelper::cleanupTestCase()
{
    if (m_client)
        IpMsgUdpHelper::instance()->stop();
    qDeleteAll(m_entries);
    m_serverUdp.reset();
    m_otherServer.reset();
    m_mqtt.reset();
    m_client.reset();
    m_server.reset();
}

int TestIpMsgUdpHelper::drainEntries()
{
    while (m_serverUdp->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_serverUdp->receiveDatagram();
        m_entries.append(new IpMsgProtocol(QString::fromUtf8(d.data())));
        m_entryTargets.append(d.destinationAddress().toString());
    }
    return m_entries.size();
}

void TestIpMsgUdpHelper::onlineWithoutServer()
{
    IpMsgUdpHelper *helper = IpMsgUdpHelper::instance();
    QCOMPARE(helper->serverAddress(), QString());
    QVERIFY(!helper->online());
    QVERIFY(!helper->isSearching());
}

void TestIpMsgUdpHelper::discoverWatchLoseAndSearchAgain()
{
    IpMsgUdpHelper *helper = IpMsgUdpHelper::instance();
    helper->setIntervals(100, 100, 1000);
    QSignalSpy state(helper, &IpMsgUdpHelper::stateChanged);

    helper->start();
    QVERIFY(helper->isSearching());
    // The entry broadcast reaches the server, on the link's broadcast address.
    QTRY_VERIFY(drainEntries() >= 1);
    const IpMsgProtocol *entry = m_entries.first();
    QCOMPARE(entry->version(), QStringLiteral("1"));
    QCOMPARE(entry->command(), qint64(1));
    QCOMPARE(entry->host(), QHostInfo::localHostName());
    QVERIFY(entry->packetNo().toLongLong() > 0);
    if (!m_entryTargets.first().isEmpty())
        QCOMPARE(m_entryTargets.first(), QStringLiteral("10.232.0.255"));
    QCOMPARE(state.count(), 0); // its own broadcasts came back and were dropped

    // One burst: packets that are no answer entries, then the server's answer
    // (an option bit set, colons in its extra), then a second server's answer.
    const QHostAddress client("10.232.0.1");
    m_otherServer->writeDatagram("1:5:other:box:1:10.232.0.3", client, 65503);
    m_otherServer->writeDatagram("not a packet", client, 65503);
    m_otherServer->writeDatagram("", client, 65503);
    m_otherServer->writeDatagram("1:5:other:box:x3:", client, 65503);
    m_serverUdp->writeDatagram("1:6:server:classbox:259:extra:with:colons", client, 65503);
    m_otherServer->writeDatagram("1:7:other:box:3:", client, 65503);

    QVERIFY(state.wait());
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.first().at(0).toBool(), true);
    QCOMPARE(helper->serverUrl(), QStringLiteral("http://10.232.0.2"));
    QVERIFY(!helper->isSearching());
    QVERIFY(helper->isWatching());
    QVERIFY(helper->online());

    // Watching: probes of port 1883 come, broadcasts stop, a second server is
    // not taken.
    drainEntries();
    const int entriesWhenFound = m_entries.size();
    const int probesWhenFound = m_probes;
    m_otherServer->writeDatagram("1:8:other:box:3:", client, 65503);
    QTRY_VERIFY(m_probes >= probesWhenFound + 3);
    QCOMPARE(drainEntries(), entriesWhenFound);
    QCOMPARE(state.count(), 1);
    QCOMPARE(helper->serverUrl(), QStringLiteral("http://10.232.0.2"));

    // Two failed probes and then a good one start the count anew. The count
    // lives on the watchdog timer; the server comes back right after the
    // second failure, within that tick.
    QTimer *watchdog = nullptr;
    for (QTimer *t : helper->findChildren<QTimer *>())
        if (t->property("offline").isValid())
            watchdog = t;
    QVERIFY(watchdog);
    bool reopened = false;
    const QMetaObject::Connection c = connect(watchdog, &QTimer::timeout, this, [&]() {
        if (reopened || watchdog->property("offline").toInt() != 2)
            return;
        reopened = m_server->enter() && m_mqtt->listen(QHostAddress("10.232.0.2"), 1883) && m_client->enter();
    });
    m_mqtt->close();
    QTRY_VERIFY(reopened);
    QTRY_COMPARE(watchdog->property("offline").toInt(), 0);
    disconnect(c);
    QCOMPARE(state.count(), 1);
    QVERIFY(helper->isWatching());

    // The server stops listening: after the third failed probe it is lost and
    // the search starts again.
    m_mqtt->close();
    QVERIFY(state.wait(10000));
    QCOMPARE(state.count(), 2);
    QCOMPARE(state.last().at(0).toBool(), false);
    QVERIFY(helper->isSearching());
    QVERIFY(!helper->isWatching());
    QCOMPARE(helper->serverUrl(), QStringLiteral("http://10.232.0.2")); // the last one stays known
    QVERIFY(!helper->online());
    QTRY_VERIFY(drainEntries() > entriesWhenFound);

    // It comes back: found again.
    QVERIFY(m_server->enter()); // a listening socket belongs to the namespace it is opened in
    QVERIFY(m_mqtt->listen(QHostAddress("10.232.0.2"), 1883));
    QVERIFY(m_client->enter());
    m_serverUdp->writeDatagram("1:9:server:classbox:3:", client, 65503);
    QVERIFY(state.wait());
    QCOMPARE(state.last().at(0).toBool(), true);
    QVERIFY(helper->isWatching());
    helper->stop();
}

QTEST_GUILESS_MAIN(TestIpMsgUdpHelper)
#include "tst_ipmsgudphelper.moc"
