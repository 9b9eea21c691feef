// The pieces under the windows of subjective answers, against a loopback HTTP
// server: the answers request and reply, where answer pictures are stored and
// how their downloads end, and the answer item (heights, thumbnails, clicks
// and evaluations).
#include "FakeHttpServer.h"
#include "WidgetGrab.h"
#include "LogRecorder.h"
#include "HttpSession.h"
#include "KvNetworkManager.h"
#include "QuestionSubjectPicListDelegate.h"
#include "QuestionSubjectivaItem.h"
#include "SubjectPicInfo.h"
#include "SubjectiveAnswers.h"
#include "TestSupport.h"
#include "Toast.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMouseEvent>
#include <QMutex>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextEdit>
#include <QtTest>

namespace {

// The default of 120 by 80 differs from the 864 by 540 that pictures() expects of the display
// copy, so that check can only pass if the copy was rescaled.
QByteArray png(const QColor &colour, const QSize &size = QSize(120, 80))
{
    return WidgetGrab::pngBytes(size, colour);
}

FakeHttpServer::Reply pngReply(const QColor &colour)
{
    return FakeHttpServer::Reply::text(png(colour), "image/png");
}

// Stands in for a window: records what the download end hands over.
class Receiver : public QObject
{
    Q_OBJECT
public:
    struct Call {
        int qid;
        QString uuid;
        QString path;
    };
    QList<Call> calls;
public slots:
    // Appends without filtering, so a second delivery for one download shows up in calls.size()
    // instead of overwriting the first.
    void downloadFinishedAddImage(int qid, QString uuid, QString path) { calls.append({qid, uuid, path}); }
};

// Paths come back relative to dir. A folder that does not exist gives an empty list, which is what
// the refused rows of pictures() compare with after init() has removed the root.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    // QDirIterator promises no order, while callers compare the whole list with a fixed one.
    out.sort();
    return out;
}

// Delivers the event synchronously, so the effect can be checked on the next line. The position is
// in w's own coordinates, hence callers pass the list's viewport along with points taken from
// visualRect().
void sendMouse(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    // The button argument is the one that caused the event, so a move carries none and a release
    // still names the left one. The buttons argument is the state after the event: left during
    // press and move, none on release.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

// The server and the picture folder are shared by all tests, and init() resets the files, the
// request log and the recorded messages before each test function and each data row. Routes stay
// registered between tests, so a test that needs a certain reply on a path sets it itself.
class TestSubjectiveItem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void requestBody();
    void replyJudged_data();
    void replyJudged();
    void askedAgainWithoutAnswer_data();
    void askedAgainWithoutAnswer();

    void pictures_data();
    void pictures();
    void failedDownloads_data();
    void failedDownloads();
    void windowGoneBeforeTheEnd();
    void folderRemovedWhileDownloading();

    void heights_data();
    void heights();
    void thumbnailFromDisplayCopy();
    void dragOpensNothingClickPreviews();
    void evaluation_data();
    void evaluation();
    void answerIsPlainText();

private:

    FakeHttpServer m_server;
    QString m_root;
};

void TestSubjectiveItem::initTestCase()
{
    // Test mode affects only locations looked up after it is set, so it precedes the call to
    // folder(). The order matters because init() deletes m_root recursively.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_server.listen(TestSupport::uniqueLoopbackAddress(), 9000));
    // Set once the server is listening, so that requests built on the session's base URL reach
    // this server.
    HttpSession::instance()->setBaseUrl(m_server.url());
    m_root = SubjectiveAnswers::folder();
    // A download that fails or outlives its window makes no call on the receiver, so several tests
    // wait for a log message as the sign that it ended.
    LogRecorder::install();
    m_server.route("GET", QStringLiteral("/pic/red.png"), pngReply(Qt::red));
    m_server.route("GET", QStringLiteral("/pic/green.png"), pngReply(Qt::green));
}

// Tests count requests and messages from zero and compare the complete list of files, so anything
// left by an earlier row would fail the next one.
void TestSubjectiveItem::init()
{
    QDir(m_root).removeRecursively();
    m_server.clearLog();
    LogRecorder::clear();
}

// The id holds a space and an ampersand because a raw ampersand would end the value and begin
// another field. The decoded values show that the server reads back what was passed, and the raw
// body shows how it was encoded.
void TestSubjectiveItem::requestBody()
{
    m_server.route("POST", SubjectiveAnswers::kAnswersPath, FakeHttpServer::Reply::json("{\"code\":200,\"data\":[]}"));
    bool answered = false;
    SubjectiveAnswers::request(QStringLiteral("act 1&x"), QStringLiteral("stu-1"),
                               [&answered](const HttpResult &) { answered = true; });
    QTRY_VERIFY(answered);
    const FakeHttpServer::Request req = m_server.requestsTo(SubjectiveAnswers::kAnswersPath).value(0);
    QCOMPARE(req.formValue(QStringLiteral("actyguid")), QStringLiteral("act 1&x"));
    QCOMPARE(req.formValue(QStringLiteral("studentids")), QStringLiteral("[\"stu-1\"]"));
    // One value: the array's brackets, quotes and separators are encoded.
    QVERIFY(req.body.startsWith("actyguid=act%201%26x&studentids=%5B%22stu-1%22%5D"));
}

void TestSubjectiveItem::askedAgainWithoutAnswer_data()
{
    QTest::addColumn<int>("unanswered"); // first requests left without a word
    QTest::addColumn<int>("status");     // of the answer that comes
    QTest::addColumn<int>("finalStatus");
    QTest::addColumn<int>("minAsked");
    QTest::addColumn<int>("maxAsked");
    QTest::newRow("answered at once") << 0 << 200 << 200 << 1 << 3;
    QTest::newRow("answered on the second try") << 1 << 200 << 200 << 2 << 3;
    QTest::newRow("answered on the third try") << 2 << 200 << 200 << 3 << 3;
    // 99 is more than the tries made, so the 200 in the status column is not sent and the caller
    // ends with status 0.
    QTest::newRow("never answered: three tries") << 99 << 200 << 0 << 3 << 3;
    // Only silence leads to another try. A reply with an error status is handed to the caller
    // after exactly one request.
    QTest::newRow("a server error is an answer") << 0 << 500 << 500 << 1 << 1;
}

// A request that times out is asked again, a bounded number of times: one
// lost reply must not leave a window of answers empty for good.
void TestSubjectiveItem::askedAgainWithoutAnswer()
{
    QFETCH(int, unanswered);
    QFETCH(int, status);
    QFETCH(int, finalStatus);
    QFETCH(int, minAsked);
    QFETCH(int, maxAsked);
    KvNetworkManager *net = KvNetworkManager::instance();
    const int timeout = net->transferTimeout();
    net->setTransferTimeout(10000); // how long a try waits for a word, not what is judged
    // The manager is a singleton used by the other tests too, and a failing QCOMPARE or QVERIFY
    // returns from the function early, so the old timeout is put back by a guard and not by a last
    // line.
    const auto restore = qScopeGuard([net, timeout] { net->setTransferTimeout(timeout); });
    int left = unanswered;
    m_server.route("POST", SubjectiveAnswers::kAnswersPath, [&left, status](const FakeHttpServer::Request &) {
        FakeHttpServer::Reply reply = FakeHttpServer::Reply::json(
            R"({"code":200,"data":[{"uid":"stu-1","queslist":[{"q_id":1,"q_name":"Q1","ans_text":"t"}]}]})", status);
        // The post-decrement counts the silent requests. With unanswered = 2 the test sees 2 and
        // 1, both left without a reply, then 0, so the third request is answered; later values are
        // negative and answered as well.
        reply.neverAnswer = left-- > 0;
        return reply;
    });
    QList<HttpResult> results;
    // The 7 is user data that must come back in the result, also when the request was repeated or
    // ended without a reply.
    SubjectiveAnswers::request(QStringLiteral("act-1"), QStringLiteral("stu-1"),
                               [&results](const HttpResult &r) { results.append(r); }, 7);
    // Three tries of 10 s each wait about 30 s, so 90 s is reached only if the callback is lost.
    QVERIFY2(TestSupport::waitUntil([&] { return !results.isEmpty(); }, 90000),
             "hang guard: no reply after 90 s");
    // One more pass of the event loop lets a callback that is already queued arrive, so that the
    // size check below can catch a double report.
    QTest::qWait(0);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.at(0).httpStatus, finalStatus);
    QCOMPARE(results.at(0).userData.toInt(), 7);
    QList<SubjectiveAnswers::Answer> answers;
    // The body is a valid answer list in the 500 row too, so refusing it there rests on the
    // status. A refused reply must also leave the list empty.
    QCOMPARE(SubjectiveAnswers::readReply(results.at(0), &answers), finalStatus == 200);
    QCOMPARE(answers.size(), finalStatus == 200 ? 1 : 0);
    // A try that a loaded machine times out is asked again too: at most three.
    const int asked = m_server.requestsTo(SubjectiveAnswers::kAnswersPath).size();
    QVERIFY2(asked >= minAsked && asked <= maxAsked, qPrintable(QString::number(asked)));
    // One message for each repeat and none for the first request: three requests give two
    // messages.
    QCOMPARE(LogRecorder::count(QStringLiteral("got no answer, asking again")), asked - 1);
    for (const FakeHttpServer::Request &req : m_server.requestsTo(SubjectiveAnswers::kAnswersPath))
        QCOMPARE(req.formValue(QStringLiteral("studentids")), QStringLiteral("[\"stu-1\"]"));
}

void TestSubjectiveItem::replyJudged_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Number of answers read, or -1 where readReply() must refuse the reply.
    QTest::addColumn<int>("answers");
    // The second question has neither an evaluation nor files, which lets the test check the
    // defaults: evaluation 0 and no pictures.
    const QByteArray good = R"({"code":200,"data":[{"uid":"s1","queslist":[
        {"q_id":7,"q_name":"Q7","ans_text":"t7","ans_evaluate":2,"files":[{"filepath":"http://h/a.png","file_name":"a.png"}]},
        {"q_id":8,"q_name":"Q8","ans_text":"t8"}]}]})";
    QTest::newRow("answers in order") << SubjectiveAnswers::kAnswersPath << 200 << good << 2;
    // This row and the one for the other path reuse the good body, so only the status or the path
    // can be the reason for the refusal.
    QTest::newRow("status 500") << SubjectiveAnswers::kAnswersPath << 500 << good << -1;
    // The HTTP status is fine here; the code inside the JSON is judged separately.
    QTest::newRow("code 500") << SubjectiveAnswers::kAnswersPath << 200 << QByteArray(R"({"code":500,"data":[]})") << -1;
    QTest::newRow("no JSON") << SubjectiveAnswers::kAnswersPath << 200 << QByteArray("<html>") << -1;
    QTest::newRow("other path") << QStringLiteral("/classroom/v1/imageques/queslist") << 200 << good << -1;
}

// The result comes from a real request to the local server, not from a hand-filled HttpResult, so
// its status, path and body are those the network layer delivers.
void TestSubjectiveItem::replyJudged()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, answers);
    m_server.route("POST", path, FakeHttpServer::Reply::json(body, status));
    HttpResult result;
    bool answered = false;
    KvNetworkManager::instance()->httpPost2(m_server.url(), path, "x=1", [&](const HttpResult &r) {
        result = r;
        answered = true;
    });
    QTRY_VERIFY(answered);
    QList<SubjectiveAnswers::Answer> list;
    QCOMPARE(SubjectiveAnswers::readReply(result, &list), answers >= 0);
    // A refused reply has no list to look into, and the index checks below need two entries.
    if (answers < 0)
        return;
    QCOMPARE(list.size(), answers);
    QCOMPARE(list.at(0).uid, QStringLiteral("s1"));
    QCOMPARE(list.at(0).qid, 7);
    QCOMPARE(list.at(0).evaluate, 2);
    QCOMPARE(list.at(0).pictures.size(), 1);
    QCOMPARE(list.at(0).pictures.at(0).fileName, QStringLiteral("a.png"));
    QCOMPARE(list.at(1).qid, 8);
    QCOMPARE(list.at(1).evaluate, 0);
    QVERIFY(list.at(1).pictures.isEmpty());
}

// A url that begins with a slash is fetched from the test server, others are used as they are.
// gets is the number of requests that reach red.png, and files is everything left under the root,
// where an empty list means the picture was refused.
void TestSubjectiveItem::pictures_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("onDisk");
    QTest::addColumn<int>("gets");
    QTest::addColumn<QStringList>("files");
    const QString red = QStringLiteral("/pic/red.png");
    QTest::newRow("new picture") << "u1" << "a.png" << red << false << 1
                                 << QStringList{"u1/5/a.png", "u1/5/a_p.png"};
    // A picture already stored is not fetched again, but its display copy is rewritten and the
    // receiver is still called once.
    QTest::newRow("on disk: copy written again") << "u1" << "a.png" << red << true << 0
                                                 << QStringList{"u1/5/a.png", "u1/5/a_p.png"};
    // The copy is named after the part before the first dot, so a.b.png gives a_p.png and not
    // a.b_p.png.
    QTest::newRow("two dots") << "u1" << "a.b.png" << red << false << 1
                              << QStringList{"u1/5/a.b.png", "u1/5/a_p.png"};
    QTest::newRow("name with ..") << "u1" << "../x.png" << red << false << 0 << QStringList{};
    QTest::newRow("name with a folder") << "u1" << "a/b.png" << red << false << 0 << QStringList{};
    QTest::newRow("empty name") << "u1" << "" << red << false << 0 << QStringList{};
    QTest::newRow("uid with ..") << "../u" << "a.png" << red << false << 0 << QStringList{};
    QTest::newRow("uid ..") << ".." << "a.png" << red << false << 0 << QStringList{};
    // For this row and the next, picturePath() returns a usable path, since name and uid are fine.
    // It is downloadPicture() that refuses them, because of the scheme.
    QTest::newRow("file URL") << "u1" << "a.png" << "file:///etc/hostname" << false << 0 << QStringList{};
    QTest::newRow("ftp URL") << "u1" << "a.png" << "ftp://127.0.0.1/a.png" << false << 0 << QStringList{};
}

void TestSubjectiveItem::pictures()
{
    QFETCH(QString, uid);
    QFETCH(QString, fileName);
    QFETCH(QString, url);
    QFETCH(bool, onDisk);
    QFETCH(int, gets);
    QFETCH(QStringList, files);
    const QString fullUrl = url.startsWith(QLatin1Char('/')) ? m_server.url(url) : url;
    const QString path = SubjectiveAnswers::picturePath(uid, 5, fileName);
    // An empty path is expected only when the name or uid is refused. The rows with a foreign
    // scheme also leave no files, yet their path is not empty, which is why the url is part of the
    // condition.
    QCOMPARE(path.isEmpty(), files.isEmpty() && url.startsWith(QLatin1Char('/')));
    if (onDisk) {
        // QImage::save() does not create folders, and init() has just removed the root.
        QDir().mkpath(QFileInfo(path).path());
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(path));
    }

    Receiver r;
    if (!path.isEmpty())
        SubjectiveAnswers::downloadPicture(fullUrl, path, uid, 5, &r);
    if (!files.isEmpty())
        QTRY_COMPARE(r.calls.size(), 1);

    QCOMPARE(m_server.requestsTo(QStringLiteral("/pic/red.png")).size(), gets);
    QCOMPARE(filesUnder(m_root), files);
    // Nothing lands beside the folder either.
    QVERIFY(!QFileInfo::exists(QFileInfo(m_root).path() + QStringLiteral("/x.png")));
    // The uid "../u" joined to the root would resolve to this place.
    QVERIFY(!QFileInfo::exists(QFileInfo(m_root).path() + QStringLiteral("/u")));
    if (files.isEmpty()) {
        QVERIFY(r.calls.isEmpty()); // refused at once, nothing queued
        return;
    }
    QCOMPARE(r.calls.at(0).qid, 5);
    QCOMPARE(r.calls.at(0).uuid, uid);
    QCOMPARE(r.calls.at(0).path, path); // the picture, not its copy
    const QImage copy(SubjectiveAnswers::displayPath(path));
    // The copy has one fixed size whatever the source: 120 by 80 from the server or 40 by 30 from
    // disk. The pixel checked next is its centre, 864 / 2 and 540 / 2.
    QCOMPARE(copy.size(), QSize(864, 540));
    QCOMPARE(copy.pixelColor(432, 270), QColor(Qt::red));
}

void TestSubjectiveItem::failedDownloads_data()
{
    QTest::addColumn<bool>("cut");
    QTest::newRow("404") << false;
    QTest::newRow("cut transfer") << true;
}

void TestSubjectiveItem::failedDownloads()
{
    QFETCH(bool, cut);
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::withStatus(404, "missing");
    // The cut reply is a valid picture with status 200 that stops early, so the failure has to be
    // noticed from the incomplete transfer and not from the status.
    if (cut) {
        reply = pngReply(Qt::red);
        reply.cutAfter = 150; // the headers and part of the body
        reply.acceptRanges = false;
    }
    m_server.route("GET", QStringLiteral("/pic/bad.png"), reply);
    const QString path = SubjectiveAnswers::picturePath(QStringLiteral("u2"), 1, QStringLiteral("bad.png"));
    Receiver r;
    SubjectiveAnswers::downloadPicture(m_server.url(QStringLiteral("/pic/bad.png")), path, QStringLiteral("u2"), 1, &r);
    // The quotes around the path are part of the recorded message. Waiting for it comes first,
    // since the checks that nothing was delivered or stored mean little before the download has
    // ended.
    QTRY_VERIFY(LogRecorder::contains(QStringLiteral("answer picture not downloaded: \"%1\"").arg(path)));
    QCOMPARE(m_server.requestsTo(QStringLiteral("/pic/bad.png")).size(), 1);
    // Gives a delivery that might be queued the chance to run before the list is checked to be
    // empty.
    QCoreApplication::processEvents();
    QVERIFY(r.calls.isEmpty());
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(SubjectiveAnswers::displayPath(path)));
}

void TestSubjectiveItem::windowGoneBeforeTheEnd()
{
    FakeHttpServer::Reply slow = pngReply(Qt::red);
    // The delay leaves time to delete the receiver after the request has reached the server and
    // before the picture arrives.
    slow.delayMs = 300;
    m_server.route("GET", QStringLiteral("/pic/slow.png"), slow);
    // On the heap, so that it can be destroyed in the middle of the download.
    auto *gone = new Receiver;
    const QString path = SubjectiveAnswers::picturePath(QStringLiteral("u3"), 1, QStringLiteral("slow.png"));
    SubjectiveAnswers::downloadPicture(m_server.url(QStringLiteral("/pic/slow.png")), path, QStringLiteral("u3"), 1, gone);
    QVERIFY(m_server.waitForRequests(1));
    delete gone; // while its download runs
    QTRY_VERIFY(LogRecorder::contains(QStringLiteral("answer picture of a closed window dropped: \"%1\"").arg(path)));
    // Losing the receiver drops only the notification; the display copy is still written.
    QVERIFY(QFileInfo::exists(SubjectiveAnswers::displayPath(path)));
}

// As when the answers window closes while pictures arrive: the folder goes,
// the file cannot be written, and the download ends as a failure.
void TestSubjectiveItem::folderRemovedWhileDownloading()
{
    FakeHttpServer::Reply slow = pngReply(Qt::red);
    slow.delayMs = 300;
    m_server.route("GET", QStringLiteral("/pic/late.png"), slow);
    const QString path = SubjectiveAnswers::picturePath(QStringLiteral("u4"), 1, QStringLiteral("late.png"));
    Receiver r;
    SubjectiveAnswers::downloadPicture(m_server.url(QStringLiteral("/pic/late.png")), path, QStringLiteral("u4"), 1, &r);
    QVERIFY(m_server.waitForRequests(1));
    // The request has arrived but its reply is held back for 300 ms, so the target folder
    // disappears before there is data to store.
    QVERIFY(QDir(m_root).removeRecursively());
    QTRY_VERIFY(LogRecorder::contains(QStringLiteral("answer picture not downloaded: \"%1\"").arg(path)));
    QVERIFY(r.calls.isEmpty());
    QVERIFY(!QFileInfo::exists(path));
}

void TestSubjectiveItem::heights_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("detail");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("extra"); // item height minus entry height
    for (bool detail : {false, true}) {
        for (int columns : {1, 3}) {
            for (int n : {0, 1, 3, 5}) {
                // Division rounded up: 5 pictures at 3 a row give (5 + 2) / 3 = 2 rows, and none
                // give 2 / 3 = 0.
                const int rows = (n + columns - 1) / columns;
                // In detail mode the item is exactly as high as its list entry. Otherwise it is 1
                // higher with pictures and 15 higher without.
                const int extra = detail ? 0 : (rows > 0 ? 1 : 15);
                QTest::addRow("%d pictures, %d a row%s", n, columns, detail ? ", detail" : "")
                    << n << columns << detail << rows << extra;
            }
        }
    }
}

void TestSubjectiveItem::heights()
{
    QFETCH(int, pictures);
    QFETCH(int, columns);
    QFETCH(bool, detail);
    QFETCH(int, rows);
    QFETCH(int, extra);
    QListWidget list;
    auto *entry = new QListWidgetItem(&list);
    entry->setSizeHint(QSize(200, 120));
    auto *item = new QuestionSubjectivaItem;
    item->setDetailMode(detail);
    item->setColumnCount(columns);
    item->setPictureSize(QSize(410, 254), QSize(390, 244));
    item->setListItem(entry);
    item->setAnswerText(QStringLiteral("an answer"));
    // The files do not exist, so the height has to follow from the number of pictures and not from
    // loaded images.
    for (int i = 0; i < pictures; ++i)
        item->addImage(QStringLiteral("/nonexistent/p%1.png").arg(i));
    list.setItemWidget(entry, item);
    // Created after the set-up calls, so that only the signal from updateHeight() is counted.
    QSignalSpy sized(item, &QuestionSubjectivaItem::sizeChanged);
    item->updateHeight();
    QCOMPARE(sized.count(), 1);

    const int text = item->findChild<QTextEdit *>(QStringLiteral("textEdit"))->height();
    const int title = item->findChild<QLabel *>(QStringLiteral("titlelabel"))->height();
    const int bottom = item->findChild<QWidget *>(QStringLiteral("bottomWidget"))->height();
    QVERIFY(text > 0);
    // Each row takes 254, the height of the cell (the first size given), not the 244 of the
    // picture in it. Five pictures at three a row add 2 * 254 = 508, plus 10, or 20 in detail
    // mode.
    const int h = bottom + text + title + rows * 254 + (detail ? 20 : 10);
    // Only the height of the entry is replaced; the width of 200 set above must survive.
    QCOMPARE(entry->sizeHint(), QSize(200, h));
    QCOMPARE(item->height(), h + extra);
}

void TestSubjectiveItem::thumbnailFromDisplayCopy()
{
    QTemporaryDir dir;
    QImage blue(864, 540, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // Only the copy is written. a.b.jpg itself does not exist, so blue pixels can only come from
    // a_p.jpg.
    QVERIFY(blue.save(dir.filePath(QStringLiteral("a_p.jpg"))));
    QuestionSubjectivaItem item;
    item.resize(900, 600);
    item.setPictureSize(QSize(310, 205), QSize(298, 186));
    item.addImage(dir.filePath(QStringLiteral("a.b.jpg")));   // shown from a_p.jpg
    item.addImage(dir.filePath(QStringLiteral("none.png")));  // no copy yet: grey
    item.show();
    QVERIFY(QTest::qWaitForWindowExposed(&item));
    QListView *view = item.pictureView();
    const QImage shot = view->viewport()->grab().toImage();
    const QRect first = view->visualRect(view->model()->index(0, 0));
    const QRect second = view->visualRect(view->model()->index(1, 0));
    // The picture starts 10 pixels inside its cell, and 149 and 93 are half of 298 and 186, so
    // this is the centre of the thumbnail.
    const QPoint c1 = first.topLeft() + QPoint(10 + 149, 10 + 93);
    const QPoint c2 = second.topLeft() + QPoint(10 + 149, 10 + 93);
    const QColor shown = shot.pixelColor(c1);
    // JPEG is lossy, so blue is judged by ranges. The grey of a missing copy is painted directly
    // and compared exactly.
    QVERIFY2(shown.blue() > 200 && shown.red() < 60 && shown.green() < 60, qPrintable(shown.name()));
    QCOMPARE(shot.pixelColor(c2), QColor(0xD8, 0xD8, 0xD8));
    auto *info = QuestionSubjectPicListDelegate::infoOf(view->model()->index(0, 0));
    QVERIFY(info);
    QCOMPARE(info->displayPath, dir.filePath(QStringLiteral("a_p.jpg")));
}

void TestSubjectiveItem::dragOpensNothingClickPreviews()
{
    QuestionSubjectivaItem item;
    item.resize(900, 600);
    item.setPictureSize(QSize(310, 205), QSize(298, 186));
    item.addImage(QStringLiteral("/tmp/none/p.png"));
    item.addImage(QStringLiteral("/tmp/none/p.png")); // fetched twice, shown once
    QCOMPARE(item.pictureCount(), 1);
    item.show();
    QVERIFY(QTest::qWaitForWindowExposed(&item));
    QSignalSpy preview(&item, &QuestionSubjectivaItem::previewPicture);
    QListView *view = item.pictureView();
    QWidget *vp = view->viewport();
    const QPoint in = view->visualRect(view->model()->index(0, 0)).topLeft() + QPoint(60, 60);

    sendMouse(vp, QEvent::MouseButtonPress, in, Qt::LeftButton);
    // 30 pixels is beyond Qt's default drag distance of 10, while the end point, 90 and 60 inside
    // the cell, is still on the picture. So it is the movement that prevents the preview, not
    // leaving the picture.
    sendMouse(vp, QEvent::MouseMove, in + QPoint(30, 0), Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, in + QPoint(30, 0), Qt::NoButton);
    QCOMPARE(preview.count(), 0);

    // The same spot without movement, right after the drag, also shows that the drag left no state
    // behind that blocks the next click.
    sendMouse(vp, QEvent::MouseButtonPress, in, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, in, Qt::NoButton);
    QCOMPARE(preview.count(), 1);
    QCOMPARE(preview.at(0).at(0).value<QVector<QString>>(), QVector<QString>{QStringLiteral("/tmp/none/p.png")});
    QVERIFY(preview.at(0).at(1).toStringList().isEmpty());

    // Outside the picture, inside its cell: nothing.
    const QPoint margin = view->visualRect(view->model()->index(0, 0)).topLeft() + QPoint(3, 3);
    // 3 pixels from the corner lies within the 10 pixel margin around the picture, so the count
    // must stay at 1.
    sendMouse(vp, QEvent::MouseButtonPress, margin, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, margin, Qt::NoButton);
    QCOMPARE(preview.count(), 1);
}

void TestSubjectiveItem::evaluation_data()
{
    QTest::addColumn<int>("given");    // evaluation shown at the start
    // Codes are those in the JSON reply. A negative one is sent as an HTTP status instead, so -404
    // gives a 404 without JSON.
    QTest::addColumn<int>("firstCode"); // reply to a click on "良好"
    QTest::addColumn<int>("secondCode"); // reply to a click on "待提高"
    QTest::addColumn<int>("checked");  // the button left checked
    QTest::addColumn<bool>("toast");
    QTest::newRow("both stored") << 0 << 200 << 200 << 3 << false;
    // The button falls back to the last evaluation stored, not to the one shown at the start: 0
    // becomes 2 with the first click, the second tries 3 and fails, and 2 is checked again.
    QTest::newRow("second fails: back to the first") << 0 << 200 << 500 << 2 << true;
    QTest::newRow("both fail: back to none") << 0 << 500 << 500 << 0 << true;
    QTest::newRow("both fail: back to the given one") << 1 << 500 << 500 << 1 << true;
    QTest::newRow("HTTP error: back to the first") << 0 << 200 << -404 << 2 << true;
}

void TestSubjectiveItem::evaluation()
{
    QFETCH(int, given);
    QFETCH(int, firstCode);
    QFETCH(int, secondCode);
    QFETCH(int, checked);
    QFETCH(bool, toast);
    const QString path = QStringLiteral("/classroom/v1/imageques/evaluatesubject");
    m_server.route("POST", path, [firstCode, secondCode](const FakeHttpServer::Request &req) {
        // The reply is chosen by the value sent, 2 for the first click and 3 for the second, and
        // not by the order of arrival.
        const int code = req.formValue(QStringLiteral("evaluatetype")) == QLatin1String("2") ? firstCode : secondCode;
        if (code < 0)
            return FakeHttpServer::Reply::withStatus(-code, "no");
        return FakeHttpServer::Reply::json(QStringLiteral("{\"code\":%1}").arg(code).toLatin1());
    });
    QWidget window;
    window.resize(500, 400);
    auto *item = new QuestionSubjectivaItem(&window);
    item->setEvaluate(given);
    item->setActyGuid(QStringLiteral("act-9"));
    item->setStudentId(QStringLiteral("stu a&b"));
    item->setQuestionId(12);
    // The toast check at the end uses isVisible(), which is true only while the parent windows are
    // shown too.
    window.show();
    QCOMPARE(item->checkedEvaluation(), given);

    item->findChild<QPushButton *>(QStringLiteral("goodBtn"))->click();
    // Checked before the event loop runs again: the button changes at once, without waiting for
    // the reply.
    QCOMPARE(item->checkedEvaluation(), 2);
    // The outcome of the first click has to be settled before the second, because it decides what
    // a failure of the second falls back to.
    QTRY_VERIFY(!item->evaluationPending());
    QCOMPARE(item->checkedEvaluation(), firstCode == 200 ? 2 : given);
    item->findChild<QPushButton *>(QStringLiteral("badBtn"))->click();
    QTRY_VERIFY(!item->evaluationPending());
    QCOMPARE(item->checkedEvaluation(), checked);

    const QList<FakeHttpServer::Request> sent = m_server.requestsTo(path);
    QCOMPARE(sent.size(), 2);
    // The whole body is compared, so names, order and encoding of the fields are fixed here; the
    // space and ampersand of the student id are escaped.
    QCOMPARE(sent.at(0).body, QByteArray("actyguid=act-9&qid=12&studentid=stu%20a%26b&evaluatetype=2&source=1"));
    QCOMPARE(sent.at(1).formValue(QStringLiteral("evaluatetype")), QStringLiteral("3"));
    Toast *tip = item->findChild<Toast *>();
    // With no failure there may be no Toast child at all, so a null pointer counts as no toast.
    QCOMPARE(tip != nullptr && tip->isVisible(), toast);
}

void TestSubjectiveItem::answerIsPlainText()
{
    QuestionSubjectivaItem item;
    // Read as HTML, this would come back from toPlainText() without its tags.
    const QString text = QStringLiteral("<b>x</b><img src=x>");
    item.setAnswerText(text);
    auto *edit = item.findChild<QTextEdit *>(QStringLiteral("textEdit"));
    QCOMPARE(edit->toPlainText(), text);
    // toHtml() escapes the angle brackets of plain text, so a literal img tag would appear only if
    // the text had been parsed and an image inserted.
    QVERIFY(!edit->document()->toHtml().contains(QLatin1String("<img")));
}

// Creates the QApplication that the widgets need. The moc file is included after it because
// Receiver and the test class declare Q_OBJECT in a source file, not in a header.
QTEST_MAIN(TestSubjectiveItem)
#include "tst_subjectiveitem.moc"
