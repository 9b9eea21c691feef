/*
 * Tests the update message from both ends, sending and receiving, and the lookup of the users that
 * hold a UDP port. The tests share one controller singleton, whose socket is created inside a
 * private network namespace and stays there until the cleanup. Slots run in the order they are
 * declared, and this matters: the sending test binds a receiver of its own to the port, so it
 * comes before the tests that move the controller's socket there through bindController. The owner
 * lookup needs no socket at all, as it reads table files written to a temporary folder.
 */
#include "KvUdpController.h"
#include "UdpSocketTable.h"
#include "SkipUnlessCi.h"
#include "TestNetNamespace.h"
#include "TestSupport.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <memory>

// The update datagram on 127.0.0.1:32199, inside a network namespace of the
// test's own so that the port is nobody else's.
class TestKvUdpController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sendsNineCompactMembers();
    void receiverFilters_data();
    void receiverFilters();
    void twoPendingDatagramsBothReachTheReceiver();
    void socketOwners_data();
    void socketOwners();
    void cleanupTestCase();

private:
    // Held from initTestCase to cleanupTestCase, so the tests in between run inside it.
    std::unique_ptr<TestNetNamespace> m_ns;
    bool bindController();
};

// The receiving side binds the controller's own socket, as the service does;
// the sending test left the first one bound to a port of its own.
bool TestKvUdpController::bindController()
{
    // Returns at once if an earlier row or test has already bound the port, so each receiving test
    // can call this first. Otherwise the socket is reset, because a bound socket can't be bound a
    // second time, and socket() is asked for again afterwards instead of keeping a pointer from
    // before the reset.
    KvUdpController *controller = KvUdpController::instance();
    if (controller->socket()->localPort() == KvUdpController::Port)
        return true;
    controller->resetSocket();
    return controller->socket()->bind(QHostAddress(QHostAddress::LocalHost), KvUdpController::Port);
}

void TestKvUdpController::initTestCase()
{
    m_ns = std::make_unique<TestNetNamespace>(QStringLiteral("udp"));
    QString why;
    if (!m_ns->create(&why))
        SKIP_UNLESS_CI(qPrintable(QStringLiteral("network namespaces refused here: ") + why));
    // A new network namespace starts with its loopback interface down; until it is up, nothing can
    // be sent to 127.0.0.1.
    QVERIFY2(m_ns->ip({"link", "set", "lo", "up"}, &why), qPrintable(why));
    QVERIFY(m_ns->enter());
    // The controller's socket is created here, inside the namespace.
    KvUdpController::instance();
}

void TestKvUdpController::socketOwners_data()
{
    QTest::addColumn<QStringList>("udp");  // lines after the header: local address, uid
    QTest::addColumn<QStringList>("udp6");
    QTest::addColumn<QList<uint>>("owners");
    QTest::newRow("root on 127.0.0.1") << QStringList{"0100007F:7DC7 0"} << QStringList{} << QList<uint>{0};
    QTest::newRow("a user on the wildcard") << QStringList{"00000000:7DC7 1000"} << QStringList{} << QList<uint>{1000};
    QTest::newRow("only on 127.0.0.2") << QStringList{"0200007F:7DC7 1000"} << QStringList{} << QList<uint>{};
    QTest::newRow("another port") << QStringList{"0100007F:7DC8 1000"} << QStringList{} << QList<uint>{};
    QTest::newRow("IPv4-mapped IPv6") << QStringList{} << QStringList{"0000000000000000FFFF00000100007F:7DC7 1001"}
                                      << QList<uint>{1001};
    QTest::newRow("IPv6 wildcard") << QStringList{} << QStringList{"00000000000000000000000000000000:7DC7 5"}
                                   << QList<uint>{5};
    QTest::newRow("two owners") << QStringList{"0100007F:7DC7 0", "00000000:7DC7 1000"} << QStringList{}
                                << QList<uint>{0, 1000};
    // Without a uid column the row must yield no owner, not uid 0, which would pass for root.
    QTest::newRow("a line cut short") << QStringList{"0100007F:7DC7"} << QStringList{} << QList<uint>{};
}

// Who holds or sends from a port, read from tables in the kernel's format.
void TestKvUdpController::socketOwners()
{
    QFETCH(QStringList, udp);
    QFETCH(QStringList, udp6);
    QFETCH(QList<uint>, owners);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Writes one table in the layout of /proc/net/udp and returns its path. An empty list still
    // gives a file with the header line, so both tables exist in each row.
    auto write = [&](const QString &name, const QStringList &lines) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n");
        int sl = 0;
        for (const QString &line : lines) {
            const QStringList parts = line.split(' ');
            QByteArray text = QByteArray::number(sl++) + ": " + parts.at(0).toLatin1() + " 00000000:0000 07 "
                              "00000000:00000000 00:00000000 00000000";
            // An entry without a blank, such as "0100007F:7DC7", ends the row after the retransmit
            // column, just before the uid.
            if (parts.size() > 1)
                text += "     " + parts.at(1).toLatin1() + "        0 4242 2 0000000000000000 0";
            f.write(text + "\n");
        }
        return f.fileName();
    };
    const QStringList tables{write("udp", udp), write("udp6", udp6)};
    QList<uint> found;
    for (uid_t uid : UdpSocketTable::ownersOf(QHostAddress(QHostAddress::LocalHost), KvUdpController::Port, tables))
        found << uint(uid);
    // The expected lists are in ascending order, so the comparison does not depend on the order in
    // which ownersOf returns the users.
    std::sort(found.begin(), found.end());
    QCOMPARE(found, owners);
}

void TestKvUdpController::cleanupTestCase()
{
    // Step out of the namespace first; only then is its object destroyed.
    TestNetNamespace::leave();
    m_ns.reset();
}

void TestKvUdpController::sendsNineCompactMembers()
{
    // Bound before sending: a datagram to a port that nobody holds is dropped, not kept for later.
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), KvUdpController::Port));
    KvUdpController::UpdateMsg msg;
    msg.installType = 1;
    msg.appName = QStringLiteral("Pelorin");
    msg.url = QStringLiteral("http://127.0.0.1/setup_1.2.3.run");
    msg.version = QStringLiteral("1.2.3");
    msg.context = QStringLiteral("修复 \"引号\"");
    msg.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Larger than 32 bits can hold: cut to 32 bits it would arrive as 705032704.
    msg.totalSize = 5000000000LL;
    msg.contextSaveDir = QStringLiteral("/tmp/data");
    KvUdpController::instance()->sendMsg(msg);

    QVERIFY(TestSupport::waitUntil([&] { return receiver.hasPendingDatagrams(); }));
    const QByteArray data = receiver.receiveDatagram().data();
    QVERIFY2(!data.contains(' ') || data.count(' ') == 1, data); // only the blank inside "context"
    // Checked in the raw text, since a parsed number would not show whether it was written in full
    // digits, in quotes or as 5e+09.
    QVERIFY(data.contains("\"totalSize\":5000000000"));
    const QJsonObject o = QJsonDocument::fromJson(data).object();
    QCOMPARE(o.size(), 9);
    QVERIFY(o.contains(QStringLiteral("KvUpdaterTitle")));
    // toString() gives an empty string for a JSON number, so this also requires the title to be
    // sent as a string.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(o.value("KvUpdaterTitle").toString()).hasMatch());
    QCOMPARE(o.value("installType").toInt(), 1);
    QCOMPARE(o.value("appName").toString(), msg.appName);
    QCOMPARE(o.value("url").toString(), msg.url);
    QCOMPARE(o.value("version").toString(), msg.version);
    QCOMPARE(o.value("context").toString(), msg.context);
    QCOMPARE(o.value("md5").toString(), msg.md5);
    QCOMPARE(o.value("contextSaveDir").toString(), msg.contextSaveDir);
    // JSON numbers are read as doubles, which are exact for integers up to 2^53, so the conversion
    // back loses nothing here.
    QCOMPARE(qint64(o.value("totalSize").toDouble()), msg.totalSize);
}

void TestKvUdpController::receiverFilters_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("emitted");
    // A payload is accepted if it is a JSON object with the key KvUpdaterTitle at its top level,
    // whatever the value's type. "not json" and "array" both contain the marker's text, so a mere
    // search for it would let them through.
    QTest::newRow("no marker") << QByteArray(R"({"appName":"Pelorin","installType":1,"url":"http://x/a"})") << false;
    QTest::newRow("not json") << QByteArray("KvUpdaterTitle") << false;
    QTest::newRow("array") << QByteArray(R"([{"KvUpdaterTitle":"100001"}])") << false;
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("marker, any value") << QByteArray(R"({"KvUpdaterTitle":"whatever","appName":"Pelorin"})") << true;
    QTest::newRow("marker only, number") << QByteArray(R"({"KvUpdaterTitle":7})") << true;
}

void TestKvUdpController::receiverFilters()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, emitted);
    QVERIFY(bindController());
    KvUdpController *controller = KvUdpController::instance();
    QSignalSpy spy(controller, &KvUdpController::sigRcvUpdateMsg);
    QUdpSocket sender;
    QCOMPARE(sender.writeDatagram(payload, QHostAddress(QHostAddress::LocalHost), KvUdpController::Port),
             qint64(payload.size()));
    // The slot is called by hand, not through readyRead, so the datagram has to be in the socket's
    // queue first.
    QVERIFY(TestSupport::waitUntil([&] { return controller->socket()->hasPendingDatagrams(); }));
    controller->slotRcvMsg();
    // A rejected datagram must be consumed as well; left in the queue, it would be read in the
    // next row.
    QVERIFY(!controller->socket()->hasPendingDatagrams());
    QCOMPARE(spy.count(), emitted ? 1 : 0);
    if (emitted)
        QCOMPARE(spy.at(0).at(0).toJsonObject(), QJsonDocument::fromJson(payload).object());
}

void TestKvUdpController::twoPendingDatagramsBothReachTheReceiver()
{
    QVERIFY(bindController());
    KvUdpController *controller = KvUdpController::instance();
    QSignalSpy spy(controller, &KvUdpController::sigRcvUpdateMsg);
    // Both datagrams are queued before the receiving loop runs.
    QUdpSocket sender;
    sender.writeDatagram(R"({"KvUpdaterTitle":"1","n":1})", QHostAddress(QHostAddress::LocalHost), KvUdpController::Port);
    sender.writeDatagram(R"({"KvUpdaterTitle":"1","n":2})", QHostAddress(QHostAddress::LocalHost), KvUdpController::Port);
    // Connected only after both sends, so one readyRead may stand for two datagrams. The slot has
    // to read until the queue is empty, or the second could stay behind.
    connect(controller->socket(), &QUdpSocket::readyRead, controller, &KvUdpController::slotRcvMsg);
    QVERIFY(TestSupport::waitUntil([&] { return spy.count() == 2; }));
    // The controller outlives this test, so the connection made above is removed again.
    controller->socket()->disconnect(controller);
    QCOMPARE(spy.at(0).at(0).toJsonObject().value("n").toInt(), 1);
    QCOMPARE(spy.at(1).at(0).toJsonObject().value("n").toInt(), 2);
}

QTEST_GUILESS_MAIN(TestKvUdpController)
#include "tst_kvudpcontroller.moc"
