// The random pick against a real broker and the lesson's classroom service:
// the teacher's pick with its announcements and records, the tablet's pick
// mirrored full screen, and the draw's evenness.
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include "AwardItem.h"
#include "ClassSession.h"
#include "HttpSession.h"
#include "KvRandomWidget.h"
#include "LessonRig.h"
#include "MiracastWidget.h"
#include "MqttSession.h"
#include "PublicUtils.h"
#include "RandomSession.h"
#include "TestSupport.h"
#include "UserSession.h"

namespace {
const QString kTeacher = QStringLiteral("t-random");
const int kStudents = 5;

QString sid(int n) { return QStringLiteral("s%1").arg(n); }

bool isEnvelope(const FakeTablet::Message& m, const char* type, const char* action)
{
    const QJsonObject o = m.json();
    return o.value(QStringLiteral("type")).toString() == QLatin1String(type)
        && o.value(QStringLiteral("action")).toString() == QLatin1String(action);
}
}  // namespace

class TstRandomPick : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void drawIsEven();
    void drawShapes_data();
    void drawShapes();
    void teachersPick();
    void closingTheWindowEndsThePick();
    void awards_data();
    void awards();
    void padSelect_data();
    void padSelect();

private:
    LessonRig rig;
    QTemporaryDir loginDir;
    std::vector<std::unique_ptr<FakeTablet>> tablets;
    std::unique_ptr<FakeTablet> listener;
};

void TstRandomPick::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(loginDir.isValid());
    PublicUtils::setLoginIniPath(loginDir.filePath(QStringLiteral("login.ini")));
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    QStringList ids;
    for (int n = 1; n <= kStudents; ++n)
        ids << sid(n);
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("七年级一班"), kStudents, ids}});
    rig.routeClassroom(rig.classroom, QStringLiteral("guid-random"), QStringLiteral("127.0.0.1"));
    rig.setTeacher(kTeacher, QStringLiteral("random"));
    QVERIFY2(rig.beginLesson({QStringLiteral("1")}, 2, &why), qPrintable(why));
    listener = rig.tablet(QStringLiteral("listener"));
    QVERIFY(listener && listener->subscribe(QStringLiteral("/edu/scr/cmd/#"), 2));
    for (int n = 1; n <= kStudents; ++n) {
        auto t = rig.tablet(sid(n), QStringLiteral("学生%1").arg(n));
        QVERIFY(t);
        QVERIFY(t->publishEnvelope(QStringLiteral("/edu/scr/status/1/%1").arg(sid(n)), QStringLiteral("status"),
                                   QStringLiteral("join"), {{"classid", "1"}}, 1));
        tablets.push_back(std::move(t));
    }
    QVERIFY(TestSupport::waitUntil([] { return UserSession::instance()->onlineStudents().size() == kStudents; },
                                   10000));
    RandomSession::instance();
    AwardItem::lifeMsecs = 150;
}

void TstRandomPick::cleanupTestCase()
{
    RandomSession::instance()->closeRandom();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QString why;
    rig.endLesson(&why);
    tablets.clear();
}

void TstRandomPick::init()
{
    listener->clearMessages();
    rig.classroom.clearLog();
}

void TstRandomPick::drawIsEven()
{
    // 10,000 draws of one of 7: chi-square with 6 degrees of freedom stays
    // below 22.46 (p = 0.001) for an even draw.
    QRandomGenerator generator(20261226);
    int counts[7] = {};
    for (int i = 0; i < 10000; ++i)
        ++counts[KvRandomWidget::drawIndices(7, 1, &generator).first()];
    double chi = 0;
    for (int c : counts)
        chi += (c - 10000.0 / 7) * (c - 10000.0 / 7) / (10000.0 / 7);
    QVERIFY2(chi < 22.46, qPrintable(QString::number(chi)));
}

void TstRandomPick::drawShapes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("expected");
    QTest::newRow("equal: list order") << 4 << 4 << 4;
    QTest::newRow("fewer than asked: none") << 2 << 3 << 0;
    QTest::newRow("three of thirty, distinct") << 30 << 3 << 3;
    QTest::newRow("all but one") << 8 << 7 << 7;
}

void TstRandomPick::drawShapes()
{
    QFETCH(int, count);
    QFETCH(int, n);
    QFETCH(int, expected);
    const QList<int> got = KvRandomWidget::drawIndices(count, n, QRandomGenerator::global());
    QCOMPARE(got.size(), expected);
    QCOMPARE(QSet<int>(got.begin(), got.end()).size(), expected);
    for (int i : got)
        QVERIFY(i >= 0 && i < count);
    if (count == n)
        QCOMPARE(got, (QList<int>{0, 1, 2, 3}));
}

void TstRandomPick::teachersPick()
{
    RandomSession* session = RandomSession::instance();
    QSignalSpy changed(session, &RandomSession::randomChanged);
    session->startRandom();
    QVERIFY(session->isRunning());
    KvRandomWidget* w = session->window();
    QVERIFY(w && w->isVisible());
    const QString selectTopic = QStringLiteral("/edu/scr/cmd/select/") + kTeacher;
    FakeTablet::Message m;
    QVERIFY(listener->waitForMessage([&](const FakeTablet::Message& x) { return x.topic == selectTopic; }, 5000, &m));
    QVERIFY(isEnvelope(m, "pcselect", "start"));
    QCOMPARE(m.qos, 2);
    QCOMPARE(dataOf(m).value("classroomid").toString(), QStringLiteral("guid-random"));
    // Retained: a tablet that comes later still sees it.
    auto late = rig.tablet(QStringLiteral("late"));
    QVERIFY(late->subscribe(selectTopic, 2));
    QVERIFY(late->waitForMessage([&](const FakeTablet::Message& x) { return x.topic == selectTopic; }, 5000, &m));
    QVERIFY(m.retain);

    QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // roll
    QCOMPARE(w->state(), int(KvRandomWidget::Rolling));
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // stop: one of five
    QCOMPARE(w->state(), int(KvRandomWidget::ResultShown));
    QCOMPARE(w->result().size(), 1);
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        w->grab().save(qEnvironmentVariable("PELORIN_GRAB_DIR") + "/randompick.png");
    const QString drawn = w->result().first().uuid;
    const QString cmdTopic = QStringLiteral("/edu/scr/cmd/") + kTeacher;
    QVERIFY(listener->waitForMessage([&](const FakeTablet::Message& x) {
        return x.topic == cmdTopic && isEnvelope(x, "select", "result");
    }, 5000, &m));
    QCOMPARE(m.qos, 2);
    QCOMPARE(dataOf(m).value("studentid").toArray(), QJsonArray{drawn});
    const QString create = QStringLiteral("/classroom/v1/randomselect/create");
    QVERIFY(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(create).isEmpty(); }));
    const auto req = rig.classroom.requestsTo(create).last();
    QCOMPARE(req.formValue("courseguid"), QStringLiteral("guid-random"));
    QCOMPARE(req.formValue("studentids"), QStringLiteral("[\"%1\"]").arg(drawn));

    listener->clearMessages();
    session->endRandom();
    QVERIFY(listener->waitForMessage([&](const FakeTablet::Message& x) { return x.topic == selectTopic; }, 5000, &m));
    QVERIFY(isEnvelope(m, "pcselect", "end"));
    QVERIFY(!session->isRunning());
    QVERIFY(!session->window());
    QCOMPARE(changed.count(), 0);  // the toolbar's own end: no signal
}

void TstRandomPick::closingTheWindowEndsThePick()
{
    RandomSession* session = RandomSession::instance();
    QSignalSpy changed(session, &RandomSession::randomChanged);
    session->startRandom();
    QPointer<KvRandomWidget> w = session->window();
    QVERIFY(w);
    w->close();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toBool(), false);
    QVERIFY(!session->isRunning());
    QVERIFY(!session->window());
    FakeTablet::Message m;
    QVERIFY(listener->waitForMessage([&](const FakeTablet::Message& x) { return isEnvelope(x, "pcselect", "end"); },
                                     5000, &m));
    QVERIFY(TestSupport::waitUntil([&] { return w.isNull(); }));
}

// The evaluation of an award names the record of its own draw: an earlier
// draw's id never stands in, a record in flight is waited for, and without a
// record nothing is posted (the tablets still hear of it).
void TstRandomPick::awards_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("posted");  // empty: no evaluation posted
    const QByteArray ok = R"({"code":200,"data":{"acty_guid":"acty-new"}})";
    QTest::newRow("answered") << 200 << ok << 0 << "acty-new";
    QTest::newRow("answered late") << 200 << ok << 1500 << "acty-new";
    QTest::newRow("server error") << 500 << ok << 0 << QString();
    QTest::newRow("no json") << 200 << QByteArray("<html>") << 0 << QString();
}

void TstRandomPick::awards()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, delayMs);
    QFETCH(QString, posted);
    const QString create = QStringLiteral("/classroom/v1/randomselect/create");
    const QString evaluate = QStringLiteral("/classroom/v1/randomselect/evaluate");
    RandomSession* session = RandomSession::instance();
    session->startRandom();
    KvRandomWidget* w = session->window();
    // An earlier draw, recorded: its id must not be sent for the next one.
    rig.classroom.route("POST", create, FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"acty-old"}})"));
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);
    QVERIFY(TestSupport::waitUntil([] { return HttpSession::instance()->actyGuid(9) == QLatin1String("acty-old"); }));

    FakeHttpServer::Reply reply = FakeHttpServer::Reply::json(body, status);
    reply.delayMs = delayMs;
    rig.classroom.route("POST", create, reply);
    rig.classroom.clearLog();
    listener->clearMessages();
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // again
    QTest::mouseClick(w->controlButton(), Qt::LeftButton);  // stop
    auto* good = w->findChild<QPushButton*>(QStringLiteral("btnGood"));
    QVERIFY(good && good->isEnabled());
    if (posted.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, "the random pick was not recorded: its evaluation is not posted");
    QTest::mouseClick(good, Qt::LeftButton);
    QVERIFY(!good->isEnabled());
    FakeTablet::Message m;
    QVERIFY(listener->waitForMessage([](const FakeTablet::Message& x) { return x.json().value("type") == "evaluate"; },
                                     10000, &m));
    if (posted.isEmpty()) {
        // The tablets heard of it after the record failed; nothing was posted.
        QVERIFY(!HttpSession::instance()->activityPending(9));
        QVERIFY(rig.classroom.requestsTo(evaluate).isEmpty());
    } else {
        QVERIFY(TestSupport::waitUntil([&] { return !rig.classroom.requestsTo(evaluate).isEmpty(); }));
        QCOMPARE(rig.classroom.requestsTo(evaluate).first().formValue("actyguid"), posted);
    }
    session->endRandom();
    PublicUtils::hideMask();
    rig.classroom.route("POST", create, FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"acty-x"}})"));
}

void TstRandomPick::padSelect_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("mirrored");
    const QString own = QStringLiteral("/edu/scr/cmd/") + kTeacher;
    QTest::newRow("rtsp address") << own << "rtsp://127.0.0.1:1/live" << true;
    QTest::newRow("another topic") << own + "x" << "rtsp://127.0.0.1:1/live" << false;
    QTest::newRow("http address") << own << "http://127.0.0.1:1/live" << false;
    QTest::newRow("no address") << own << QString() << false;
}

void TstRandomPick::padSelect()
{
    QFETCH(QString, topic);
    QFETCH(QString, url);
    QFETCH(bool, mirrored);
    RandomSession* session = RandomSession::instance();
    ClassSession::instance()->activities = 0;
    QSignalSpy changed(session, &RandomSession::randomChanged);
    QJsonObject data;
    if (!url.isNull())
        data.insert("url", url);
    // A later message on the own topic marks that the first one was handled.
    QSignalSpy handled(MqttSession::instance(), &MqttSession::receiveMsg);
    QVERIFY(tablets[0]->publishEnvelope(topic, "padselect", "start", data, 2));
    QVERIFY(tablets[0]->publishEnvelope(QStringLiteral("/edu/scr/cmd/") + kTeacher, "noop", "noop", {}, 2));
    QVERIFY(TestSupport::waitUntil([&] {
        for (const QList<QVariant>& args : handled)
            if (args.value(1).toString().contains(QLatin1String("noop")))
                return true;
        return false;
    }, 5000));
    QCOMPARE(bool(session->mirror()), mirrored);
    QCOMPARE(changed.count(), mirrored ? 1 : 0);
    QCOMPARE(bool(ClassSession::instance()->activities & ClassSession::MiracastPc), mirrored);
    if (!mirrored)
        return;
    QVERIFY(session->isRunning());
    QVERIFY(tablets[0]->publishEnvelope(topic, "padselect", "end", {}, 2));
    QVERIFY(TestSupport::waitUntil([&] { return changed.count() == 2; }));
    QCOMPARE(changed.last().first().toBool(), false);
    QVERIFY(!session->mirror());
    QCOMPARE(ClassSession::instance()->activities & ClassSession::MiracastPc, 0);
}

QTEST_MAIN(TstRandomPick)
#include "tst_randompick.moc"
