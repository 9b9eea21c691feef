// The photo collection of a lesson against a real broker, the classroom
// service and a photo server on loopback, with tablets: the activity and its
// messages, the teacher's tablet's commands, photos downloaded, thumbnailed
// and listed, hostile senders and addresses, and every way a collection ends.
#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <zlib.h>

#include "../classlist/ModalAnswerer.h"
#include "ClassSession.h"
#include "DownloadLimits.h"
#include "HttpSession.h"
#include "KvNetworkManager.h"
#include "KvPhotoListWidget.h"
#include "KvPhotoTimeWidget.h"
#include "KvPicListModel.h"
#include "LessonRig.h"
#include "MqttSession.h"
#include "PhotoInfo.h"
#include "PhotoStore.h"
#include "PublicUtils.h"
#include "TestSupport.h"
#include "UserSession.h"

namespace {

// Texts of the Qt messages seen since the last clear(). A test that looks for a log line clears
// the list just before the step that should write it.
QStringList g_log;
QtMessageHandler g_previous = nullptr;

// Records the text, then hands the message on to the handler that was installed before, so the
// usual test output still shows it. The null check covers the case that there is no earlier
// handler.
void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_log << text;
    if (g_previous)
        g_previous(type, context, text);
}

const QString kTeacher = QStringLiteral("t-photo");
const QString kLesson = QStringLiteral("guid-photo");
const QString kNewActy = QStringLiteral("/classroom/v1/activity/newacty");

// A picture of one colour, encoded in memory. JPEG is lossy, so a test that reads a pixel back has
// to allow a tolerance.
QByteArray jpeg(const QColor &color, const QSize &size = QSize(640, 480))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// A PNG whose header claims width x height pixels, followed by a few bytes
// of picture data.
QByteArray claimingPng(quint32 width, quint32 height)
{
    // Builds one PNG chunk: a four-byte big-endian length, the type, the data and the CRC. The
    // length counts the data alone, while the CRC covers type and data.
    auto chunk = [](const QByteArray &type, const QByteArray &data) {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        s << quint32(data.size());
        out += type + data;
        const QByteArray body = type + data;
        const quint32 crc = quint32(::crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
        // Append places the CRC behind the data. A stream opened with WriteOnly would start at
        // position 0 and write over the length.
        QDataStream t(&out, QIODevice::Append);
        t << crc;
        return out;
    };
    QByteArray ihdr;
    QDataStream s(&ihdr, QIODevice::WriteOnly);
    // The 13 bytes of IHDR: width, height, 8 bits per channel, colour type 2 (RGB), then
    // compression, filter and interlace, each 0. QDataStream writes big-endian by default, which
    // is the order PNG wants.
    s << width << height << quint8(8) << quint8(2) << quint8(0) << quint8(0) << quint8(0);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray(64, 'x'))
        + chunk("IEND", QByteArray());
}

// A photograph message of the program (the teacher's tablet speaks on the same topic).
bool isAction(const FakeTablet::Message &m, const char *action)
{
    // A key that is missing reads as an empty string, so a message without these fields simply
    // does not match.
    const QJsonObject o = m.json();
    return o.value(QStringLiteral("source")).toString() == QLatin1String("pc")
        && o.value(QStringLiteral("type")).toString() == QLatin1String("photograph")
        && o.value(QStringLiteral("action")).toString() == QLatin1String(action);
}

} // namespace

// The broker, the lesson and the tablets are set up once and shared by the tests, while the window
// under test is new for each of them. The students' tablets announce photos over MQTT, the session
// fetches them from the photo server, and the listener records what the program publishes.
class TstPhotoSession : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase() first and cleanupTestCase() last. init() and cleanup() run
    // around each test, and around each row of a test that has a table.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // The tests run in the order they are declared here. A slot whose name ends in _data fills the
    // table for the test of the same name.
    void activityAndMessages();
    void activityAnswers_data();
    void activityAnswers();
    void teacherTabletCommands_data();
    void teacherTabletCommands();
    void photosArrive();
    void failedDownloads_data();
    void failedDownloads();
    void photoOverTheBound();
    void hostileSenders_data();
    void hostileSenders();
    void twoUrlsOneName();
    void ends_data();
    void ends();
    void closeButtonAsks();
    void deletedMidDownload();

private:
    // Two topics are in play: start, stop and end travel on this one, while the tablets announce
    // their photos on the shorter one below.
    QString photoTopic() const { return QStringLiteral("/edu/scr/cmd/photograph/") + kTeacher; }
    QString tabletTopic() const { return QStringLiteral("/edu/scr/cmd/") + kTeacher; }
    QList<FakeTablet::Message> photoMessages(const char *action) const;
    bool startCollection(QString *why);
    void announce(FakeTablet &tablet, const QString &url);
    // Rows in the list, one for each student who sent something and not one for each photo: the
    // seven photos in photosArrive() make four rows.
    int tiles() const { return session->listWidget()->model()->rowCount(); }
    QStringList filesInFolder() const;

    // Declared before the tablets and therefore destroyed after them, since members go in reverse
    // order. Keep it ahead of whatever connects to its broker.
    LessonRig rig;
    FakeHttpServer photos;
    QTemporaryDir loginDir;
    std::vector<std::unique_ptr<FakeTablet>> students; // s1..s3 online
    std::unique_ptr<FakeTablet> offline;               // sends photos, never joined
    std::unique_ptr<FakeTablet> teacherPad;            // the teacher's own tablet
    // Subscribed to the whole command tree, so it sees what the program publishes as well as what
    // the tablets send. init() empties it.
    std::unique_ptr<FakeTablet> listener;
    // Owned by the test: created in init(), deleted in cleanup(). deletedMidDownload() replaces it
    // halfway, so do not keep a copy of the pointer across that.
    KvPhotoTimeWidget *session = nullptr;
    // Answers the dialogs that would otherwise block the test, and keeps in seen the ones that
    // came up.
    ModalAnswerer *answerer = nullptr;
    // Filled by the handler set in initTestCase(), so a test can count the tips.
    QStringList tips;
};

// The order matters: paths, handlers and the timeout come first, then the servers and their
// routes, then the lesson that uses those routes, and last the tablets that join it.
void TstPhotoSession::initTestCase()
{
    // From here on QStandardPaths returns test locations instead of the user's own folders, so it
    // has to come before anything asks for a path.
    QStandardPaths::setTestModeEnabled(true);
    g_previous = qInstallMessageHandler(keepMessage);
    QVERIFY(loginDir.isValid());
    PublicUtils::setLoginIniPath(loginDir.filePath(QStringLiteral("login.ini")));
    PublicUtils::setFloatTipsHandler([this](const QString &text, int, QWidget *) { tips << text; });
    // Short, so that the rows with a silent server fail after 1.5 seconds, well inside the 10 and
    // 15 second waits. It must stay above the 600 ms for which deletedMidDownload() holds its
    // answers.
    KvNetworkManager::instance()->setTransferTimeout(1500);
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    QVERIFY(photos.listen(rig.address));
    // Four students belong to the class, but only the first three join below. The fourth is there
    // to send a photo without being online.
    rig.routeClasses({{QStringLiteral("1"), QStringLiteral("七年级一班"), 4,
                       {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3"), QStringLiteral("s4")}}});
    rig.routeClassroom(rig.classroom, kLesson, QStringLiteral("127.0.0.1"));
    rig.setTeacher(kTeacher, QStringLiteral("photo"));
    QVERIFY2(rig.beginLesson({QStringLiteral("1")}, 2, &why), qPrintable(why));
    listener = rig.tablet(QStringLiteral("listener"));
    QVERIFY(listener && listener->subscribe(QStringLiteral("/edu/scr/cmd/#"), 2));
    const QStringList names{QStringLiteral("王芳"), QStringLiteral("李雷"), QStringLiteral("欧阳小明同学")};
    for (int n = 1; n <= 3; ++n) {
        auto t = rig.tablet(QStringLiteral("s%1").arg(n), names[n - 1]);
        QVERIFY(t);
        // Joining is a status message sent by the tablet itself; connecting to the broker is not
        // enough to count as online.
        QVERIFY(t->publishEnvelope(QStringLiteral("/edu/scr/status/1/s%1").arg(n), QStringLiteral("status"),
                                   QStringLiteral("join"), {{"classid", "1"}}, 1));
        students.push_back(std::move(t));
    }
    // The tests compare counts such as "0/3", so none may start before the program has taken in
    // the three joins.
    QVERIFY(TestSupport::waitUntil([] { return UserSession::instance()->onlineStudents().size() == 3; }, 10000));
    // A member of the class whose tablet connects but sends no join, so it stays out of the online
    // list.
    offline = rig.tablet(QStringLiteral("s4"), QStringLiteral("韩梅梅"));
    teacherPad = rig.tablet(QStringLiteral("pad-of-teacher"));
    QVERIFY(offline && teacherPad);
    // Six different hues, 0 to 300 degrees in steps of 60, under /p/0.jpg to /p/5.jpg.
    for (int i = 0; i < 6; ++i)
        photos.route("GET", QStringLiteral("/p/%1.jpg").arg(i),
                     FakeHttpServer::Reply::text(jpeg(QColor::fromHsv(i * 60, 200, 220)), "image/jpeg"));
}

void TstPhotoSession::cleanupTestCase()
{
    QString why;
    rig.endLesson(&why);
    students.clear();
}

// Runs before each row too, so message and request counts in a test start from zero.
void TstPhotoSession::init()
{
    session = new KvPhotoTimeWidget;
    answerer = new ModalAnswerer;
    listener->clearMessages();
    rig.classroom.clearLog();
    photos.clearLog();
    tips.clear();
    // Set again each time because activityAnswers() replaces this route with failing answers.
    rig.classroom.route("POST", kNewActy,
                        FakeHttpServer::Reply::json("{\"code\":200,\"data\":{\"acty_guid\":\"act-1\",\"url\":\"x\"}}"));
}

// Removing the folder keeps one test's photos from being found by the next, whichever way the test
// before it ended.
void TstPhotoSession::cleanup()
{
    delete answerer;
    delete session;
    session = nullptr;
    QDir(PhotoStore::photoFolder()).removeRecursively();
}

// The messages with this action since the listener was last cleared, in the order the listener
// keeps them. The teacher's own commands on the same topic are left out by isAction().
QList<FakeTablet::Message> TstPhotoSession::photoMessages(const char *action) const
{
    QList<FakeTablet::Message> found;
    for (const FakeTablet::Message &m : listener->messagesOn(photoTopic())) {
        if (isAction(m, action))
            found << m;
    }
    return found;
}

// Returns false with a reason instead of using QVERIFY, which would leave just this helper and let
// the calling test run on.
bool TstPhotoSession::startCollection(QString *why)
{
    QSignalSpy status(session, &KvPhotoTimeWidget::photoUploadStatus);
    session->startUpload();
    // wait() succeeds only on a signal emitted while it waits, so status 1 has to come after
    // startUpload() has returned.
    if (!status.wait(5000) || status.last().first().toInt() != 1) {
        *why = QStringLiteral("no status 1");
        return false;
    }
    // Waiting for the message as well means that the activity has been created and announced by
    // the time the test goes on.
    if (!listener->waitForMessage([](const FakeTablet::Message &m) { return isAction(m, "start"); })) {
        *why = QStringLiteral("no start");
        return false;
    }
    return true;
}

// The photo is credited to whichever student the tablet stands for. A failed QVERIFY here returns
// from announce() alone: the test is marked as failed but carries on.
void TstPhotoSession::announce(FakeTablet &tablet, const QString &url)
{
    QVERIFY(tablet.publishEnvelope(tabletTopic(), QStringLiteral("photograph"), QStringLiteral("send"),
                                   {{"url", url}}, 1));
}

QStringList TstPhotoSession::filesInFolder() const
{
    QStringList files;
    // Hidden files and subfolders are included, so the remains of a broken download would show up
    // too. A folder that does not exist gives an empty list.
    QDirIterator it(PhotoStore::photoFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

void TstPhotoSession::activityAndMessages()
{
    QString why;
    QVERIFY2(startCollection(&why), qPrintable(why));
    const QList<FakeHttpServer::Request> posts = rig.classroom.requestsTo(kNewActy);
    QCOMPARE(posts.size(), 1);
    const FakeHttpServer::Request &post = posts.first();
    QCOMPARE(post.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(post.formValue(QStringLiteral("uid")), kTeacher);
    QCOMPARE(post.formValue(QStringLiteral("courseguid")), kLesson);
    QCOMPARE(post.formValue(QStringLiteral("actyname")), QStringLiteral("拍照上传"));
    QCOMPARE(post.formValue(QStringLiteral("studentids")), QStringLiteral("[]"));
    QCOMPARE(post.formValue(QStringLiteral("files")), QStringLiteral("[]"));
    // Percent-encoded value by value: the brackets do not stand as they are.
    QVERIFY(post.body.contains("studentids=%5B%5D"));

    QVERIFY(session->isVisible());
    QVERIFY(session->isClockRunning());
    // Students who have sent a photo over students online.
    QCOMPARE(session->countText(), QStringLiteral("0/3"));
    const FakeTablet::Message start = photoMessages("start").first();
    QCOMPARE(start.qos, 2);
    const QJsonObject data = dataOf(start);
    QCOMPARE(data.value(QStringLiteral("classroomid")).toString(), kLesson);
    QCOMPARE(data.value(QStringLiteral("actyguid")).toString(), QStringLiteral("act-1"));
    QCOMPARE(start.json().value(QStringLiteral("source")).toString(), QStringLiteral("pc"));
    // Retained: a tablet that joins later still gets it.
    auto late = rig.tablet(QStringLiteral("late"));
    QVERIFY(late && late->subscribe(photoTopic(), 2));
    FakeTablet::Message kept;
    QVERIFY(late->waitForTopic(photoTopic(), 5000, &kept));
    // This tablet subscribed after the start was published, so what it gets is the copy the broker
    // kept, marked by the retain flag.
    QVERIFY(kept.retain);
    QVERIFY(isAction(kept, "start"));

    session->stopPhotoUpload();
    QVERIFY(listener->waitForMessage([](const FakeTablet::Message &m) { return isAction(m, "stop"); }));
    QVERIFY(!session->isClockRunning());
    // stop, and end further down, must carry the same lesson and activity as start, so that a
    // tablet can tell which collection is meant.
    QCOMPARE(dataOf(photoMessages("stop").first()), data);

    // Created after the stop, so the single status expected below belongs to the closing.
    QSignalSpy status(session, &KvPhotoTimeWidget::photoUploadStatus);
    session->close();
    QVERIFY(listener->waitForMessage([](const FakeTablet::Message &m) { return isAction(m, "end"); }));
    QCOMPARE(dataOf(photoMessages("end").first()), data);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toInt(), 0);
}

// answer false means the service never replies; starts says whether the collection is expected to
// go ahead.
void TstPhotoSession::activityAnswers_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("starts");
    QTest::newRow("success") << 200 << QByteArray("{\"code\":200,\"data\":{\"acty_guid\":\"act-1\"}}") << true << true;
    // The body is that of a success, so the HTTP status alone has to make this row fail. The next
    // row turns it round: HTTP 200 and a good acty_guid, but a bad code inside.
    QTest::newRow("HTTP 500") << 500 << QByteArray("{\"code\":200,\"data\":{\"acty_guid\":\"act-1\"}}") << true << false;
    QTest::newRow("code 500") << 200 << QByteArray("{\"code\":500,\"data\":{\"acty_guid\":\"act-1\"}}") << true << false;
    QTest::newRow("no acty_guid") << 200 << QByteArray("{\"code\":200,\"data\":{}}") << true << false;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << true << false;
    QTest::newRow("no answer") << 200 << QByteArray() << false << false;
}

void TstPhotoSession::activityAnswers()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(bool, answer);
    QFETCH(bool, starts);
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::json(body, httpStatus);
    reply.neverAnswer = !answer;
    rig.classroom.route("POST", kNewActy, reply);
    // Through the teacher's tablet, which shows the window before the answer.
    QSignalSpy status(session, &KvPhotoTimeWidget::photoUploadStatus);
    QVERIFY(teacherPad->publishEnvelope(photoTopic(), QStringLiteral("photograph"), QStringLiteral("start"),
                                        {{"classroomid", kLesson}}, 2));
    // Status 1 comes at once with the window. If the service then refuses, a 0 follows, so the
    // failing rows expect two signals and the good one expects a single signal.
    QTRY_VERIFY(!status.isEmpty());
    QCOMPARE(status.first().first().toInt(), 1);
    QVERIFY(session->isVisible());
    if (starts) {
        QVERIFY(listener->waitForMessage([](const FakeTablet::Message &m) { return isAction(m, "start"); }));
        QVERIFY(tips.isEmpty());
        QCOMPARE(status.count(), 1);
    } else {
        // Long enough for the row without an answer, which ends only when the 1500 ms transfer
        // timeout has run out.
        QVERIFY(TestSupport::waitUntil([&] { return status.count() == 2; }, 10000));
        QCOMPARE(status.last().first().toInt(), 0);
        QVERIFY(!session->isVisible());
        QCOMPARE(tips.size(), 1);
        // Without an activity the tablets must not be told to start.
        QVERIFY(photoMessages("start").isEmpty());
    }
    rig.classroom.route("POST", kNewActy,
                        FakeHttpServer::Reply::json("{\"code\":200,\"data\":{\"acty_guid\":\"act-1\"}}"));
}

// An empty text in logged means that the log is not checked for that row.
void TstPhotoSession::teacherTabletCommands_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("acts");
    QTest::addColumn<QString>("logged");
    // Built by hand rather than with publishEnvelope(), because the rows need to choose the
    // source, and one of them sends bytes that are no envelope at all.
    const auto envelope = [](const char *source, const QString &lesson) {
        return QJsonDocument(QJsonObject{{"id", "1"},
                                         {"platform", "android"},
                                         {"source", source},
                                         {"type", "photograph"},
                                         {"action", "start"},
                                         {"sender", QJsonObject{{"uuid", "pad-of-teacher"}}},
                                         {"data", QJsonObject{{"classroomid", lesson}}}})
            .toJson(QJsonDocument::Compact);
    };
    QTest::newRow("start of this lesson") << envelope("pad", kLesson) << true << QString();
    QTest::newRow("another lesson") << envelope("pad", QStringLiteral("guid-other")) << false
                                    << QStringLiteral("another lesson");
    // The program hears its own messages, as it publishes on the topic it listens to. Acting on
    // them would make its own start trigger another one.
    QTest::newRow("our own, source pc") << envelope("pc", kLesson) << false << QString();
    QTest::newRow("not JSON") << QByteArray("start please") << false << QStringLiteral("JSON格式错误 json = ");
}

void TstPhotoSession::teacherTabletCommands()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, acts);
    QFETCH(QString, logged);
    QSignalSpy status(session, &KvPhotoTimeWidget::photoUploadStatus);
    // Three of the rows expect nothing to happen, which proves something only once the message is
    // known to have reached the program.
    QSignalSpy received(MqttSession::instance(), &MqttSession::receiveMsg);
    g_log.clear();
    QVERIFY(teacherPad->publish(photoTopic(), payload, 1));
    // Looks for this very payload, since other messages may arrive in the meantime.
    QVERIFY(TestSupport::waitUntil([&] {
        for (const QList<QVariant> &args : received)
            if (args.at(1).toString().toUtf8() == payload)
                return true;
        return false;
    }));
    // Gives handlers that were queued behind the signal their turn before the result is judged.
    QCoreApplication::processEvents();
    QCOMPARE(status.count(), acts ? 1 : 0);
    QCOMPARE(session->isVisible(), acts);
    // The request goes out asynchronously, so the acting row waits for it, while the others can
    // check at once that none was made.
    if (acts)
        QVERIFY(rig.classroom.waitForRequests(1));
    else
        QCOMPARE(rig.classroom.requestsTo(kNewActy).size(), 0);
    if (!logged.isEmpty())
        QVERIFY2(g_log.join(QLatin1Char('\n')).contains(logged), qPrintable(g_log.join(QLatin1Char('\n'))));
}

// Covers the way from announcement to list: several photos from one student share a row, and a
// sender who is not online is still accepted.
void TstPhotoSession::photosArrive()
{
    QString why;
    QVERIFY2(startCollection(&why), qPrintable(why));
    // s1 one photo, s2 two, s3 three; the offline s4 one.
    announce(*students[0], photos.url(QStringLiteral("/p/0.jpg")));
    announce(*students[1], photos.url(QStringLiteral("/p/1.jpg")));
    announce(*students[1], photos.url(QStringLiteral("/p/2.jpg")));
    for (int i = 3; i < 6; ++i)
        announce(*students[2], photos.url(QStringLiteral("/p/%1.jpg").arg(i)));
    announce(*offline, photos.url(QStringLiteral("/p/0.jpg")));
    // 1 + 2 + 3 + 1 photos. The sum is polled because the downloads finish in no fixed order.
    QVERIFY(TestSupport::waitUntil([&] {
        int n = 0;
        for (const QStringList &l : session->photos())
            n += l.size();
        return n == 7;
    }, 15000));
    KvPicListModel *model = session->listWidget()->model();
    QCOMPARE(model->rowCount(), 4);
    const struct { const char *uuid; int count; QString name; } expected[] = {
        {"s1", 1, QStringLiteral("王芳")},
        {"s2", 2, QStringLiteral("李雷")},
        {"s3", 3, QStringLiteral("欧阳小明同学")},
        {"s4", 1, QString()}, // not online: no name
    };
    for (const auto &e : expected) {
        const PhotoInfo info = model->photo(model->rowOfUuid(QString::fromLatin1(e.uuid)));
        QCOMPARE(info.count, e.count);
        QCOMPARE(info.name, e.name);
        // The source is 640 x 480, a ratio of 1.33, and the tile 458 x 332, a ratio of 1.38. The
        // thumbnail must have exactly the tile's size, which plain scaling with kept proportions
        // would not give.
        const QImage thumb(info.thumbnailPath());
        QCOMPARE(thumb.size(), QSize(458, 332));
        QVERIFY(PhotoStore::isInside(info.path, PhotoStore::photoFolder()));
    }
    // The first number can exceed the second: s4 counts as a sender but not among the three
    // online.
    QCOMPARE(session->countText(), QStringLiteral("4/3"));
    QCOMPARE(session->listWidget()->countText(), QStringLiteral("4/3"));
    // The photos of a student, in arrival order, each its own file.
    const QStringList s3 = session->photos().value(QStringLiteral("s3"));
    QCOMPARE(s3.size(), 3);
    QCOMPARE(QSet<QString>(s3.begin(), s3.end()).size(), 3);
    // The denominator follows the online count.
    emit UserSession::instance()->userCount(5);
    // Only the second number changes, as nobody new has sent a photo.
    QCOMPARE(session->countText(), QStringLiteral("4/5"));
    // Back to the true number of students online.
    emit UserSession::instance()->userCount(3);
    QCOMPARE(session->listWidget()->countText(), QStringLiteral("4/3"));
}

// cutAfter is the number of bytes sent before the connection breaks, with -1 for the whole body;
// silent means that no reply comes.
void TstPhotoSession::failedDownloads_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("cutAfter");
    QTest::addColumn<bool>("silent");
    QTest::newRow("404") << 404 << qint64(-1) << false;
    QTest::newRow("cut halfway") << 200 << qint64(2000) << false;
    QTest::newRow("silent server") << 200 << qint64(-1) << true;
}

// The collection is not started here, nor in the other tests that call announce() directly: photos
// are taken in as soon as the session exists.
void TstPhotoSession::failedDownloads()
{
    QFETCH(int, status);
    QFETCH(qint64, cutAfter);
    QFETCH(bool, silent);
    // Large enough for the body to run well past 2000 bytes, so that the cut falls inside the
    // picture.
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::text(jpeg(Qt::red, QSize(1600, 1200)), "image/jpeg", status);
    reply.cutAfter = cutAfter;
    reply.neverAnswer = silent;
    photos.route("GET", QStringLiteral("/bad.jpg"), reply);
    announce(*students[0], photos.url(QStringLiteral("/bad.jpg")));
    announce(*students[1], photos.url(QStringLiteral("/p/1.jpg")));
    QVERIFY(TestSupport::waitUntil([&] { return tiles() == 1; }, 15000));
    // Wait for both downloads to be over: the good photo may be listed while the bad one is still
    // running, and then its absence would prove nothing.
    QVERIFY(TestSupport::waitUntil([&] { return session->pendingDownloads() == 0; }, 15000));
    QCOMPARE(session->photos().keys(), QStringList{QStringLiteral("s2")});
    // Each student has a subfolder named after the uuid, so a path with /s1/ in it would be left
    // over from the failed download.
    for (const QString &f : filesInFolder())
        QVERIFY2(!f.contains(QStringLiteral("/s1/")), qPrintable(f));
}

void TstPhotoSession::photoOverTheBound()
{
    // Any tablet names the address: a photo larger than the setting is cut
    // off, logged and not listed, and the next one still arrives.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("KvConfig.ini"));
    {
        QSettings s(config, QSettings::IniFormat);
        s.setValue(QStringLiteral("Download/photoMaxMB"), 1);
    }
    DownloadLimits::load(config);
    QByteArray big = jpeg(Qt::blue);
    // Bytes after the end of a JPEG do not stop it from being read, so size is the one reason to
    // refuse this file. It comes to 3,145,728 bytes plus the picture, which the pattern 31 and
    // five digits matches below.
    big.append(QByteArray(3 * 1024 * 1024, 'x'));
    photos.route("GET", QStringLiteral("/big.jpg"), FakeHttpServer::Reply::text(big, "image/jpeg"));
    g_log.clear();
    announce(*students[0], photos.url(QStringLiteral("/big.jpg")));
    announce(*students[1], photos.url(QStringLiteral("/p/1.jpg")));
    QVERIFY(TestSupport::waitUntil([&] { return tiles() == 1; }, 15000));
    QVERIFY(TestSupport::waitUntil([&] { return session->pendingDownloads() == 0; }, 15000));
    // The limit applies to the whole process, so the 1 MB setting is replaced before the checks,
    // any of which may leave the test early.
    DownloadLimits::load(dir.filePath(QStringLiteral("none.ini")));
    QCOMPARE(session->photos().keys(), QStringList{QStringLiteral("s2")});
    for (const QString &f : filesInFolder())
        QVERIFY2(!f.contains(QStringLiteral("/s1/")), qPrintable(f));
    QVERIFY2(!g_log.filter(QRegularExpression(QStringLiteral("^download cut: .*/big.jpg announces 31\\d{5} bytes, more than 1048576"))).isEmpty(),
             qPrintable(g_log.join(QLatin1Char('\n'))));
}

// fetched says whether a request may reach the photo server, listed whether a photo is expected
// under that uuid.
void TstPhotoSession::hostileSenders_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("path"); // on the photo server; a scheme of its own stands alone
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<bool>("listed");
    // Odd uuids are not refused: the photo is listed under the uuid exactly as sent, while its
    // file has to stay inside the photo folder.
    QTest::newRow("uuid ../x") << "../x" << "/p/0.jpg" << true << true;
    QTest::newRow("uuid ..") << ".." << "/p/0.jpg" << true << true;
    QTest::newRow("empty uuid") << "" << "/p/0.jpg" << true << true;
    QTest::newRow("uuid a/b") << "a/b" << "/p/0.jpg" << true << true;
    QTest::newRow("URL ending /..") << "s1" << "/p/.." << true << false;
    QTest::newRow("URL x/../../y") << "s1" << "/x/../../y" << true << false;
    // Addresses with a scheme other than the server's must not be opened at all, so no request is
    // counted for this row and the two after it.
    QTest::newRow("file:") << "s1" << "file:///etc/passwd" << false << false;
    QTest::newRow("qrc:") << "s1" << "qrc:/KvPhotoUpload/res/image/img_bg.png" << false << false;
    QTest::newRow("data:") << "s1" << "data:image/png;base64,iVBORw0KGgo=" << false << false;
    // At four bytes per pixel this would need 6.4 GB once decoded. The photo is still listed, and
    // the session has to go on working.
    QTest::newRow("PNG claiming 40,000 x 40,000 px") << "s1" << "/huge.png" << true << true;
}

void TstPhotoSession::hostileSenders()
{
    QFETCH(QString, uuid);
    QFETCH(QString, path);
    QFETCH(bool, fetched);
    QFETCH(bool, listed);
    photos.route("GET", QStringLiteral("/huge.png"),
                 FakeHttpServer::Reply::text(claimingPng(40000, 40000), "image/png"));
    const QString folder = PhotoStore::photoFolder();
    QVERIFY(QDir().mkpath(folder));
    // A neighbour of the photo folder, which must survive when the folder is removed.
    const QString canary = QFileInfo(folder).absolutePath() + QStringLiteral("/canary");
    QFile c(canary);
    QVERIFY(c.open(QIODevice::WriteOnly));
    c.write("alive");
    c.close();
    // This is where the uuid ../x would lead if it were joined to the folder as it stands.
    QFile x(QFileInfo(folder).absolutePath() + QStringLiteral("/x"));
    QVERIFY(x.open(QIODevice::WriteOnly));
    x.write("x");
    x.close();

    auto tablet = rig.tablet(uuid.isEmpty() ? QStringLiteral("nobody") : QStringLiteral("hostile"));
    QVERIFY(tablet);
    // Sets the uuid and name that the messages carry as their sender, independent of the name the
    // tablet connected with. The markup in the name goes along as a further trap.
    tablet->setStudent(uuid, QStringLiteral("<b>坏</b>"));
    const QString url = path.startsWith(QLatin1Char('/')) ? photos.url(path) : path;
    announce(*tablet, url);
    // A good photo after it shows that the session is still at work.
    announce(*students[1], photos.url(QStringLiteral("/p/1.jpg")));
    QVERIFY(TestSupport::waitUntil([&] { return session->photos().contains(QStringLiteral("s2")); }, 15000));
    QVERIFY(TestSupport::waitUntil([&] { return session->pendingDownloads() == 0; }, 15000));
    QCOMPARE(session->photos().contains(uuid), listed);
    const int requests = photos.requestCount();
    // The good photo accounts for one request, the hostile address for a second one if it was
    // fetched.
    QCOMPARE(requests, fetched ? 2 : 1);
    for (const QString &f : filesInFolder())
        QVERIFY2(PhotoStore::isInside(f, folder), qPrintable(f));
    // Closing deletes the whole photo folder, the moment at which a path leading outside would do
    // the most harm.
    session->close();
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QFileInfo::exists(canary));
    QVERIFY(QFileInfo::exists(x.fileName()));
    QFile::remove(canary);
    QFile::remove(x.fileName());
}

// The address and not just the last part of it must decide the file, or the second x.jpg would
// replace the first.
void TstPhotoSession::twoUrlsOneName()
{
    photos.route("GET", QStringLiteral("/a/x.jpg"), FakeHttpServer::Reply::text(jpeg(Qt::red), "image/jpeg"));
    photos.route("GET", QStringLiteral("/b/x.jpg"), FakeHttpServer::Reply::text(jpeg(Qt::blue), "image/jpeg"));
    photos.route("GET", QStringLiteral("/c/x_p.jpg"), FakeHttpServer::Reply::text(jpeg(Qt::green), "image/jpeg"));
    announce(*students[0], photos.url(QStringLiteral("/a/x.jpg")));
    announce(*students[0], photos.url(QStringLiteral("/b/x.jpg")));
    announce(*students[0], photos.url(QStringLiteral("/c/x_p.jpg")));
    QVERIFY(TestSupport::waitUntil([&] { return session->photos().value(QStringLiteral("s1")).size() == 3; }, 15000));
    const QStringList paths = session->photos().value(QStringLiteral("s1"));
    QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 3);
    // Each address its own file with its own content (downloads may finish in any order).
    const struct { const char *path; QColor color; } sent[] = {
        {"/a/x.jpg", Qt::red}, {"/b/x.jpg", Qt::blue}, {"/c/x_p.jpg", Qt::green}};
    for (const auto &one : sent) {
        // Works out the expected path from folder, uuid and address, so the check does not depend
        // on the order of arrival.
        const QString file = PhotoStore::photoPath(PhotoStore::photoFolder(), QStringLiteral("s1"),
                                                   photos.url(QString::fromLatin1(one.path)));
        QVERIFY2(paths.contains(file), one.path);
        const QImage image(file);
        QVERIFY(!image.isNull());
        const QColor got = image.pixelColor(10, 10);
        // The colours sent differ by 255 in two channels, so a tolerance of 40 absorbs the JPEG
        // loss and still tells them apart.
        QVERIFY2(qAbs(got.red() - one.color.red()) < 40 && qAbs(got.blue() - one.color.blue()) < 40
                     && qAbs(got.green() - one.color.green()) < 40,
                 one.path);
        QCOMPARE(QImage(PhotoInfo::thumbnailPath(file)).size(), QSize(458, 332));
    }
    // Sent again: fetched anew and listed a second time.
    announce(*students[0], photos.url(QStringLiteral("/a/x.jpg")));
    QVERIFY(TestSupport::waitUntil([&] { return session->photos().value(QStringLiteral("s1")).size() == 4; }, 15000));
    // The same address gives the same path, so the list now has four entries for three files.
    QCOMPARE(session->photos().value(QStringLiteral("s1")).at(3),
             PhotoStore::photoPath(PhotoStore::photoFolder(), QStringLiteral("s1"), photos.url(QStringLiteral("/a/x.jpg"))));
}

void TstPhotoSession::ends_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the list window, choosing") << "list";
    QTest::newRow("the teacher's tablet") << "tablet";
    QTest::newRow("the timer window's close button") << "button";
}

void TstPhotoSession::ends()
{
    QFETCH(QString, how);
    QString why;
    QVERIFY2(startCollection(&why), qPrintable(why));
    announce(*students[0], photos.url(QStringLiteral("/p/0.jpg")));
    QVERIFY(TestSupport::waitUntil([&] { return tiles() == 1; }, 15000));
    QVERIFY(QFileInfo::exists(PhotoStore::photoFolder()));
    QSignalSpy status(session, &KvPhotoTimeWidget::photoUploadStatus);
    // Agrees to whatever dialog comes up. How many did is checked in each branch: one for the two
    // windows, none for the tablet.
    answerer->setAnswer([](QDialog *d) { d->accept(); });
    if (how == QLatin1String("list")) {
        // This button hands over from the timer window to the list window without ending the
        // collection.
        session->findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
        KvPhotoListWidget *list = session->listWidget();
        QVERIFY(list->isVisible());
        QVERIFY(!session->isVisible());
        list->okButton()->click(); // 结束上传: "stop"
        QVERIFY(listener->waitForMessage([](const FakeTablet::Message &m) { return isAction(m, "stop"); }));
        // Pressing the button above sent only the stop; it is closing the window that asks and
        // then ends the collection.
        list->close();
        QCOMPARE(answerer->seen.size(), 1);
    } else if (how == QLatin1String("tablet")) {
        QVERIFY(teacherPad->publishEnvelope(photoTopic(), QStringLiteral("photograph"), QStringLiteral("end"),
                                            {{"classroomid", kLesson}}, 2));
        QTRY_COMPARE(status.count(), 1);
        QVERIFY(answerer->seen.isEmpty());
    } else {
        session->findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
        QCOMPARE(answerer->seen.size(), 1);
    }
    QVERIFY(listener->waitForMessage([](const FakeTablet::Message &m) { return isAction(m, "end"); }));
    // Let any second "end" arrive before counting.
    listener->clearMessages();
    // A marker on a topic the listener also hears. Its arrival ends the wait, so no fixed pause is
    // needed.
    teacherPad->publish(QStringLiteral("/edu/scr/cmd/flush"), "x", 2);
    QVERIFY(listener->waitForTopic(QStringLiteral("/edu/scr/cmd/flush")));
    QVERIFY(photoMessages("end").isEmpty());
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toInt(), 0);
    QVERIFY(!QFileInfo::exists(PhotoStore::photoFolder()));
    QVERIFY(!session->isVisible());
    QVERIFY(!session->listWidget()->isVisible());
    QCOMPARE(tiles(), 0);
    // Both numbers are reset, although three students are still online.
    QCOMPARE(session->countText(), QStringLiteral("0/0"));
    QCOMPARE(session->timeLabelText(), QStringLiteral("00:00"));
}

// Refusing the question must leave the collection as it was: window open, clock running, no end
// sent.
void TstPhotoSession::closeButtonAsks()
{
    QString why;
    QVERIFY2(startCollection(&why), qPrintable(why));
    answerer->setAnswer([](QDialog *d) { d->reject(); });
    session->findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
    QCOMPARE(answerer->seen, QStringList{QStringLiteral("AskDlg")});
    QVERIFY(session->isVisible());
    QVERIFY(session->isClockRunning());
    QVERIFY(photoMessages("end").isEmpty());
}

void TstPhotoSession::deletedMidDownload()
{
    // The server holds ten downloads; the session goes (tool 3 off, the
    // lesson's end) before they are released.
    for (int i = 0; i < 10; ++i) {
        FakeHttpServer::Reply held = FakeHttpServer::Reply::text(jpeg(Qt::yellow), "image/jpeg");
        // Long enough for the ten downloads to be pending together, yet shorter than the transfer
        // timeout, so they would have succeeded.
        held.delayMs = 600;
        photos.route("GET", QStringLiteral("/held/%1.jpg").arg(i), held);
        announce(*students[i % 3], photos.url(QStringLiteral("/held/%1.jpg").arg(i)));
    }
    QVERIFY(TestSupport::waitUntil([&] { return session->pendingDownloads() == 10; }));
    // One request at the server is enough. Qt opens a limited number of connections to a host at a
    // time, so the rest may still be queued in the program.
    QVERIFY(photos.waitForRequests(1));
    // Deleted with downloads open: their late answers must neither touch the old object nor turn
    // up in the new one.
    delete session;
    session = new KvPhotoTimeWidget;
    announce(*students[0], photos.url(QStringLiteral("/p/0.jpg")));
    QVERIFY(TestSupport::waitUntil([&] { return tiles() == 1; }, 15000));
    // Had the held photos reached the new session, s2 and s3 would be listed here and s1 would
    // have more than one.
    QCOMPARE(session->photos().size(), 1);
    QCOMPARE(session->photos().value(QStringLiteral("s1")).size(), 1);
}

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstPhotoSession)
#include "tst_photosession.moc"
