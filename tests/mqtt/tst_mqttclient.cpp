// The MQTT client layer against a real mosquitto broker.
#include "FakeTablet.h"
#include "MqttClient.h"
#include "TcpRelay.h"
#include "TestBroker.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

// Lines about the inbox, from any thread.
QMutex g_linesMutex;
QStringList g_inboxLines;
QtMessageHandler g_previousHandler = nullptr;

void recordInboxLines(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (msg.startsWith(QLatin1String("mqtt: inbox full"))) {
        QMutexLocker lock(&g_linesMutex);
        g_inboxLines << msg;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, msg);
}

// Holds the calling (owner's) thread without running its event loop until
// pred holds, as a GUI thread busy with something else would.
bool holdUntil(const std::function<bool()> &pred, int minimumMs, int boundMs)
{
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < minimumMs || !pred()) {
        if (held.elapsed() > boundMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

class TstMqttClient : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void connectPublishSubscribe();
    void refusedWhileDisconnected();
    void connectionFailure_data();
    void connectionFailure();
    void lostLinkPublishesWill_data();
    void lostLinkPublishesWill();
    void disconnectCompletesInFlightPublishes();
    void disconnectWaitIsBounded();
    void disconnectIsClean();
    void keepAlive();
    void slotMayCallBackIntoClient();
    void busyOwnerKeepsTheConnection();
    void fullInbox_data();
    void fullInbox();
    void floodLeavesTurnsToTheEventLoop();

private:
    bool connectClient(MqttClient &c, const QString &host, quint16 port);
    QString m_addr;
    TestBroker *m_broker = nullptr;
};

void TstMqttClient::init()
{
    m_addr = TestSupport::uniqueLoopbackAddress();
    m_broker = new TestBroker;
    QVERIFY(m_broker->start(m_addr));
}

void TstMqttClient::cleanup()
{
    delete m_broker;
    m_broker = nullptr;
}

bool TstMqttClient::connectClient(MqttClient &c, const QString &host, quint16 port)
{
    c.setHostname(host);
    c.setPort(port);
    c.connectToHost();
    return TestSupport::waitUntil([&] { return c.state() != MqttClient::Connecting; })
           && c.state() == MqttClient::Connected;
}

void TstMqttClient::connectPublishSubscribe()
{
    MqttClient client;
    client.setClientId(QStringLiteral("teacher-1"));
    QSignalSpy states(&client, &MqttClient::stateChanged);
    QSignalSpy connected(&client, &MqttClient::connected);
    QVERIFY(connectClient(client, m_addr, m_broker->port()));
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(0).at(0).value<MqttClient::ClientState>(), MqttClient::Connecting);
    QCOMPARE(states.at(1).at(0).value<MqttClient::ClientState>(), MqttClient::Connected);
    QCOMPARE(connected.count(), 1);
    QCOMPARE(client.error(), MqttClient::NoError);

    // The same filter twice is one subscription.
    MqttSubscription *sub = client.subscribe(QStringLiteral("/edu/scr/cmd/#"), 0);
    QVERIFY(sub);
    QCOMPARE(client.subscribe(QStringLiteral("/edu/scr/cmd/#"), 0), sub);
    QTRY_COMPARE(sub->state(), MqttSubscription::Subscribed);

    FakeTablet tablet;
    QVERIFY(tablet.connect(m_addr, m_broker->port()));
    QVERIFY(tablet.subscribe(QStringLiteral("/edu/scr/status/#"), 2));

    QSignalSpy received(&client, &MqttClient::messageReceived);
    QSignalSpy subReceived(sub, &MqttSubscription::messageReceived);
    const QByteArray payload = QStringLiteral("{\"name\":\"张三\"}").toUtf8();
    QVERIFY(tablet.publish(QStringLiteral("/edu/scr/cmd/u1"), payload, 2));
    // The tablet's publish waits for its PUBCOMP, so the message may be here already.
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toByteArray(), payload);
    QCOMPARE(received.at(0).at(1).toString(), QStringLiteral("/edu/scr/cmd/u1"));
    QCOMPARE(subReceived.count(), 1);

    // Publishing: QoS 0 gives id 0, QoS 1/2 a positive id confirmed by messageSent.
    QSignalSpy sent(&client, &MqttClient::messageSent);
    QCOMPARE(client.publish(QStringLiteral("/edu/scr/status/a"), "zero", 0), 0);
    const qint32 id = client.publish(QStringLiteral("/edu/scr/status/b"), "two", 2, true);
    QVERIFY(id > 0);
    QTRY_VERIFY(sent.contains(QVariantList{id}));
    QCOMPARE(client.inFlightCount(), 0);
    FakeTablet::Message m;
    QVERIFY(tablet.waitForTopic(QStringLiteral("/edu/scr/status/b"), 5000, &m));
    QCOMPARE(m.payload, QByteArray("two"));
    QCOMPARE(m.qos, 2);
    QVERIFY(tablet.waitForTopic(QStringLiteral("/edu/scr/status/a")));

    // Wildcards are no valid topic to publish on; QoS 3 does not exist.
    QCOMPARE(client.publish(QStringLiteral("/edu/#"), "x", 0), -1);
    QCOMPARE(client.publish(QStringLiteral("/edu/x"), "x", 3), -1);
    QVERIFY(!client.subscribe(QStringLiteral("/edu/#/x"), 0));
}

void TstMqttClient::refusedWhileDisconnected()
{
    MqttClient client;
    QCOMPARE(client.state(), MqttClient::Disconnected);
    QCOMPARE(client.publish(QStringLiteral("t"), "x", 2, true), -1);
    QVERIFY(!client.subscribe(QStringLiteral("t"), 0));
    QSignalSpy states(&client, &MqttClient::stateChanged);
    client.disconnectFromHost(); // nothing to end
    QCOMPARE(states.count(), 0);
}

void TstMqttClient::connectionFailure_data()
{
    QTest::addColumn<bool>("noHostName");
    QTest::newRow("nobody listening") << false;
    QTest::newRow("no host name") << true;
}

void TstMqttClient::connectionFailure()
{
    QFETCH(bool, noHostName);
    m_broker->stop();
    MqttClient client;
    QSignalSpy errors(&client, &MqttClient::errorChanged);
    QSignalSpy disconnected(&client, &MqttClient::disconnected);
    client.setHostname(noHostName ? QString() : m_addr);
    client.setPort(m_broker->port());
    client.connectToHost();
    // Failures are reported from the event loop, never inside connectToHost().
    QCOMPARE(client.state(), MqttClient::Connecting);
    QCOMPARE(disconnected.count(), 0);
    QTRY_COMPARE(client.state(), MqttClient::Disconnected);
    QCOMPARE(client.error(), MqttClient::TransportInvalid);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(disconnected.count(), 1);

    // The same object connects once the broker is there.
    QVERIFY(m_broker->restart());
    QVERIFY(connectClient(client, m_addr, m_broker->port()));
    QCOMPARE(client.error(), MqttClient::NoError);
}

void TstMqttClient::lostLinkPublishesWill_data()
{
    QTest::addColumn<bool>("killBroker");
    QTest::newRow("link cut") << false;
    QTest::newRow("broker killed") << true;
}

void TstMqttClient::lostLinkPublishesWill()
{
    QFETCH(bool, killBroker);
    TcpRelay relay;
    QVERIFY(relay.listen(m_addr, 0, m_addr, m_broker->port()));
    FakeTablet watcher;
    QVERIFY(watcher.connect(m_addr, m_broker->port()));
    QVERIFY(watcher.subscribe(QStringLiteral("/edu/scr/status/classroom/#"), 2));

    MqttClient client;
    client.setClientId(QStringLiteral("will-test"));
    client.setWillTopic(QStringLiteral("/edu/scr/status/classroom/u1"));
    client.setWillMessage("bye");
    client.setWillQoS(2);
    client.setWillRetain(true);
    QVERIFY(connectClient(client, m_addr, relay.port()));

    QSignalSpy disconnected(&client, &MqttClient::disconnected);
    if (killBroker)
        m_broker->kill();
    else
        relay.cut();
    QVERIFY(disconnected.wait(15000));
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(client.state(), MqttClient::Disconnected);
    QCOMPARE(client.error(), MqttClient::TransportInvalid);
    if (killBroker)
        return; // a killed broker publishes nothing

    FakeTablet::Message will;
    QVERIFY(watcher.waitForTopic(QStringLiteral("/edu/scr/status/classroom/u1"), 5000, &will));
    QCOMPARE(will.payload, QByteArray("bye"));
    // A client subscribing afterwards gets it retained, at QoS 2.
    FakeTablet late;
    QVERIFY(late.connect(m_addr, m_broker->port()));
    QVERIFY(late.subscribe(QStringLiteral("/edu/scr/status/classroom/u1"), 2));
    QVERIFY(late.waitForTopic(QStringLiteral("/edu/scr/status/classroom/u1"), 5000, &will));
    QVERIFY(will.retain);
    QCOMPARE(will.qos, 2);
}

void TstMqttClient::disconnectCompletesInFlightPublishes()
{
    MqttClient client;
    QVERIFY(connectClient(client, m_addr, m_broker->port()));
    QSignalSpy disconnected(&client, &MqttClient::disconnected);
    // Publish and disconnect at once, in the same pass of the event loop.
    for (int i = 0; i < 30; ++i)
        QVERIFY(client.publish(QStringLiteral("/state/%1").arg(i), QByteArray::number(i), 2, true) > 0);
    client.disconnectFromHost();
    QVERIFY(disconnected.wait(5000));
    QCOMPARE(client.inFlightCount(), 0);

    FakeTablet late;
    QVERIFY(late.connect(m_addr, m_broker->port()));
    QVERIFY(late.subscribe(QStringLiteral("/state/#"), 2));
    QVERIFY(TestSupport::waitUntil([&] { return late.messageCount() == 30; }));
    for (const FakeTablet::Message &m : late.messages())
        QVERIFY(m.retain);
}

void TstMqttClient::disconnectWaitIsBounded()
{
    // The broker never confirms: the disconnect still happens after the grace time.
    TcpRelay relay;
    QVERIFY(relay.listen(m_addr, 0, m_addr, m_broker->port()));
    MqttClient client;
    client.setDisconnectGrace(200);
    QVERIFY(connectClient(client, m_addr, relay.port()));
    relay.setBlackhole(true);
    QVERIFY(client.publish(QStringLiteral("/state"), "x", 2, true) > 0);
    client.disconnectFromHost();
    QVERIFY(client.isDisconnecting());
    QCOMPARE(client.state(), MqttClient::Connected);
    QSignalSpy disconnected(&client, &MqttClient::disconnected);
    QVERIFY(disconnected.wait(5000));
    QVERIFY(!client.isDisconnecting());
    QCOMPARE(client.inFlightCount(), 0);
}

void TstMqttClient::disconnectIsClean()
{
    FakeTablet watcher;
    QVERIFY(watcher.connect(m_addr, m_broker->port()));
    QVERIFY(watcher.subscribe(QStringLiteral("will/#"), 2));
    MqttClient client;
    client.setWillTopic(QStringLiteral("will/x"));
    client.setWillMessage("lost");
    QVERIFY(connectClient(client, m_addr, m_broker->port()));
    QSignalSpy states(&client, &MqttClient::stateChanged);
    client.disconnectFromHost();
    QTRY_COMPARE(client.state(), MqttClient::Disconnected);
    QCOMPARE(states.count(), 1);
    QCOMPARE(client.error(), MqttClient::NoError);
    // The broker answers our own publish only after the DISCONNECT: no will.
    QVERIFY(watcher.publish(QStringLiteral("will/marker"), "m", 2));
    QVERIFY(watcher.waitForTopic(QStringLiteral("will/marker")));
    QVERIFY(watcher.messagesOn(QStringLiteral("will/x")).isEmpty());
}

void TstMqttClient::keepAlive()
{
    TcpRelay relay;
    QVERIFY(relay.listen(m_addr, 0, m_addr, m_broker->port()));
    MqttClient client;
    client.setKeepAlive(5); // the shortest libmosquitto accepts
    QVERIFY(connectClient(client, m_addr, relay.port()));
    QSignalSpy pings(&client, &MqttClient::pingResponseReceived);
    QVERIFY(pings.wait(15000));
    QCOMPARE(client.state(), MqttClient::Connected);

    // No FIN, no RST: only the unanswered keep-alive ping shows the link is gone.
    QSignalSpy disconnected(&client, &MqttClient::disconnected);
    relay.setBlackhole(true);
    pings.clear();
    QVERIFY(disconnected.wait(30000));
    QCOMPARE(pings.count(), 0);
    QCOMPARE(client.error(), MqttClient::TransportInvalid);
}

void TstMqttClient::slotMayCallBackIntoClient()
{
    // Reconnecting from the disconnected slot and publishing from the
    // connected slot run outside libmosquitto's callbacks.
    MqttClient client;
    int connects = 0;
    connect(&client, &MqttClient::connected, this, [&] {
        ++connects;
        client.publish(QStringLiteral("hello"), "1", 1);
        if (connects == 1)
            client.disconnectFromHost();
    });
    connect(&client, &MqttClient::disconnected, this, [&] {
        if (connects == 1)
            client.connectToHost();
    });
    QVERIFY(connectClient(client, m_addr, m_broker->port()));
    QTRY_COMPARE(connects, 2);
    QTRY_COMPARE(client.state(), MqttClient::Connected);
}

void TstMqttClient::busyOwnerKeepsTheConnection()
{
    // Keep-alive 5 s: a broker drops a client silent for 7.5 s. The owner's
    // thread is held for 12 s; the network thread answers for it.
    MqttClient client;
    client.setKeepAlive(5);
    QVERIFY(connectClient(client, m_addr, m_broker->port()));
    QSignalSpy disconnected(&client, &MqttClient::disconnected);
    QSignalSpy pings(&client, &MqttClient::pingResponseReceived);
    QVERIFY(holdUntil([] { return true; }, 12000, 60000));
    QCOMPARE(client.state(), MqttClient::Connected);
    QTRY_VERIFY(pings.count() >= 1);
    QCOMPARE(disconnected.count(), 0);
    QVERIFY(client.publish(QStringLiteral("after"), "x", 1) > 0);
}

void TstMqttClient::fullInbox_data()
{
    QTest::addColumn<int>("coalesceAbove");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("students");
    QTest::addColumn<int>("updates");
    QTest::addColumn<int>("commands");
    QTest::addColumn<bool>("allCommands");

    // Status messages pile up behind a held owner: only each student's newest
    // is kept once 20 are waiting; commands between them all arrive.
    QTest::newRow("status coalesced") << 20 << 64 * 1024 * 1024 << 10 << 50 << 30 << true;
    // Past the byte bound nothing more is queued, and the loss is logged.
    QTest::newRow("byte bound") << 100000 << 2000 << 0 << 0 << 60 << false;
}

void TstMqttClient::fullInbox()
{
    QFETCH(int, coalesceAbove);
    QFETCH(int, maxBytes);
    QFETCH(int, students);
    QFETCH(int, updates);
    QFETCH(int, commands);
    QFETCH(bool, allCommands);
    {
        QMutexLocker lock(&g_linesMutex);
        g_inboxLines.clear();
    }
    g_previousHandler = qInstallMessageHandler(recordInboxLines);
    auto restore = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });

    MqttClient client;
    client.setInboxLimits(coalesceAbove, maxBytes);
    client.setMessageInspector([](const QString &topic, const QByteArray &) {
        MqttClient::Inspection seen;
        if (topic.startsWith(QLatin1String("status/")))
            seen.coalesceKey = topic.toUtf8();
        return seen;
    });
    QVERIFY(connectClient(client, m_addr, m_broker->port()));
    MqttSubscription *sub = client.subscribe(QStringLiteral("#"), 0);
    QVERIFY(sub);
    QTRY_COMPARE(sub->state(), MqttSubscription::Subscribed);
    QList<QPair<QString, QByteArray>> received;
    connect(&client, &MqttClient::messageReceived, this,
            [&received](const QByteArray &m, const QString &t) { received.append({t, m}); });

    // QoS 0: the tablet publishes without waiting (a wait would run this
    // thread's event loop and empty the inbox).
    FakeTablet tablet;
    QVERIFY(tablet.connect(m_addr, m_broker->port()));
    int sent = 0;
    for (int u = 0; u < updates; ++u) {
        for (int s = 0; s < students; ++s, ++sent)
            QVERIFY(tablet.publish(QStringLiteral("status/%1").arg(s), QByteArray::number(u), 0));
        if (u < commands) {
            QVERIFY(tablet.publish(QStringLiteral("cmd"), QByteArray::number(u), 0));
            ++sent;
        }
    }
    for (int c = updates; c < commands; ++c, ++sent)
        QVERIFY(tablet.publish(QStringLiteral("cmd"), QByteArray::number(c).leftJustified(100, ' '), 0));

    // Everything reaches the client's network thread while its owner is held.
    QVERIFY2(holdUntil([&] { return client.messagesTakenIn() >= quint64(sent); }, 0, 60000),
             "the network thread did not take in every message within 60 s");
    // Once the first message is delivered the inbox is empty again: a
    // marker sent now is never dropped and ends what was held.
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 30000);
    QVERIFY(client.publish(QStringLiteral("end"), "end", 1) > 0);
    QTRY_VERIFY_WITH_TIMEOUT(received.last().first == QLatin1String("end"), 30000);
    received.removeLast();
    // The end of the connection reports what the last second's line did not.
    client.disconnectFromHost();
    QTRY_COMPARE(client.state(), MqttClient::Disconnected);

    QStringList commandsSeen;
    QMap<QString, QByteArray> lastOf;
    int statusSeen = 0;
    for (const auto &m : qAsConst(received)) {
        if (m.first == QLatin1String("cmd")) {
            commandsSeen << QString::fromLatin1(m.second.trimmed());
        } else {
            lastOf[m.first] = m.second;
            ++statusSeen;
        }
    }
    for (int s = 0; s < students; ++s)
        QCOMPARE(lastOf.value(QStringLiteral("status/%1").arg(s)), QByteArray::number(updates - 1));
    QMutexLocker lock(&g_linesMutex);
    if (allCommands) {
        QCOMPARE(commandsSeen.size(), commands);
        for (int c = 0; c < commands; ++c)
            QCOMPARE(commandsSeen.at(c), QString::number(c));
        QVERIFY2(statusSeen < students * updates, "no status message was coalesced");
        QVERIFY2(!g_inboxLines.isEmpty() && g_inboxLines.first().contains(QLatin1String("replaced")),
                 qPrintable(g_inboxLines.join('\n')));
    } else {
        QVERIFY(commandsSeen.size() < commands);
        // Each lost message is counted in the log.
        int logged = 0;
        for (const QString &line : qAsConst(g_inboxLines)) {
            const QRegularExpression count(QStringLiteral("inbox full, (\\d+) messages"));
            const auto match = count.match(line);
            if (match.hasMatch())
                logged += match.captured(1).toInt();
        }
        QCOMPARE(logged, commands - commandsSeen.size());
    }
}


void TstMqttClient::floodLeavesTurnsToTheEventLoop()
{
    // A backlog is delivered in short slices, with a turn for the owner's
    // other events between them: here a 1 ms timer, as a paint or the user's
    // input would be. Each delivery takes at least 3 ms; between two ticks
    // of the timer no more of them may run than fit in a 60 Hz frame (16 ms).
    // The count is of deliveries, not of time: a slower machine only makes
    // the slices hold fewer.
    constexpr int kMessages = 30;
    constexpr int kDeliveryMs = 3;
    MqttClient client;
    QVERIFY(connectClient(client, m_addr, m_broker->port()));
    MqttSubscription *sub = client.subscribe(QStringLiteral("flood/#"), 0);
    QVERIFY(sub);
    QTRY_COMPARE(sub->state(), MqttSubscription::Subscribed);

    int turns = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
    QVector<int> turnOfDelivery;
    connect(&client, &MqttClient::messageReceived, this, [&](const QByteArray &, const QString &) {
        turnOfDelivery.append(turns);
        QThread::msleep(kDeliveryMs);
    });

    FakeTablet tablet;
    QVERIFY(tablet.connect(m_addr, m_broker->port()));
    const quint64 before = client.messagesTakenIn();
    for (int n = 0; n < kMessages; ++n)
        QVERIFY(tablet.publish(QStringLiteral("flood/%1").arg(n), QByteArray::number(n), 0));
    // The whole backlog waits in the inbox before the first delivery.
    QVERIFY2(holdUntil([&] { return client.messagesTakenIn() >= before + kMessages; }, 0, 60000),
             "the network thread did not take in every message within 60 s");
    ticker.start();
    QTRY_VERIFY_WITH_TIMEOUT(turnOfDelivery.size() == kMessages, 30000);

    // What ran before the timer's first tick is not counted: it was not due.
    int longestRun = 0;
    for (int i = 0, run = 0; i < turnOfDelivery.size(); ++i) {
        run = (i > 0 && turnOfDelivery.at(i) == turnOfDelivery.at(i - 1)) ? run + 1 : 1;
        if (turnOfDelivery.at(i) > 0)
            longestRun = qMax(longestRun, run);
    }
    QVERIFY2(turnOfDelivery.last() > 0, "the timer never ticked while the backlog was delivered");
    const int allowed = 16 / kDeliveryMs;
    QStringList seen;
    for (int t : qAsConst(turnOfDelivery))
        seen << QString::number(t);
    QVERIFY2(longestRun <= allowed, qPrintable(QStringLiteral("%1 deliveries ran without a turn of the event loop "
                                                              "(at most %2 fit in a frame); timer turns at each "
                                                              "delivery: %3")
                                                   .arg(longestRun)
                                                   .arg(allowed)
                                                   .arg(seen.join(QLatin1Char(' ')))));
}

QTEST_GUILESS_MAIN(TstMqttClient)
#include "tst_mqttclient.moc"
