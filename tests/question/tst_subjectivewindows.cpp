// The windows of subjective answers in a lesson whose students joined as
// tablets: the classroom service on loopback serves the answers and the
// pictures (drawn by the test in known colours), downloads run on the real
// download thread, windows are on Xvfb. Screenshots land in
// PELORIN_SCREENSHOT_DIR.
#include "CloseLineEdit.h"
#include "WidgetGrab.h"
#include "FontHelper.h"
#include "LogRecorder.h"
#include "HttpSession.h"
#include "LessonRig.h"
#include "PublicUtils.h"
#include "QuestionContrastWidget.h"
#include "SaveShot.h"
#include "QuestionNoAnswerWidget.h"
#include "QuestionSubjectiveAllAnswerWidget.h"
#include "QuestionSubjectiveDetailsWidget.h"
#include "QuestionSubjectPicListDelegate.h"
#include "QuestionSubjectivaItem.h"
#include "StudentModel.h"
#include "StudentVariant.h"
#include "SubjectiveAnswers.h"
#include "TestSupport.h"
#include "Toast.h"
#include "UserSession.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMutex>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <map>
#include <memory>

namespace {

// The id goes into topics, requests and file paths; the name is what the windows are expected to
// display.
struct Pupil {
    QString uuid;
    QString name;
};

// In code-point order 张 < 李 < 王 < 阿; in pinyin 阿 李 王 张.
const QList<Pupil> kPupils = {{"p1", QStringLiteral("张三")},
                              {"p2", QStringLiteral("李四")},
                              {"p3", QStringLiteral("王五")},
                              {"p4", QStringLiteral("阿明")}};

// One flat colour fills the picture, so a single sampled pixel is enough to tell which file it
// came from. The 160 by 100 shape is also what the size check of the comparison window rests on.
QByteArray png(const QColor &colour)
{
    return WidgetGrab::pngBytes(QSize(160, 100), colour);
}

// Ids come out in row order, so comparing the list checks membership and sorting at once.
QStringList rowIds(const StudentModel *model)
{
    QStringList ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids << StudentVariant::unwrap(model->index(row).data()).uuid;
    return ids;
}

// The label is found by its object name, so each item must own a child label called titlelabel.
QStringList titles(const QList<QuestionSubjectivaItem *> &items)
{
    QStringList out;
    for (QuestionSubjectivaItem *item : items)
        out << item->findChild<QLabel *>(QStringLiteral("titlelabel"))->text();
    return out;
}

QStringList owners(const QList<QuestionSubjectivaItem *> &items)
{
    QStringList out;
    for (QuestionSubjectivaItem *item : items)
        out << item->student();
    return out;
}

// Entries without an item widget, or with a widget of another type, are skipped; the result can
// therefore be shorter than list->count().
QList<QuestionSubjectivaItem *> itemsOf(QListWidget *list)
{
    QList<QuestionSubjectivaItem *> out;
    for (int i = 0; i < list->count(); ++i)
        if (auto *item = qobject_cast<QuestionSubjectivaItem *>(list->itemWidget(list->item(i))))
            out << item;
    return out;
}

// The colour inside an item's thumbnail (pictures arrive in any order).
QColor thumbnailColour(QuestionSubjectivaItem *item, int row = 0)
{
    // visualRect() answers in viewport coordinates, which is why the viewport is grabbed and not
    // the view itself. The sample lies 50 px right of and below the cell's corner, inside the
    // picture and clear of its edge; the cell must be scrolled into view.
    QListView *view = item->pictureView();
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    const QImage shot = view->viewport()->grab().toImage();
    return shot.pixelColor(cell.topLeft() + QPoint(10 + 40, 10 + 40));
}

// Each channel may be off by up to 39. A sampled (220, 30, 30) still counts as red, being 35, 30
// and 30 away from (255, 0, 0), while green differs from red by 255 in two channels.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

} // namespace

// Qt Test runs the private slots in declaration order, with init() before each test and each data
// row. One lesson with four joined tablets serves the whole run, so a test may only rely on state
// that init() resets: the canned answers, the request log, the picture folder and the recorded log
// lines.
class TestSubjectiveWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void avatarsInPinyinOrder();
    void replyReplacesAnswers();
    void pictureAfterSwitchDropped();
    void comparisonTicks();
    void compareFillsBothColumns();
    void notAnswered_data();
    void notAnswered();
    void closeRemovesPictures();

    void comparisonRelayoutUnderReplies();
    void detailsShowsLastStudentOnly();
    void detailsDownloadsAgain();

    void screenshots();

private:
    // The answers the service gives a student: (title, text, picture URLs).
    struct Question {
        int qid;
        QString title;
        QString text;
        QStringList pictures; // paths on the server
        // Evaluation the service reports for this answer; 0 is expected to show as nothing chosen,
        // see detailsShowsLastStudentOnly().
        int evaluate = 0;
    };
    void answers(const QString &uid, const QList<Question> &questions, int delayMs = 0);
    // Counts since the last clearLog(), so a test that clears the log midway counts from there.
    int gets(const QString &path) const { return m_rig.classroom.requestsTo(path).size(); }
    QStringList askedFor() const;
    void clickAvatar(QuestionSubjectiveAllAnswerWidget &w, const QString &id, bool tick);
    void openWith(QuestionSubjectiveAllAnswerWidget &w, const QStringList &ids);

    // Declared before the tablets, so it is destroyed after them.
    LessonRig m_rig;
    QTemporaryDir m_loginDir;
    // The application keeps only a pointer to an installed translator, so this must live as long
    // as the tests do.
    QTranslator m_translator;
    std::map<QString, std::unique_ptr<FakeTablet>> m_tablets;
    // Reply body by student id, read when a request arrives. Tests can thus change an answer
    // without registering the route again.
    QMap<QString, QByteArray> m_answers;
    // Milliseconds to hold back a student's reply; an id without an entry is answered at once.
    QMap<QString, int> m_delays;
};

void TestSubjectiveWindows::initTestCase()
{
    FontHelper::installApplicationFont();
    // Test mode has to be on before the next line asks for the data folder, or the recursive
    // removal would hit the real user's data.
    QStandardPaths::setTestModeEnabled(true);
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
    // The tests compare window texts in Chinese, such as 未作答(9), so a missing translation has to
    // stop the run here.
    QVERIFY(m_translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&m_translator);
    QVERIFY(m_loginDir.isValid());
    PublicUtils::setLoginIniPath(m_loginDir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:32"));
    LogRecorder::install();

    QString why;
    QVERIFY2(m_rig.start(&why), qPrintable(why));
    m_rig.routeClasses({{"1", QStringLiteral("一班"), 4, {"p1", "p2", "p3", "p4"}}});
    m_rig.routeClassroom(m_rig.classroom, QStringLiteral("guid-subjective"), QStringLiteral("10.2.0.1"));
    m_rig.setTeacher(QStringLiteral("t-subjective"), QStringLiteral("subjective"));
    QVERIFY2(m_rig.beginLesson({"1"}, 2, &why), qPrintable(why));
    // The windows send their requests through this session; were its base URL another one, the
    // counts taken from the classroom server would mean nothing.
    QCOMPARE(HttpSession::instance()->baseUrl(), m_rig.classroom.url());

    // Each pupil joins over a tablet connection and must be listed as online before the next one
    // starts. The windows look up names and avatars later, so no test may begin with a join still
    // under way.
    for (const Pupil &p : kPupils) {
        auto t = m_rig.tablet(p.uuid, p.name);
        QVERIFY(t);
        QVERIFY(t->publishEnvelope(QStringLiteral("/edu/scr/status/1/%1").arg(p.uuid), QStringLiteral("status"),
                                   QStringLiteral("join"), {{"classid", "1"}}, 1));
        m_tablets[p.uuid] = std::move(t);
        QTRY_VERIFY_WITH_TIMEOUT(!UserSession::instance()->findOnlineStudent(p.uuid).uuid.isEmpty(), 10000);
    }

    for (const auto &c : {qMakePair(QStringLiteral("red"), QColor(Qt::red)),
                          qMakePair(QStringLiteral("green"), QColor(Qt::green)),
                          qMakePair(QStringLiteral("blue"), QColor(Qt::blue))})
        m_rig.classroom.route("GET", QStringLiteral("/pic/%1.png").arg(c.first),
                              FakeHttpServer::Reply::text(png(c.second), "image/png"));
    // The 400 ms give pictureAfterSwitchDropped() time to change student between the request for
    // this picture and its arrival.
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::text(png(Qt::yellow), "image/png");
    slow.delayMs = 400;
    m_rig.classroom.route("GET", QStringLiteral("/pic/slow.png"), slow);

    // The student ids travel as a JSON array inside a form field, and only the first is used here.
    // A student without a canned answer gets a successful reply with an empty question list, so
    // tests that only look at avatars or ticks need not call answers().
    m_rig.classroom.route("POST", SubjectiveAnswers::kAnswersPath, [this](const FakeHttpServer::Request &req) {
        const QJsonArray ids = QJsonDocument::fromJson(req.formValue(QStringLiteral("studentids")).toUtf8()).array();
        const QString uid = ids.at(0).toString();
        FakeHttpServer::Reply reply = FakeHttpServer::Reply::json(m_answers.value(
            uid, QStringLiteral("{\"code\":200,\"data\":[{\"uid\":\"%1\",\"queslist\":[]}]}").arg(uid).toUtf8()));
        reply.delayMs = m_delays.value(uid);
        return reply;
    });
}

// The lesson ends while the tablets are still connected; they are dropped afterwards. The failure
// text is not checked.
void TestSubjectiveWindows::cleanupTestCase()
{
    QString why;
    m_rig.endLesson(&why);
    m_tablets.clear();
}

// A picture left on disk would spare a later test its download and falsify the counts from gets(),
// so the folder goes as well as the logs.
void TestSubjectiveWindows::init()
{
    m_answers.clear();
    m_delays.clear();
    m_rig.classroom.clearLog();
    QDir(SubjectiveAnswers::folder()).removeRecursively();
    LogRecorder::clear();
}

// Builds the reply body once and stores it for the route handler; a second call for the same
// student replaces the first. It has to run before the window asks, since a request already
// answered is not repeated by itself.
void TestSubjectiveWindows::answers(const QString &uid, const QList<Question> &questions, int delayMs)
{
    QJsonArray list;
    for (const Question &q : questions) {
        QJsonArray files;
        // Numbers the files within one question, so a URL listed twice still gets two names:
        // question 4 with five pictures yields f4_0.png to f4_4.png.
        int n = 0;
        for (const QString &pic : q.pictures)
            files.append(QJsonObject{{"filepath", m_rig.classroom.url(pic)},
                                     {"file_name", QStringLiteral("f%1_%2.png").arg(q.qid).arg(n++)}});
        list.append(QJsonObject{{"q_id", q.qid}, {"q_name", q.title}, {"ans_text", q.text},
                                {"ans_evaluate", q.evaluate}, {"files", files}});
    }
    const QJsonObject root{{"code", 200}, {"data", QJsonArray{QJsonObject{{"uid", uid}, {"queslist", list}}}}};
    m_answers[uid] = QJsonDocument(root).toJson(QJsonDocument::Compact);
    m_delays[uid] = delayMs;
}

// Ids stand in the order the server received the requests, with repeats kept. Requests sent close
// together may arrive in either order, so such tests sort the list or compare its size.
QStringList TestSubjectiveWindows::askedFor() const
{
    QStringList out;
    for (const FakeHttpServer::Request &r : m_rig.classroom.requestsTo(SubjectiveAnswers::kAnswersPath))
        out << QJsonDocument::fromJson(r.formValue(QStringLiteral("studentids")).toUtf8()).array().at(0).toString();
    return out;
}

// Finds the avatar through the model and clicks where it is drawn, so the real hit testing of the
// list is exercised. A failed QVERIFY leaves only this helper; the calling test carries on, though
// it is marked as failed.
void TestSubjectiveWindows::clickAvatar(QuestionSubjectiveAllAnswerWidget &w, const QString &id, bool tick)
{
    const int row = rowIds(w.students()).indexOf(id);
    QVERIFY(row >= 0);
    const QRect r = w.listView->visualRect(w.students()->index(row));
    // The tick box is a 13 px square near the right edge. For a cell at (0, 0) that is 100 px
    // wide, right() is 99, the box starts at (79, 57) and the click lands on (85, 63). Without
    // tick the click goes to the picture, well away from the box.
    const QPoint at = tick ? QRect(r.right() - 20, r.top() + 57, 13, 13).center() : r.topLeft() + QPoint(30, 30);
    QTest::mouseClick(w.listView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// The activity id is set before the students because the request for the first student's answers
// carries it.
void TestSubjectiveWindows::openWith(QuestionSubjectiveAllAnswerWidget &w, const QStringList &ids)
{
    w.setActyGuid(QStringLiteral("act-sub"));
    w.setTitle(QStringLiteral("主观题-全体答题"));
    w.setSubmitStudent(ids);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

void TestSubjectiveWindows::avatarsInPinyinOrder()
{
    QuestionSubjectiveAllAnswerWidget w;
    w.setSubmitStudent({});
    QCOMPARE(m_rig.classroom.requestCount(), 0); // nobody: nothing asked
    openWith(w, {"p1", "p2", "p3", "p4"});
    const QStringList order{"p4", "p2", "p3", "p1"}; // 阿 李 王 张
    QCOMPARE(w.submitted(), order);
    QCOMPARE(rowIds(w.students()), order);
    // The first student in the sorted order is shown without a click, and only that one is
    // requested.
    QCOMPARE(w.current(), QStringLiteral("p4"));
    QTRY_COMPARE(askedFor(), QStringList{"p4"});
    QCOMPARE(m_rig.classroom.requestsTo(SubjectiveAnswers::kAnswersPath).at(0).formValue(QStringLiteral("actyguid")),
             QStringLiteral("act-sub"));
}

void TestSubjectiveWindows::replyReplacesAnswers()
{
    // The first answer carries evaluation 2, the second keeps the default 0.
    answers("p4", {{1, "Q1", "first", {}, 2}, {2, "Q2", "second", {}}});
    answers("p2", {{1, "Q1", "only", {}}});
    QuestionSubjectiveAllAnswerWidget w;
    openWith(w, {"p2", "p4"});
    // The items appear only once the reply has travelled through the event loop, hence the waiting
    // compare; the checks after it can then read directly.
    QTRY_COMPARE(titles(w.items()), (QStringList{"Q1", "Q2"}));
    QCOMPARE(owners(w.items()), (QStringList{"p4", "p4"}));
    QCOMPARE(w.items().at(0)->checkedEvaluation(), 2);
    QCOMPARE(w.namelabel->text(), QStringLiteral("阿明"));

    clickAvatar(w, "p2", false);
    // Two items of p4 give way to one of p2: a reply replaces the list and does not append to it.
    QTRY_COMPARE(owners(w.items()), QStringList{"p2"});
    QCOMPARE(w.current(), QStringLiteral("p2"));
    QCOMPARE(w.namelabel->text(), QStringLiteral("李四"));
    // The same avatar again asks nothing.
    clickAvatar(w, "p2", false);
    QCOMPARE(askedFor(), (QStringList{"p4", "p2"}));
}

void TestSubjectiveWindows::pictureAfterSwitchDropped()
{
    // Both students answer question 3, so the question id alone cannot tell their pictures apart;
    // the late picture has to be matched by student too.
    answers("p4", {{3, "Q3", "with a slow picture", {"/pic/slow.png"}}});
    answers("p2", {{3, "Q3", "with a picture", {"/pic/red.png"}}});
    QuestionSubjectiveAllAnswerWidget w;
    openWith(w, {"p2", "p4"});
    QTRY_COMPARE(owners(w.items()), QStringList{"p4"});
    // The switch must come after the download has started, or there would be no late picture to
    // drop.
    QTRY_COMPARE(gets(QStringLiteral("/pic/slow.png")), 1);
    clickAvatar(w, "p2", false);
    QTRY_COMPARE(owners(w.items()), QStringList{"p2"});
    // Waiting for the drop first makes the next check meaningful: by then the slow picture has
    // arrived, and p2's item still ends up with just its own one.
    QTRY_VERIFY(LogRecorder::contains(QStringLiteral("answer picture of answers no longer shown dropped: \"p4\" 3")));
    QTRY_COMPARE(w.items().at(0)->pictureCount(), 1);
}

void TestSubjectiveWindows::comparisonTicks()
{
    QuestionSubjectiveAllAnswerWidget w;
    openWith(w, {"p1", "p2", "p3", "p4"});
    // The button needs exactly two ticks; one is not enough.
    QVERIFY(!w.okBtn->isEnabled());
    clickAvatar(w, "p4", true);
    QVERIFY(!w.okBtn->isEnabled());
    clickAvatar(w, "p2", true);
    QVERIFY(w.okBtn->isEnabled());
    // chipIds() is sorted by id, while chipsInOrder() follows the ticks with the newest in front:
    // p4 was ticked before p2.
    QCOMPARE(w.chipIds(), (QStringList{"p2", "p4"}));
    QList<CloseLineEdit *> chips = w.chipsInOrder();
    QCOMPARE(chips.size(), 2);
    QCOMPARE(chips.at(0)->fullText(), QStringLiteral("李四")); // newest first
    QCOMPARE(chips.at(1)->fullText(), QStringLiteral("阿明"));

    // Shown first, then each tick; the requests travel side by side.
    QTRY_COMPARE(askedFor().size(), 3);
    // p4 is asked for twice, once when the window opened and once for its tick. Sorting removes
    // the chance order of arrival.
    QStringList asked = askedFor();
    asked.sort();
    QCOMPARE(asked, (QStringList{"p2", "p4", "p4"}));
    // From here on only the request caused by the third tick is counted.
    m_rig.classroom.clearLog();
    // A third tick is refused: the box stays empty, the two chips remain and a hint appears. The
    // click still loads p3's answers.
    clickAvatar(w, "p3", true);
    QVERIFY(!w.students()->findStudent("p3").checked);
    QCOMPARE(w.chipIds(), (QStringList{"p2", "p4"}));
    QVERIFY(w.okBtn->isEnabled());
    // The hint is a top-level window and not a child of w, so it is searched for among all the
    // application's windows.
    Toast *tip = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<Toast *>(top); t && t->isVisible())
            tip = t;
    QVERIFY(tip);
    QVERIFY(!tip->findChildren<QLabel *>().isEmpty());
    bool shown = false;
    for (QLabel *l : tip->findChildren<QLabel *>())
        shown = shown || l->text() == QStringLiteral("最多同时对比2屏");
    QVERIFY(shown);
    QTRY_COMPARE(askedFor(), QStringList{"p3"}); // still loaded

    // The chip's own close button, then unticking the avatar.
    chips.at(0)->closeButton()->click();
    QVERIFY(!w.okBtn->isEnabled());
    QVERIFY(!w.students()->findStudent("p2").checked);
    QCOMPARE(w.chipIds(), QStringList{"p4"});
    clickAvatar(w, "p1", true);
    QVERIFY(w.okBtn->isEnabled());
    // p4 is still ticked, so this click removes the tick and leaves p1 alone.
    clickAvatar(w, "p4", true);
    QVERIFY(!w.okBtn->isEnabled());
    QCOMPARE(w.chipIds(), QStringList{"p1"});
}

void TestSubjectiveWindows::compareFillsBothColumns()
{
    answers("p1", {{1, "Q1", "zhang", {"/pic/red.png"}}});
    answers("p3", {{1, "Q1", "wang 1", {}}, {2, "Q2", "wang 2", {"/pic/blue.png"}}});
    QuestionSubjectiveAllAnswerWidget w;
    openWith(w, {"p1", "p3"});
    // Ticked in the order p3, p1, against the expected columns p1, p3: the sides follow the ids
    // and not the clicks.
    clickAvatar(w, "p3", true);
    clickAvatar(w, "p1", true);
    QTest::mouseClick(w.okBtn, Qt::LeftButton);
    QuestionContrastWidget *c = w.contrast();
    QVERIFY(c && c->isVisible());
    QCOMPARE(c->leftStudent(), QStringLiteral("p1")); // ascending ids
    QCOMPARE(c->rightStudent(), QStringLiteral("p3"));
    QTRY_COMPARE(owners(itemsOf(c->listWidget1)), QStringList{"p1"});
    QTRY_COMPARE(owners(itemsOf(c->listWidget2)), (QStringList{"p3", "p3"}));
    QCOMPARE(c->nameLabel1->text(), QStringLiteral("张三"));
    QCOMPARE(c->nameLabel2->text(), QStringLiteral("王五"));
    QTRY_VERIFY(c->isMaximized());
    QTRY_COMPARE(itemsOf(c->listWidget2).at(1)->pictureCount(), 1);
    // The picture grows in proportion: 864 / 160 is 5.4, and 100 times 5.4 gives 540.
    QCOMPARE(itemsOf(c->listWidget2).at(1)->pictureDelegate()->pictureSize(), QSize(864, 540));

    // Closing the comparison reloads the student shown before.
    m_rig.classroom.clearLog();
    c->close();
    QTRY_COMPARE(askedFor(), QStringList{w.current()});
}

// Only mode 0 narrows the service's list down to the unsubmitted students; the other modes show it
// as it comes. With p1, p2 and p3 listed and p2 unsubmitted, mode 0 shows p2. An empty unsubmitted
// list leaves nobody in mode 0 but changes nothing in modes 1 to 3.
void TestSubjectiveWindows::notAnswered_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("unsubmitted");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("shown");
    const QStringList listed{"p1", "p2", "p3"};
    QTest::newRow("all, filtered") << 0 << QStringList{"p2"} << listed << QStringList{"p2"};
    QTest::newRow("designated") << 1 << QStringList{} << listed << listed;
    QTest::newRow("raise hand") << 2 << QStringList{} << listed << listed;
    QTest::newRow("random") << 3 << QStringList{} << listed << listed;
    QTest::newRow("nobody missing") << 1 << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("all, none left after the filter") << 0 << QStringList{} << listed << QStringList{};
}

void TestSubjectiveWindows::notAnswered()
{
    QFETCH(int, mode);
    QFETCH(QStringList, unsubmitted);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, shown);
    QJsonArray data;
    for (const QString &id : listed)
        data.append(QJsonObject{{"userId", id}});
    // Registered anew for each data row, because the body depends on the row.
    m_rig.classroom.route("GET", QStringLiteral("/classroom/v1/imageques/notcommitstu"),
                          FakeHttpServer::Reply::json(QJsonDocument(QJsonObject{{"code", 200}, {"data", data}})
                                                          .toJson(QJsonDocument::Compact)));
    QuestionSubjectiveAllAnswerWidget w;
    openWith(w, {"p4"});
    w.setAnswerMode(mode);
    w.setUnsubmittedStudents(unsubmitted);
    // No row ends with 9 students, so the caption can only reach its expected number through the
    // reply.
    w.setNoAnswerCount(9);
    QCOMPARE(w.noAnswerBtn->text(), QStringLiteral("未作答(9)"));
    QTest::mouseClick(w.noAnswerBtn, Qt::LeftButton);
    const QString done = QStringLiteral("未作答(%1)").arg(shown.size());
    QTRY_COMPARE(w.noAnswerBtn->text(), done);
    const FakeHttpServer::Request req = m_rig.classroom.requestsTo(QStringLiteral("/classroom/v1/imageques/notcommitstu")).at(0);
    QCOMPARE(req.queryValue(QStringLiteral("actyguid")), QStringLiteral("act-sub"));
    QVERIFY(req.header("access_token").isEmpty());
    QVERIFY(w.noAnswer());
    // With nobody to show the window exists but stays hidden.
    QCOMPARE(w.noAnswer()->isVisible(), !shown.isEmpty());
    if (!shown.isEmpty())
        QCOMPARE(rowIds(w.noAnswer()->model()), shown);
}

void TestSubjectiveWindows::closeRemovesPictures()
{
    answers("p4", {{1, "Q1", "pictures", {"/pic/green.png"}}});
    QuestionSubjectiveAllAnswerWidget w;
    openWith(w, {"p4"});
    // value(0) gives a null pointer while the list is still empty, so the polling can start before
    // the reply has built any item.
    QTRY_COMPARE(w.items().value(0) ? w.items().at(0)->pictureCount() : 0, 1);
    QCOMPARE(gets(QStringLiteral("/pic/green.png")), 1);
    QVERIFY(QFileInfo::exists(SubjectiveAnswers::folder()));

    // Shown again while open: the picture on disk is not fetched again.
    clickAvatar(w, "p4", true);
    QTRY_COMPARE(askedFor().size(), 2);
    QTRY_COMPARE(w.items().value(0) ? w.items().at(0)->pictureCount() : 0, 1);
    QCOMPARE(gets(QStringLiteral("/pic/green.png")), 1);

    // The checks below do not wait, so the clean-up has to be complete when close() returns:
    // files, items, avatars, chips and the name.
    w.close();
    QVERIFY(!QFileInfo::exists(SubjectiveAnswers::folder()));
    QVERIFY(w.items().isEmpty());
    QCOMPARE(w.students()->rowCount(), 0);
    QVERIFY(w.chipIds().isEmpty());
    QVERIFY(!w.okBtn->isEnabled());
    QVERIFY(w.namelabel->text().isEmpty());

    openWith(w, {"p4"});
    // The folder went with the close, so the same picture is downloaded a second time.
    QTRY_COMPARE(gets(QStringLiteral("/pic/green.png")), 2);
    QTRY_COMPARE(w.items().value(0) ? w.items().at(0)->pictureCount() : 0, 1);
}

// Maximise and restore while replies arrive, then a close while a reply is
// outstanding: the relayout walks the items without handing control back.
void TestSubjectiveWindows::comparisonRelayoutUnderReplies()
{
    // Many items make each relayout long, and the delays of 150 and 300 ms place the two replies
    // at different moments between the clicks.
    QList<Question> many;
    for (int i = 1; i <= 200; ++i)
        many.append({i, QStringLiteral("Q%1").arg(i), QStringLiteral("answer %1").arg(i), {}});
    answers("p1", many, 150);
    answers("p2", many.mid(0, 50), 300);
    QuestionContrastWidget c;
    c.setActyGuid(QStringLiteral("act-sub"));
    c.setStudents("p1", "p2");
    c.show();
    c.showMaximizedWindow();
    // The condition itself clicks the maximise button, so each poll toggles the window while
    // replies are still coming in. It ends once both columns are full.
    QVERIFY(TestSupport::waitUntil([&] {
        QTest::mouseClick(c.maxBtn, Qt::LeftButton);
        return itemsOf(c.listWidget1).size() == 200 && itemsOf(c.listWidget2).size() == 50;
    }, 90000)); // a hang guard: 250 replies laid out on a busy machine
    QCOMPARE(c.storedItemCount(), 250);
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(c.maxBtn, Qt::LeftButton);

    // Closed while both replies are outstanding: they fill nothing.
    m_rig.classroom.clearLog();
    c.setStudents("p2", "p1");
    // Both requests must have reached the server before the close; otherwise there would be no
    // outstanding replies to drop.
    QVERIFY(m_rig.classroom.waitForRequests(2));
    c.close();
    QCOMPARE(c.storedItemCount(), 0);
    // The log was last cleared in init(), so a total of 2 also shows that no reply of the first
    // pair was dropped.
    QTRY_COMPARE(LogRecorder::count(QStringLiteral("compare: reply of an earlier pair dropped")), 2);
    QCOMPARE(c.storedItemCount(), 0);
    QVERIFY(itemsOf(c.listWidget1).isEmpty() && itemsOf(c.listWidget2).isEmpty());
}

void TestSubjectiveWindows::detailsShowsLastStudentOnly()
{
    // The first student's reply is held back by 300 ms so that it arrives after the second one's,
    // the order in which it could overwrite the newer answers.
    answers("p1", {{1, "Q1", "first student", {}}}, 300);
    answers("p2", {{1, "Q1", "second student", {}}, {2, "Q2", "more", {}}});
    QuestionSubjectiveDetailsWidget d;
    d.setActyGuid(QStringLiteral("act-rush"));
    d.setStudentId("p1");
    d.setStudentId("p2");
    d.show();
    QTRY_COMPARE(owners(d.items()), (QStringList{"p2", "p2"}));
    // Only after the late reply has been dropped does the repeated owner check prove that it
    // changed nothing.
    QTRY_VERIFY(LogRecorder::contains(QStringLiteral("subjective answers of \"p1\" dropped")));
    QCOMPARE(owners(d.items()), (QStringList{"p2", "p2"}));
    QCOMPARE(d.namelabel->text(), QStringLiteral("李四"));
    QCOMPARE(d.items().at(0)->checkedEvaluation(), 0);
}

void TestSubjectiveWindows::detailsDownloadsAgain()
{
    answers("p3", {{4, "Q4", "five pictures", {"/pic/red.png", "/pic/red.png", "/pic/red.png", "/pic/red.png", "/pic/blue.png"}}});
    // An old black picture is put exactly where the first download will be saved. The window must
    // replace it, unlike the window of all answers, which reuses a file on disk while it stays
    // open.
    const QString first = SubjectiveAnswers::picturePath("p3", 4, "f4_0.png");
    QDir().mkpath(QFileInfo(first).path());
    QImage old(10, 10, QImage::Format_RGB32);
    old.fill(Qt::black);
    QVERIFY(old.save(first));
    QuestionSubjectiveDetailsWidget d;
    d.setActyGuid(QStringLiteral("act-rush"));
    d.setStudentId("p3");
    d.show();
    QTRY_COMPARE(d.items().value(0) ? d.items().at(0)->pictureCount() : 0, 5);
    // Four entries share this URL but have different file names, so each is fetched separately,
    // including f4_0.png, which already exists.
    QCOMPARE(gets(QStringLiteral("/pic/red.png")), 4); // the one on disk too
    QCOMPARE(QImage(first).pixelColor(5, 5), QColor(Qt::red));
    // Three a row: five pictures take two rows of 254 px.
    QuestionSubjectivaItem *item = d.items().at(0);
    const QSize hint = d.listWidget->item(0)->sizeHint();
    QCOMPARE(item->height(), hint.height()); // detail mode: the entry's height
    QVERIFY(hint.height() >= 2 * 254);
}

void TestSubjectiveWindows::screenshots()
{
    answers("p4", {{1, QStringLiteral("1. 描述图中的现象"), QStringLiteral("水在一百度沸腾，冒出大量气泡。"),
                    {"/pic/red.png", "/pic/green.png"}},
                   {2, QStringLiteral("2. 写出结论"), QStringLiteral("温度越高，蒸发越快。"), {"/pic/blue.png"}}});
    // p2's second answer has no picture, so the comparison shot shows an item with text only.
    answers("p2", {{1, QStringLiteral("1. 描述图中的现象"), QStringLiteral("看到了气泡。"), {"/pic/blue.png"}},
                   {2, QStringLiteral("2. 写出结论"), QStringLiteral("不知道。"), {}}});
    QuestionSubjectiveAllAnswerWidget w;
    openWith(w, {"p1", "p2", "p3", "p4"});
    QTRY_COMPARE(owners(w.items()), (QStringList{"p4", "p4"}));
    // Each tick loads that student: the last one ticked is shown.
    clickAvatar(w, "p2", true);
    QTRY_COMPARE(owners(w.items()), (QStringList{"p2", "p2"}));
    clickAvatar(w, "p4", true);
    QTRY_COMPARE(owners(w.items()), (QStringList{"p4", "p4"}));
    QTRY_COMPARE(w.items().at(0)->pictureCount(), 2);
    QTRY_COMPARE(w.items().at(1)->pictureCount(), 1);
    // Downloads may finish in either order, so both arrangements of red and green pass, but the
    // same colour twice does not.
    QTRY_VERIFY((near(thumbnailColour(w.items().at(0), 0), Qt::red) && near(thumbnailColour(w.items().at(0), 1), Qt::green))
                || (near(thumbnailColour(w.items().at(0), 0), Qt::green) && near(thumbnailColour(w.items().at(0), 1), Qt::red)));
    QVERIFY(near(thumbnailColour(w.items().at(1)), Qt::blue));
    QVERIFY(saveShot(&w, QStringLiteral("subjective-all-answers.png")));

    QTest::mouseClick(w.okBtn, Qt::LeftButton);
    QuestionContrastWidget *c = w.contrast();
    QVERIFY(QTest::qWaitForWindowExposed(c));
    // Left is p2 with one picture in its first answer, right is p4 with two: ascending ids again,
    // as in compareFillsBothColumns().
    QTRY_COMPARE(itemsOf(c->listWidget1).size(), 2);
    QTRY_COMPARE(itemsOf(c->listWidget2).size(), 2);
    QTRY_COMPARE(itemsOf(c->listWidget1).at(0)->pictureCount(), 1);
    QTRY_COMPARE(itemsOf(c->listWidget2).at(0)->pictureCount(), 2);
    QTRY_VERIFY(near(thumbnailColour(itemsOf(c->listWidget1).at(0)), Qt::blue));
    const QColor first = thumbnailColour(itemsOf(c->listWidget2).at(0));
    QVERIFY(near(first, Qt::red) || near(first, Qt::green));
    QVERIFY(saveShot(c, QStringLiteral("subjective-compare.png")));
    c->close();
    w.close();
}

// Supplies main() with an application object. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TestSubjectiveWindows)
#include "tst_subjectivewindows.moc"
