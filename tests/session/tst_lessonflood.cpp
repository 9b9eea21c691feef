// A running lesson against floods from the classroom's broker: a 40 MB status
// message and 5,000 joins arriving while the GUI thread is held up for longer
// than the broker's keep-alive patience. The connection must stay up, the
// lesson must go on and every student must end up on the roster; payloads
// over the bound are dropped with one log line each.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QListView>
#include <QMutex>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include "ClassSession.h"
#include "FakeTablet.h"
#include "HttpSession.h"
#include "LessonRig.h"
#include "MqttClient.h"
#include "MqttSession.h"
#include "PublicUtils.h"
#include "SortProxyModel.h"
#include "StudentControl.h"
#include "StudentDelegate.h"
#include "StudentModel.h"
#include "TestSupport.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

const QString kGuid = QStringLiteral("guid-flood");
const QString kTeacher = QStringLiteral("t-flood");
const int kFlood = 5000;

// Log lines that report a dropped payload, from any thread.
QMutex g_logMutex;
QStringList g_dropLines;
QtMessageHandler g_previous = nullptr;

void recordDrops(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (msg.contains(QLatin1String("over the bound"))) {
        QMutexLocker lock(&g_logMutex);
        g_dropLines << msg;
    }
    // The flood's debug lines (thousands per case) would only bury the test's output.
    if (type == QtDebugMsg)
        return;
    if (g_previous)
        g_previous(type, context, msg);
}

int dropLinesFor(const QString &topic)
{
    QMutexLocker lock(&g_logMutex);
    int n = 0;
    for (const QString &line : qAsConst(g_dropLines))
        n += line.contains(topic + QLatin1Char(' ')) ? 1 : 0;
    return n;
}

QByteArray joinEnvelope(const QString &uuid, const QByteArray &padding = QByteArray())
{
    QJsonObject data{{"classid", "1"}};
    if (!padding.isNull())
        data.insert(QStringLiteral("pad"), QString::fromLatin1(padding));
    const QJsonObject env{{"id", "1"}, {"platform", "android"}, {"source", "pad"},
                          {"type", "status"}, {"action", "join"},
                          {"sender", QJsonObject{{"uuid", uuid}, {"name", uuid}, {"avatar", ""}}},
                          {"data", data}};
    return QJsonDocument(env).toJson(QJsonDocument::Compact);
}

// A join envelope of exactly size bytes (size must leave room for the envelope).
QByteArray joinOfSize(const QString &uuid, qint64 size)
{
    const int bare = joinEnvelope(uuid, QByteArray("")).size();
    return joinEnvelope(uuid, QByteArray(int(size - bare), 'x'));
}

QString floodId(int n)
{
    return QStringLiteral("f%1").arg(n, 4, 10, QLatin1Char('0'));
}

} // namespace

class TstLessonFlood : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void floodWhileTheGuiIsBusy();
    void payloadBound_data();
    void payloadBound();

private:
    bool lessonGoesOn(QString *why) const;

    LessonRig rig;
    QTemporaryDir dir;
    std::unique_ptr<QSignalSpy> ended;
    std::unique_ptr<QSignalSpy> broken;
};

void TstLessonFlood::initTestCase()
{
    g_previous = qInstallMessageHandler(recordDrops);
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
    PublicUtils::setLoginIniPath(dir.filePath(QStringLiteral("login.ini")));
    QString why;
    // The broker drops QoS 0 messages to a subscriber that lags behind its
    // queue's bound; on a loaded machine the monitor or the program would,
    // and what the broker dropped no program can show.
    rig.broker.setExtraConfig("max_queued_messages 0");
    QVERIFY2(rig.start(&why), qPrintable(why));
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("One"), 2, {QStringLiteral("r1"), QStringLiteral("r2")}}});
    rig.routeClassroom(rig.classroom, kGuid, QStringLiteral("10.2.0.1"));
    rig.setTeacher(kTeacher, QStringLiteral("flood"));
    QCOMPARE(MQTT_MAX_PAYLOAD, 1024 * 1024);
    QVERIFY2(rig.beginLesson({QStringLiteral("1")}, 2, &why), qPrintable(why));
    ended = std::make_unique<QSignalSpy>(ClassSession::instance(), &ClassSession::classEnd);
    broken = std::make_unique<QSignalSpy>(MqttSession::instance(), &MqttSession::connectBreak);
}

void TstLessonFlood::cleanupTestCase()
{
    // Every join is posted to the classroom service: let those answers (and
    // the lesson's end) come in before the process ends with them in flight.
    const auto noReplies = [] { return HttpSession::instance()->findChildren<QNetworkReply *>().isEmpty(); };
    QVERIFY2(TestSupport::waitUntil(noReplies, 120000), "the classroom service's answers did not come within 120 s");
    QString why;
    rig.endLesson(&why);
    QVERIFY2(TestSupport::waitUntil(noReplies, 60000), "the lesson's end was not answered within 60 s");
    qInstallMessageHandler(g_previous);
}

bool TstLessonFlood::lessonGoesOn(QString *why) const
{
    const MqttClient *client = MqttSession::instance()->mqttClient();
    if (!client || client->state() != MqttClient::Connected) {
        *why = QStringLiteral("the broker connection is down");
        return false;
    }
    if (!broken->isEmpty() || !ended->isEmpty()) {
        *why = QStringLiteral("the lesson ended");
        return false;
    }
    return true;
}

void TstLessonFlood::floodWhileTheGuiIsBusy()
{
    // The roster as the roster window shows it, open through the flood.
    StudentModel roster;
    SortProxyModel sorted;
    sorted.setSourceModel(&roster);
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setItemDelegate(new StudentDelegate(0, &view));
    view.setModel(&sorted);
    view.resize(800, 600);
    view.show();
    StudentControl control;
    control.setModel(&roster);

    // A monitor that sees everything the broker delivers on the class topic.
    auto monitor = rig.tablet(QStringLiteral("monitor"));
    QVERIFY(monitor);
    QVERIFY(monitor->subscribe(QStringLiteral("/edu/scr/status/1/#"), 0));

    QFile joins(dir.filePath(QStringLiteral("joins.txt")));
    QVERIFY(joins.open(QIODevice::WriteOnly));
    for (int n = 0; n < kFlood; ++n)
        joins.write(joinEnvelope(floodId(n)) + '\n');
    joins.close();
    QFile big(dir.filePath(QStringLiteral("big.json")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.write(joinOfSize(QStringLiteral("big"), 40LL * 1024 * 1024));
    big.close();

    const QString host = rig.broker.host();
    QProcess bigPub, joinPub;
    bigPub.start(QStringLiteral("mosquitto_pub"), {"-h", host, "-q", "1", "-t", "/edu/scr/status/1/big", "-f", big.fileName()});
    joinPub.setStandardInputFile(joins.fileName());
    joinPub.start(QStringLiteral("mosquitto_pub"), {"-h", host, "-q", "1", "-t", "/edu/scr/status/1/flood", "-l"});
    QVERIFY(bigPub.waitForStarted(10000) && joinPub.waitForStarted(10000));

    // The GUI thread is held up for at least 10 s (more than one and a half
    // keep-alive intervals of 6 s, after which the broker gives up on a
    // silent client) and until the broker has delivered the whole flood.
    QElapsedTimer blocked;
    blocked.start();
    while (blocked.elapsed() < 10000 || monitor->messageCount() < kFlood + 1) {
        QThread::msleep(50);
        QVERIFY2(blocked.elapsed() < 180000,
                 qPrintable(QStringLiteral("the broker delivered %1 of %2 messages of the flood within 180 s; broker: %3")
                                .arg(monitor->messageCount()).arg(kFlood + 1)
                                .arg(QString::fromUtf8(rig.broker.log().right(1500)))));
    }
    qInfo() << "GUI thread held for" << blocked.elapsed() << "ms";

    QElapsedTimer catchUp;
    catchUp.start();
    UserSession *us = UserSession::instance();
    QVERIFY2(TestSupport::waitUntil([us, &roster] { return us->online.size() >= kFlood && roster.allCount() >= kFlood; }, 120000),
             qPrintable(QStringLiteral("%1 of %2 students online after 120 s").arg(us->online.size()).arg(kFlood)));
    qInfo().noquote() << QStringLiteral("roster complete %1 ms after the GUI thread was free: %2 ms per join")
                             .arg(catchUp.elapsed()).arg(double(catchUp.elapsed()) / kFlood, 0, 'f', 3);

    QString why;
    QVERIFY2(lessonGoesOn(&why), qPrintable(why));
    for (int n = 0; n < kFlood; ++n) {
        QCOMPARE(us->findOnlineStudent(floodId(n)).uuid, floodId(n));
        QCOMPARE(us->findStudent(floodId(n)).uuid, floodId(n));
    }
    QCOMPARE(us->online.size(), kFlood);
    QCOMPARE(roster.rowCount(), kFlood);
    QCOMPARE(sorted.rowCount(), kFlood);
    // The 40 MB message was dropped unread, with one line.
    QVERIFY(us->findOnlineStudent(QStringLiteral("big")).uuid.isEmpty());
    QCOMPARE(dropLinesFor(QStringLiteral("/edu/scr/status/1/big")), 1);
    for (QProcess *pub : {&bigPub, &joinPub}) {
        if (pub->state() != QProcess::NotRunning)
            QVERIFY2(pub->waitForFinished(30000), "mosquitto_pub did not end within 30 s");
    }
    QCOMPARE(bigPub.exitCode(), 0);
    QCOMPARE(joinPub.exitCode(), 0);
}

void TstLessonFlood::payloadBound_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("at the bound") << qint64(1024 * 1024) << true;
    QTest::newRow("one byte over") << qint64(1024 * 1024 + 1) << false;
    QTest::newRow("small") << qint64(300) << true;
}

void TstLessonFlood::payloadBound()
{
    QFETCH(qint64, size);
    QFETCH(bool, delivered);
    const QString uuid = QStringLiteral("size-%1").arg(size);
    const QString topic = QStringLiteral("/edu/scr/status/1/") + uuid;
    auto tablet = rig.tablet(uuid);
    QVERIFY(tablet);
    const QByteArray payload = joinOfSize(uuid, size);
    QCOMPARE(qint64(payload.size()), size);
    QVERIFY(tablet->publish(topic, payload, 1));
    // A small join after it: once it is on the roster, the first was handled.
    const QString marker = uuid + QStringLiteral("-after");
    QVERIFY(tablet->publish(topic, joinEnvelope(marker), 1));
    UserSession *us = UserSession::instance();
    QVERIFY2(TestSupport::waitUntil([&] { return !us->findOnlineStudent(marker).uuid.isEmpty(); }, 30000),
             "the join after the payload was not handled within 30 s");
    QCOMPARE(!us->findOnlineStudent(uuid).uuid.isEmpty(), delivered);
    QCOMPARE(dropLinesFor(topic), delivered ? 0 : 1);
    QString why;
    QVERIFY2(lessonGoesOn(&why), qPrintable(why));
}

QTEST_MAIN(TstLessonFlood)
#include "tst_lessonflood.moc"
