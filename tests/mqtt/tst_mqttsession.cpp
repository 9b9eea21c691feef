// The lesson's MQTT session against a real mosquitto broker and a tablet.
#include "FakeTablet.h"
#include "MqttClient.h"
#include "MqttSession.h"
#include "TcpRelay.h"
#include "TestBroker.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

// Drives an MqttSession against a broker started afresh for each test and data row, with
// FakeTablet clients at the other end. A session connects straight to the broker, or through a
// relay in the tests that cut its link or count its connections; the tablets go straight to the
// broker, so neither touches them. Results are read from signal spies, the broker's log and what
// the tablets receive. Nearly everything is asynchronous, so a test sets up its spies or
// subscriptions first, then acts, then waits.
class TstMqttSession : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void connectsAsSpecified();
    void retainedPushReachesLateTablet();
    void tabletMessageReachesReceiveMsg();
    void lostConnection_data();
    void lostConnection();
    void disconnectIsNoBreak();
    void breakAfterEarlierDisconnect();
    void connectWhileConnectedChangesNothing();
    void reconnectWhileEnding();
    void lastRetainedMessageBeforeDisconnect();
    void withoutClient();
    void logLineHoldsTheStart_data();
    void logLineHoldsTheStart();
    void coalesceKey_data();
    void coalesceKey();

private:
    // The default will topic is for tests that don't look at the will; those that do pass
    // kWillTopic and watch it from a tablet.
    bool connectSession(MqttSession &s, quint16 port, const QString &willTopic = QStringLiteral("/will/none"));
    static QList<int> states(const QSignalSpy &spy);

    QString m_addr;
    TestBroker *m_broker = nullptr;
    TcpRelay *m_relay = nullptr;
};

static const QString kMac = QStringLiteral("0A1B2C3D4E5F");
static const QString kWillTopic = QStringLiteral("/edu/scr/status/classroom/t-uuid");

// The broker has to run before the relay listens, because the relay is given the broker's port as
// its target. The relay itself asks for port 0, so tests read the real one from m_relay->port().
void TstMqttSession::init()
{
    m_addr = TestSupport::uniqueLoopbackAddress();
    m_broker = new TestBroker;
    QVERIFY(m_broker->start(m_addr));
    m_relay = new TcpRelay;
    QVERIFY(m_relay->listen(m_addr, 0, m_addr, m_broker->port()));
}

// The relay goes before the broker it forwards to. Clearing the pointers keeps a later delete
// harmless if the next init stops before creating both objects.
void TstMqttSession::cleanup()
{
    delete m_relay;
    delete m_broker;
    m_relay = nullptr;
    m_broker = nullptr;
}

// Waits until the newest state is something other than 1, then succeeds only if it is 2. The
// states 1, 2 give true; 1, 0 give false at once instead of using up the waiting time. If no state
// ever comes, the && stops before spy.last() is called on an empty list.
bool TstMqttSession::connectSession(MqttSession &s, quint16 port, const QString &willTopic)
{
    // Created before the connect call, so that a state change emitted during the call is recorded
    // too.
    QSignalSpy spy(&s, &MqttSession::stateChange);
    // lostConnection compares the will it receives with this exact payload, so the two texts must
    // change together.
    s.connctMqtt(m_addr, port, kMac, willTopic, QStringLiteral("{\"type\":\"classroom\",\"action\":\"end\"}"));
    return TestSupport::waitUntil([&] { return !spy.isEmpty() && spy.last().at(0).toInt() != 1; })
           && spy.last().at(0).toInt() == 2;
}

// Returns the states in the order they were emitted. Comparing the whole list also catches a
// repeated or extra state, which a look at the last one would miss.
QList<int> TstMqttSession::states(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toInt();
    return out;
}

void TstMqttSession::connectsAsSpecified()
{
    MqttSession session;
    QSignalSpy stateSpy(&session, &MqttSession::stateChange);
    QVERIFY(connectSession(session, m_broker->port()));
    QCOMPARE(states(stateSpy), (QList<int>{1, 2}));
    // The broker's own account of the connection: id, clean session, keep-alive.
    const QString id = kMac + QCoreApplication::applicationName();
    QCOMPARE(session.mqttClient()->clientId(), id);
    // In mosquitto's connection line c1 stands for a clean session and k6 for a keep-alive of six
    // seconds. The broker is a separate process that writes its log in its own time, hence the
    // polling.
    QVERIFY(TestSupport::waitUntil([&] {
        return m_broker->log().contains(QStringLiteral("as %1 (p2, c1, k6)").arg(id).toUtf8());
    }));
}

void TstMqttSession::retainedPushReachesLateTablet()
{
    MqttSession session;
    QVERIFY(connectSession(session, m_broker->port()));
    const QString topic = QStringLiteral("/edu/scr/cmd/lock/t-uuid");
    const QString payload = QStringLiteral("{\"type\":\"lock\",\"action\":\"all\",\"data\":{\"名\":\"锁\"}}");
    session.pushMessage(topic, payload, 2, true);
    // The push is asynchronous: the tablet comes only once the broker holds it.
    const QString id = kMac + QCoreApplication::applicationName();
    // PUBCOMP is the last step of a QoS 2 handshake, so by then the broker has the message. A
    // tablet that subscribed earlier could get it as a live message without the retain flag, and
    // the check below would fail.
    QVERIFY(TestSupport::waitUntil([&] {
        return m_broker->log().contains(QStringLiteral("Sending PUBCOMP to %1").arg(id).toUtf8());
    }));

    FakeTablet tablet;
    QVERIFY(tablet.connect(m_addr, m_broker->port()));
    QVERIFY(tablet.subscribe(topic, 2)); // subscribes after the publish
    FakeTablet::Message m;
    QVERIFY(tablet.waitForTopic(topic, 5000, &m));
    QVERIFY(m.retain);
    // Delivery uses the lower of the publish and subscription QoS; both are 2 here, so a push sent
    // with less would show.
    QCOMPARE(m.qos, 2);
    QCOMPARE(QString::fromUtf8(m.payload), payload);
}

void TstMqttSession::tabletMessageReachesReceiveMsg()
{
    MqttSession session;
    QVERIFY(connectSession(session, m_broker->port()));
    QSignalSpy received(&session, &MqttSession::receiveMsg);
    QSignalSpy parsed(&session, &MqttSession::receiveEnvelope);
    session.subscribeTopic(QStringLiteral("/edu/scr/cmd/t-uuid"));
    // Subscribes to the same topic through the client to get the subscription object, whose state
    // tells when the broker has agreed. The tablet's message isn't retained, so publishing before
    // that would lose it.
    MqttSubscription *sub = session.mqttClient()->subscribe(QStringLiteral("/edu/scr/cmd/t-uuid"));
    QTRY_COMPARE(sub->state(), MqttSubscription::Subscribed);
    QCOMPARE(sub->qos(), quint8(0)); // granted QoS 0, whatever the tablets publish with

    FakeTablet tablet;
    tablet.setStudent(QStringLiteral("s-7"), QStringLiteral("张小明"));
    QVERIFY(tablet.connect(m_addr, m_broker->port()));
    const QByteArray env = tablet.envelope(QStringLiteral("raise"), QStringLiteral("send"),
                                           QJsonObject{{QStringLiteral("studentid"), QStringLiteral("s-7")}});
    QVERIFY(tablet.publish(QStringLiteral("/edu/scr/cmd/t-uuid"), env, 2));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("/edu/scr/cmd/t-uuid"));
    QCOMPARE(received.at(0).at(1).toString(), QString::fromUtf8(env));
    QVERIFY(received.at(0).at(1).toString().contains(QStringLiteral("张小明")));
    // The same message, parsed once for every listener.
    QCOMPARE(parsed.count(), 1);
    // A signal argument of another type would convert to a default-constructed message, which the
    // comparisons below would reject.
    const MqttMsgProtocol msg = parsed.at(0).at(1).value<MqttMsgProtocol>();
    QCOMPARE(msg.type(), QStringLiteral("raise"));
    QCOMPARE(msg.action(), QStringLiteral("send"));
    QCOMPARE(msg.dataValue(QStringLiteral("studentid")).toString(), QStringLiteral("s-7"));
    QCOMPARE(msg.senderObject().value(QStringLiteral("name")).toString(), QStringLiteral("张小明"));
    QCOMPARE(parsed.at(0).at(2).toString(), QString::fromUtf8(env));
}

void TstMqttSession::lostConnection_data()
{
    QTest::addColumn<bool>("killBroker");
    QTest::newRow("link cut") << false;
    QTest::newRow("broker killed") << true;
}

void TstMqttSession::lostConnection()
{
    QFETCH(bool, killBroker);
    // The watcher subscribes before the loss and bypasses the relay, so cutting the session's link
    // leaves it able to see the will arrive.
    FakeTablet watcher;
    QVERIFY(watcher.connect(m_addr, m_broker->port()));
    QVERIFY(watcher.subscribe(kWillTopic, 0));

    MqttSession session;
    QVERIFY(connectSession(session, m_relay->port(), kWillTopic));
    QSignalSpy breaks(&session, &MqttSession::connectBreak);
    QSignalSpy stateSpy(&session, &MqttSession::stateChange);
    if (killBroker)
        m_broker->kill();
    else
        m_relay->cut();
    // Fifteen seconds is more than twice the six-second keep-alive, which leaves room for a loss
    // noticed only through a missing ping reply.
    QVERIFY(breaks.wait(15000));
    QCOMPARE(states(stateSpy), QList<int>{0});
    // Gives a second, queued break the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(breaks.count(), 1);
    // With the broker dead nobody is left to publish the will, so the rest applies to the cut link
    // only.
    if (killBroker)
        return;

    // The broker publishes the will; a second client gets it retained, QoS 2.
    QVERIFY(watcher.waitForTopic(kWillTopic));
    FakeTablet second;
    QVERIFY(second.connect(m_addr, m_broker->port()));
    // Subscribing with QoS 2 lets the will's own QoS show; the watcher's QoS 0 subscription would
    // lower it to 0.
    QVERIFY(second.subscribe(kWillTopic, 2));
    FakeTablet::Message will;
    QVERIFY(second.waitForTopic(kWillTopic, 5000, &will));
    QVERIFY(will.retain);
    QCOMPARE(will.qos, 2);
    QCOMPARE(will.payload, QByteArray("{\"type\":\"classroom\",\"action\":\"end\"}"));
    QCOMPARE(breaks.count(), 1); // once only, however long the link stays down
}

void TstMqttSession::disconnectIsNoBreak()
{
    FakeTablet watcher;
    QVERIFY(watcher.connect(m_addr, m_broker->port()));
    QVERIFY(watcher.subscribe(kWillTopic, 0));
    MqttSession session;
    QVERIFY(connectSession(session, m_broker->port(), kWillTopic));
    QSignalSpy breaks(&session, &MqttSession::connectBreak);
    QSignalSpy stateSpy(&session, &MqttSession::stateChange);
    session.disconnectMqtt();
    QTRY_COMPARE(states(stateSpy), QList<int>{0});
    QCOMPARE(breaks.count(), 0);
    // A clean end: the broker keeps the will to itself.
    QVERIFY(watcher.publish(QStringLiteral("/marker"), "m", 2));
    QVERIFY(watcher.subscribe(QStringLiteral("/marker2"), 0));
    QVERIFY(watcher.publish(QStringLiteral("/marker2"), "m", 2));
    QVERIFY(watcher.waitForTopic(QStringLiteral("/marker2")));
    QVERIFY(watcher.messagesOn(kWillTopic).isEmpty());
}

// Reuses one session, so anything it remembers about the intended disconnect must not hide the
// later, real loss.
void TstMqttSession::breakAfterEarlierDisconnect()
{
    MqttSession session;
    QVERIFY(connectSession(session, m_relay->port()));
    session.disconnectMqtt();
    QTRY_COMPARE(session.mqttClient()->state(), MqttClient::Disconnected);

    // The next lesson connects again; losing that connection is a break.
    QSignalSpy breaks(&session, &MqttSession::connectBreak);
    QVERIFY(connectSession(session, m_relay->port()));
    m_relay->cut();
    QVERIFY(breaks.wait(15000));
    QCOMPARE(breaks.count(), 1);
}

void TstMqttSession::connectWhileConnectedChangesNothing()
{
    MqttSession session;
    QVERIFY(connectSession(session, m_relay->port()));
    QCOMPARE(m_relay->acceptedCount(), 1);
    QSignalSpy stateSpy(&session, &MqttSession::stateChange);
    QSignalSpy breaks(&session, &MqttSession::connectBreak);
    // Will topic and message differ from the first call on purpose: even with new parameters the
    // running connection stays.
    session.connctMqtt(m_addr, m_relay->port(), kMac, kWillTopic, QStringLiteral("again"));
    QCOMPARE(session.mqttClient()->state(), MqttClient::Connected);

    // Still the first connection: a round trip through it proves it is alive.
    session.subscribeTopic(QStringLiteral("/echo"));
    QSignalSpy received(&session, &MqttSession::receiveMsg);
    FakeTablet tablet;
    QVERIFY(tablet.connect(m_addr, m_broker->port()));
    QTRY_COMPARE(session.mqttClient()->subscribe(QStringLiteral("/echo"))->state(), MqttSubscription::Subscribed);
    QVERIFY(tablet.publish(QStringLiteral("/echo"), "x", 1));
    QTRY_COMPARE(received.count(), 1);
    // The tablet connected directly to the broker, so this counts the session's connections alone;
    // a hidden reconnect would make it 2.
    QCOMPARE(m_relay->acceptedCount(), 1);
    QCOMPARE(stateSpy.count(), 0);

}

void TstMqttSession::reconnectWhileEnding()
{
    // A lesson ends with its retained end message and the next one starts at
    // once: the disconnect completes the publish, then the new connection is made.
    MqttSession session;
    QVERIFY(connectSession(session, m_relay->port()));
    QSignalSpy breaks(&session, &MqttSession::connectBreak);
    QSignalSpy stateSpy(&session, &MqttSession::stateChange);
    // These three calls run without returning to the event loop, so the connect request arrives
    // while the publish and the disconnect are still under way.
    session.pushMessage(QStringLiteral("/end"), QStringLiteral("end"), 2, true);
    session.disconnectMqtt();
    session.connctMqtt(m_addr, m_relay->port(), kMac, kWillTopic, QStringLiteral("again"));
    // 0 ends the old connection, then 1 and 2 belong to the new one. The relay's count of 2 below
    // confirms that a second connection was really made.
    QTRY_COMPARE(states(stateSpy), (QList<int>{0, 1, 2}));
    QCOMPARE(breaks.count(), 0);
    QCOMPARE(m_relay->acceptedCount(), 2);
    // This tablet subscribes after everything is over, so it can get /end only if the broker
    // stored it, which proves the disconnect didn't drop the publish.
    FakeTablet tablet;
    QVERIFY(tablet.connect(m_addr, m_broker->port()));
    QVERIFY(tablet.subscribe(QStringLiteral("/end"), 0));
    QVERIFY(tablet.waitForTopic(QStringLiteral("/end")));
}

void TstMqttSession::lastRetainedMessageBeforeDisconnect()
{
    MqttSession session;
    QVERIFY(connectSession(session, m_broker->port()));
    const QString topic = QStringLiteral("/edu/scr/status/classroom/t-uuid");
    // As at the end of a lesson: the end message, then at once the disconnect.
    session.pushMessage(topic, QStringLiteral("{\"type\":\"classroom\",\"action\":\"end\"}"), 2, true);
    // A QoS 2 publish needs several packets in both directions, so the disconnect has to wait for
    // them. No wait stands between the two calls, because it would hide a lost message.
    session.disconnectMqtt();
    QTRY_COMPARE(session.mqttClient()->state(), MqttClient::Disconnected);

    FakeTablet tablet;
    QVERIFY(tablet.connect(m_addr, m_broker->port()));
    QVERIFY(tablet.subscribe(topic, 0));
    FakeTablet::Message m;
    QVERIFY(tablet.waitForTopic(topic, 5000, &m));
    QVERIFY(m.retain);
    QCOMPARE(m.payload, QByteArray("{\"type\":\"classroom\",\"action\":\"end\"}"));
}

void TstMqttSession::withoutClient()
{
    MqttSession session;
    QCOMPARE(session.mqttClient(), nullptr);
    session.pushMessage(QStringLiteral("/t"), QStringLiteral("x"), 2, true);
    // ignoreMessage must come before the call that warns, and it also fails the test if the
    // warning never appears.
    QTest::ignoreMessage(QtWarningMsg, "Could not subscribe. Is there a valid connection?");
    session.subscribeTopic(QStringLiteral("/t"));
    session.disconnectMqtt();
    // None of the three calls may create a client; that is left to connctMqtt.
    QCOMPARE(session.mqttClient(), nullptr);

    // Connected once and then gone: a publish is refused with the client's error.
    QVERIFY(connectSession(session, m_broker->port()));
    session.disconnectMqtt();
    QTRY_COMPARE(session.mqttClient()->state(), MqttClient::Disconnected);
    // The client object outlives the disconnect, so this push gets as far as the client, unlike
    // the one above. The error reads NoError because the connection was ended on purpose.
    QTest::ignoreMessage(QtWarningMsg, "publish error: NoError");
    session.pushMessage(QStringLiteral("/t"), QStringLiteral("x"), 2, true);
    QVERIFY(MqttSession::instance() == MqttSession::instance());
}

void TstMqttSession::logLineHoldsTheStart_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("shown");
    // The bound is inclusive: a payload of exactly this many bytes is shown whole, without the
    // dots.
    const QByteArray exact(MqttSession::kLoggedPayloadBytes, 'a');
    QTest::newRow("short") << QByteArray("{\"a\":1}") << QStringLiteral("{\"a\":1}");
    QTest::newRow("at the bound") << exact << QString::fromLatin1(exact);
    QTest::newRow("over it") << QByteArray(3000, 'b')
                             << QString(MqttSession::kLoggedPayloadBytes, QLatin1Char('b')) + QStringLiteral("...");
    // "张" is three bytes: the cut never splits it.
    const QByteArray chinese = QByteArray(MqttSession::kLoggedPayloadBytes - 1, 'c') + QStringLiteral("张张").toUtf8();
    QTest::newRow("a character across the cut")
        << chinese << QString(MqttSession::kLoggedPayloadBytes - 1, QLatin1Char('c')) + QStringLiteral("...");
}

void TstMqttSession::logLineHoldsTheStart()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, shown);
    // The byte count is that of the full payload, not of the part shown: the 3000-byte row expects
    // "/t (3000 bytes) " before the shortened text, and the short row "/t (7 bytes) ".
    QCOMPARE(MqttSession::logLine(QStringLiteral("/t"), payload),
             QStringLiteral("/t (%1 bytes) ").arg(payload.size()) + shown);
}

void TstMqttSession::coalesceKey_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("key");
    // The same payload serves the first four rows, so only the topic decides whether there is a
    // key.
    const QByteArray join = "{\"type\":\"status\",\"action\":\"join\",\"sender\":{\"uuid\":\"s1\"},\"data\":{}}";
    // The key is the topic, a line break and the sender's uuid, here "s1", which also ends the
    // topic.
    QTest::newRow("class status") << QStringLiteral("/edu/scr/status/7/s1") << join
                                  << QByteArray("/edu/scr/status/7/s1\ns1");
    // A tablet's request for the lock states, and the lesson's own status, are requests.
    QTest::newRow("pad request") << QStringLiteral("/edu/scr/status/pad/t") << join << QByteArray();
    QTest::newRow("lesson status") << QStringLiteral("/edu/scr/status/classroom/t") << join << QByteArray();
    QTest::newRow("command") << QStringLiteral("/edu/scr/cmd/t") << join << QByteArray();
    // From here on the topic would qualify and the payload is what rules a key out: no sender, a
    // type other than "status", or text that doesn't parse.
    QTest::newRow("no sender") << QStringLiteral("/edu/scr/status/7/s1")
                               << QByteArray("{\"type\":\"status\",\"action\":\"join\"}") << QByteArray();
    QTest::newRow("other type") << QStringLiteral("/edu/scr/status/7/s1")
                                << QByteArray("{\"type\":\"raise\",\"sender\":{\"uuid\":\"s1\"}}") << QByteArray();
    QTest::newRow("no JSON") << QStringLiteral("/edu/scr/status/7/s1") << QByteArray("{") << QByteArray();
}

void TstMqttSession::coalesceKey()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, key);
    // An empty QByteArray stands for no key. Both functions are static, so this needs no session
    // or connection.
    QCOMPARE(MqttSession::coalesceKey(topic, MqttMsgProtocol::fromJson(payload)), key);
}

// Creates a QCoreApplication, which supplies the event loop for the sockets and the application
// name that ends the client id. The moc file is included below because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TstMqttSession)
#include "tst_mqttsession.moc"
