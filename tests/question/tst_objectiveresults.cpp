// The objective results of a screenshot question against the classroom
// service (a loopback HTTP server) in a lesson whose students join as
// tablets: the painted bars and tabs, the statistics of each question, the
// right answer and its accuracy, the students of an answer, those who did not
// answer, the praise, and replies that must change nothing.
#include "AwardItem.h"
#include "FontHelper.h"
#include "LessonRig.h"
#include "KvPhotoPreviewWidget.h"
#include "PublicUtils.h"
#include "QuestionTestSupport.h"
#include "QuestionGrabDlg.h"
#include "QuestionAnswerItem.h"
#include "QuestionNoAnswerWidget.h"
#include "QuestionSubmissionDetailsWidget.h"
#include "QuestionTitleItem.h"
#include "StudentModel.h"
#include "StudentVariant.h"
#include "SubmissionDetailsForm.h"
#include "TestSupport.h"
#include "UserSession.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <map>
#include <memory>

namespace {

// These paths serve twice: the loopback server routes them, and the tests pass them to
// requestsTo() to count and inspect what the window asked for. A path that differs from the
// client's would leave the route unused and those counts at zero.
const QString kAnalysis = QStringLiteral("/classroom/v1/imageques/quesanalysis");
const QString kAnswerList = QStringLiteral("/classroom/v1/imageques/useranslist");
const QString kNotCommitted = QStringLiteral("/classroom/v1/imageques/notcommitstu");
const QString kSetAnswer = QStringLiteral("/classroom/v1/imageques/setimgqsans");
const QString kEvaluate = QStringLiteral("/classroom/v1/imageques/evaluate");
// Pixels are compared with this colour for exact equality in fillHeight() and tabPaint(), so a
// blended or slightly different shade does not count as filled.
const QColor kFill(QStringLiteral("#DE6F6F"));

// A student who joins by tablet. The uuid and classId form the status topic of the join message,
// and the uuid is also the key of the tablet in m_tablets and the id used in the canned replies.
struct Pupil
{
    QString uuid;
    QString name;
    QString classId;
};

// p1..p4 join the lesson; p5 is on the roster but stays away.
const QList<Pupil> kPupils = {{"p1", QStringLiteral("张三"), "1"},
                              {"p2", QStringLiteral("王五"), "1"},
                              {"p3", QStringLiteral("李四"), "1"},
                              {"p4", QStringLiteral("赵六"), "2"}};

using Counts = QList<QPair<QString, int>>;

// Builds a well-formed statistics reply and keeps the order and the zero counts of its input. An
// empty list gives an empty ques_analy array with code 200, which is a valid answer and not a
// failure; the route uses that as its default.
QByteArray analysisBody(const Counts &counts)
{
    QJsonArray list;
    for (const auto &c : counts)
        list.append(QJsonObject{{"ans_objective", c.first}, {"num", c.second}});
    return QJsonDocument(QJsonObject{{"code", 200}, {"data", QJsonObject{{"ques_analy", list}}}})
        .toJson(QJsonDocument::Compact);
}

// The reply carries bare user ids and no names, so a name shown in a student window has to come
// from the lesson's own student data. The order of the ids is kept, and several tests compare it.
QByteArray usersBody(const QStringList &ids)
{
    QJsonArray list;
    for (const QString &id : ids)
        list.append(QJsonObject{{"userId", id}});
    return QJsonDocument(QJsonObject{{"code", 200}, {"data", list}}).toJson(QJsonDocument::Compact);
}

// Ids count up from firstId while names count from 1: questions(3) gives ids 101, 102 and 103
// named "1", "2" and "3". The tests store their statistics under these same ids, and n = 0 gives
// an empty list.
QJsonArray questions(int n, int firstId = 101)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(QJsonObject{{"id", firstId + i}, {"q_name", QString::number(i + 1)}});
    return list;
}

// Rows of the bar's own grab in the accent colour, down the bar's middle.
int fillHeight(QuestionAnswerItem *bar)
{
    // The grab paints the bar first, and the rectangle is read after it. The widget coordinate x
    // is used directly as an image column, which holds at a device pixel ratio of 1.
    const QImage img = bar->grab().toImage();
    const int x = bar->barRect().center().x();
    int rows = 0;
    for (int y = 0; y < img.height(); ++y)
        rows += QColor(img.pixel(x, y)) == kFill;
    return rows;
}

// Pixels of a rectangle that are clearly reddish (the praise icon's colour).
int accentPixels(const QImage &img, const QRect &area)
{
    // The limits accept the accent colour, whose channels are 222, 111 and 111, and reject white,
    // whose green and blue are too high. The area must lie inside the image. QRect's bottom() and
    // right() are inclusive, hence the <= in the loops, and an empty area gives 0.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c(img.pixel(x, y));
            n += c.red() > 180 && c.green() < 150 && c.blue() < 150;
        }
    return n;
}

QStringList ids(const QList<KvMqtt::Student> &list)
{
    QStringList out;
    for (const KvMqtt::Student &s : list)
        out << s.uuid;
    return out;
}

// Reads the ids from the model behind the list, in model order, so the result does not depend on
// scrolling or on which rows are painted.
QStringList shown(QuestionNoAnswerWidget *w)
{
    return ids(w->model()->allStudents());
}

QStringList checkedAnswers(QuestionSubmissionDetailsWidget *w)
{
    QStringList out;
    for (QPushButton *b : w->answerButtons())
        if (b->isChecked())
            out << b->property("answer").toString();
    return out;
}

// Collects the keys of the bars flagged as right, so a test comparing with a one-element list also
// fails when a second bar is still marked. The map is held in one local so that both iterators
// belong to the same object.
QStringList markedBars(QuestionSubmissionDetailsWidget *w)
{
    QStringList out;
    const auto bars = w->answerBars();
    for (auto it = bars.cbegin(); it != bars.cend(); ++it)
        if (it.value()->isRightAnswer())
            out << it.key();
    return out;
}

} // namespace

using QuestionTestSupport::logged;
using QuestionTestSupport::saveShot;

// Fixture that runs one lesson for the whole file: initTestCase() starts the servers and joins the
// tablets, and init() puts the canned replies, logs and messages back before each test row. A test
// stores its replies first, then calls open(), acts on the window and checks both the widgets and
// the requests the server recorded. The route handlers read the reply members when a request
// arrives, so a test changes an answer by assigning a member and not by adding a route.
class TestObjectiveResults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void barFill_data();
    void barFill();
    void barLabels();
    void barClicks();
    void tabPaint();

    void statistics_data();
    void statistics();
    void rightAnswer_data();
    void rightAnswer();
    void tabsMove();
    void lateStatisticsDropped();

    void answerStudents_data();
    void answerStudents();
    void notAnswered_data();
    void notAnswered();
    void praise_data();
    void praise();

    void badReplies_data();
    void badReplies();
    void setAnswerFailureTold();
    void questionPicture();
    void filledWindowShot();

private:
    // The window as the dialog fills it: activity, then the setters in the
    // dialog's order, shown, then the question list.
    std::unique_ptr<QuestionSubmissionDetailsWidget> open(int type, int options, int mode, const QJsonArray &list);
    // Replaces the whole stored reply of that question, including a delay set earlier, so delayMs
    // has to be set after this call.
    void answerStatistics(int qid, const Counts &counts) { m_analysis[qid] = FakeHttpServer::Reply::json(analysisBody(counts)); }
    QuestionAnswerItem *paintedBar(QuestionSubmissionDetailsWidget *w, const QString &answer);

    // Declared before the tablets and therefore destroyed after them, since members are destroyed
    // in reverse order of declaration.
    LessonRig m_rig;
    // Keyed by student uuid and owning the connections. std::map accepts the move-only unique_ptr
    // as a value, which QMap does not.
    std::map<QString, std::unique_ptr<FakeTablet>> m_tablets;
    QTranslator m_translator;
    QTemporaryDir m_loginDir;
    // Statistics replies by question id. A question without an entry is answered with empty
    // statistics, so a test only has to set up the questions it looks at.
    QMap<int, FakeHttpServer::Reply> m_analysis;
    FakeHttpServer::Reply m_answerList;
    FakeHttpServer::Reply m_notCommitted;
    FakeHttpServer::Reply m_setAnswer;
};

void TestObjectiveResults::initTestCase()
{
    FontHelper::installApplicationFont();
    // Test mode must be on before the next line asks for the data folder: it redirects the
    // standard paths to test locations, and without it the recursive removal would hit the user's
    // real application data.
    QStandardPaths::setTestModeEnabled(true);
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    QVERIFY(m_translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    // Installed before any window is built, because a text fetched through tr() is translated at
    // the moment of the call.
    QCoreApplication::installTranslator(&m_translator);
    QVERIFY(m_loginDir.isValid());
    // Moves login.ini into a temporary directory that is deleted together with the fixture, so the
    // run does not depend on a login file already on the machine.
    PublicUtils::setLoginIniPath(m_loginDir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:31"));
    // Set once for the run. praise() needs the award to be still there right after the evaluate
    // request and then gone within the five seconds QTRY_VERIFY waits by default, so this value
    // must not be too short or too long.
    AwardItem::lifeMsecs = 150;
    QuestionTestSupport::startRecordingLog();

    QString why;
    QVERIFY2(m_rig.start(&why), qPrintable(why));
    m_rig.routeClasses({{"1", QStringLiteral("一班"), 3, {"p1", "p2", "p3"}},
                        {"2", QStringLiteral("二班"), 2, {"p4", "p5"}}});
    m_rig.routeClassroom(m_rig.classroom, QStringLiteral("guid-results"), QStringLiteral("10.2.0.1"));
    // The map is searched at request time, so a test may set or delay a reply up to the moment the
    // window asks. A missing or non-numeric qid converts to 0, which no test stores, and gets
    // empty statistics.
    m_rig.classroom.route("GET", kAnalysis, [this](const FakeHttpServer::Request &r) {
        return m_analysis.value(r.queryValue("qid").toInt(), FakeHttpServer::Reply::json(analysisBody({})));
    });
    m_rig.classroom.route("GET", kAnswerList, [this](const FakeHttpServer::Request &) { return m_answerList; });
    m_rig.classroom.route("GET", kNotCommitted, [this](const FakeHttpServer::Request &) { return m_notCommitted; });
    m_rig.classroom.route("POST", kSetAnswer, [this](const FakeHttpServer::Request &) { return m_setAnswer; });
    // A fixed reply suffices here because no test varies the answer to the evaluate post.
    m_rig.classroom.route("POST", kEvaluate, FakeHttpServer::Reply::json("{\"code\":200}"));
    m_rig.setTeacher(QStringLiteral("t-results"), QStringLiteral("results"));
    QVERIFY2(m_rig.beginLesson({"1", "2"}, 2, &why), qPrintable(why));

    for (const Pupil &p : kPupils) {
        auto t = m_rig.tablet(p.uuid, p.name);
        QVERIFY(t);
        // Subscribing before the join is published makes sure that no command sent in response to
        // the join, or later, is missed. The # wildcard covers the topics below /edu/scr/cmd/.
        QVERIFY(t->subscribe(QStringLiteral("/edu/scr/cmd/#"), 2));
        QVERIFY(t->publishEnvelope(QStringLiteral("/edu/scr/status/%1/%2").arg(p.classId, p.uuid),
                                   QStringLiteral("status"), QStringLiteral("join"), {{"classid", p.classId}}, 1));
        // The map keeps the connection alive after the loop turn ends. Left in the local variable,
        // the tablet would be destroyed here and its student would not stay in the lesson.
        m_tablets[p.uuid] = std::move(t);
    }
    // Joins are processed asynchronously, so the test functions may start only when the session
    // counts four online students. Student p5 never joins and must not be waited for.
    QTRY_COMPARE_WITH_TIMEOUT(UserSession::instance()->onlineStudents().size(), kPupils.size(), 10000);
}

// The lesson is ended while the tablets still exist; they are dropped next, and the log recording
// stops last so that it covers both steps.
void TestObjectiveResults::cleanupTestCase()
{
    QString why;
    m_rig.endLesson(&why);
    m_tablets.clear();
    QuestionTestSupport::stopRecordingLog();
}

// Runs before each data row. Many checks expect an exact number of requests, a log line or an
// "evaluate" message, and leftovers of the previous row would satisfy or spoil them. The default
// replies are successes with empty lists, so a test that ignores a route gets a harmless answer.
void TestObjectiveResults::init()
{
    m_analysis.clear();
    m_answerList = FakeHttpServer::Reply::json(usersBody({}));
    m_notCommitted = FakeHttpServer::Reply::json(usersBody({}));
    m_setAnswer = FakeHttpServer::Reply::json("{\"code\":200}");
    m_rig.classroom.clearLog();
    for (auto &t : m_tablets)
        t.second->clearMessages();
    QuestionTestSupport::logLines().clear();
}

std::unique_ptr<QuestionSubmissionDetailsWidget> TestObjectiveResults::open(int type, int options, int mode,
                                                                           const QJsonArray &list)
{
    auto w = std::make_unique<QuestionSubmissionDetailsWidget>();
    w->setActyGuid(QStringLiteral("acty-7"));
    w->setWindowTitle(QStringLiteral("单选-全体答题"));
    w->setTitle(QStringLiteral("单选-全体答题"));
    w->setQuestionType(type);
    w->setOptionNum(options);
    // questionPicture() checks the saved file for exactly this size and colour, so both places
    // have to change together.
    QPixmap picture(64, 48);
    picture.fill(Qt::darkCyan);
    w->setScreenshot(picture, QString());
    w->setAnswerMode(mode);
    // These two ids are the scope of the question; notAnswered() relies on them when it expects p3
    // and p5 to be filtered out in mode 0.
    w->setStudentIds({"p1", "p2"});
    w->setNoAnswerNum(0);
    w->show();
    // A null result tells the caller that the window did not appear, which is why the tests verify
    // the pointer before using it.
    if (!QTest::qWaitForWindowExposed(w.get()))
        return nullptr;
    // Handing over a non-empty list leads to the statistics request for the first question.
    // Replies must therefore be stored before open() is called, or the window would receive the
    // empty default.
    w->setQuestionList(list);
    return w;
}

// Bars exist only after the statistics reply has arrived, and their rectangle is empty until they
// have been painted. The bar is looked up afresh on each poll for that reason. If it does not
// appear in time the result is null, so callers check it before clicking.
QuestionAnswerItem *TestObjectiveResults::paintedBar(QuestionSubmissionDetailsWidget *w, const QString &answer)
{
    QuestionAnswerItem *bar = nullptr;
    TestSupport::waitUntil([&] {
        bar = w->answerBars().value(answer);
        return bar && !bar->barRect().isEmpty();
    });
    return bar;
}

// ---- bars and tabs ---------------------------------------------------------

void TestObjectiveResults::barFill_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("fill");
    QTest::newRow("none") << 0 << 5 << 430 << 0;
    QTest::newRow("all") << 5 << 5 << 430 << 300;
    // Height 430 leaves 300 rows, so 1 of 3 fills 100; height 331 leaves 201, so 2 of 3 fills 134.
    // Both products are whole numbers, where a floating-point result slightly below them would
    // lose a row in the cast to int.
    QTest::newRow("a third truncates") << 1 << 3 << 430 << 100;
    QTest::newRow("two thirds truncates") << 2 << 3 << 331 << 134;
    // Dividing by a total of 0 is avoided by taking it as 1: 1 / 1 x (330 - 130) gives the full
    // 200 rows.
    QTest::newRow("total 0 reads as 1") << 1 << 0 << 330 << 200;
    QTest::newRow("nobody at all") << 0 << 0 << 330 << 0;
}

// The fill is (int)(count / total x (height - 130)) rows of the accent colour,
// the height being the list's.
void TestObjectiveResults::barFill()
{
    QFETCH(int, count);
    QFETCH(int, total);
    QFETCH(int, height);
    QFETCH(int, fill);
    QWidget list;
    list.setFixedSize(80, height);
    auto *bar = new QuestionAnswerItem(&list);
    bar->setAnswer(QStringLiteral("A"), false, 0);
    bar->setCount(count);
    bar->setTotal(total);
    // The height of 100 is wrong on purpose. The bar is expected to take the height of its parent,
    // and the QTRY_COMPARE on the height below would prove nothing if it already matched.
    bar->resize(70, 100);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTRY_COMPARE(bar->height(), height);
    QCOMPARE(fillHeight(bar), fill);
    QCOMPARE(bar->total(), total == 0 ? 1 : total);
    // The bar area starts at row 50 and is 130 rows shorter than the widget, so 80 rows stay free
    // beneath it. At height 430 it covers rows 50 to 349.
    QCOMPARE(bar->barRect(), QRect(12, 50, 45, height - 130));
}

// Judge bars carry a tick or a cross and no text; the praise icon is drawn
// only on the right answer's bar.
void TestObjectiveResults::barLabels()
{
    QWidget list;
    list.setFixedSize(400, 400);
    // The bars belong to the list widget through their parent, so its destructor deletes them.
    // Each is 70 wide, and the x steps of 80 keep them apart.
    auto make = [&list](const QString &answer, bool isjudge, int type, int x) {
        auto *bar = new QuestionAnswerItem(&list);
        bar->setAnswer(answer, isjudge, type);
        bar->setGeometry(x, 0, 70, 400);
        return bar;
    };
    QuestionAnswerItem *tickA = make("A", true, 2, 0);
    QuestionAnswerItem *tickText = make("whatever", true, 2, 80);
    QuestionAnswerItem *cross = make("B", false, 2, 160);
    QuestionAnswerItem *letter = make("A", false, 0, 240);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // With the judge flag set the answer text must not influence the painting, so "A" and
    // "whatever" have to give identical images.
    QCOMPARE(tickA->grab().toImage(), tickText->grab().toImage());
    QVERIFY(tickA->grab().toImage() != cross->grab().toImage());
    QVERIFY(letter->grab().toImage() != tickA->grab().toImage());

    // The strip starts 30 rows below the bar's last row. At height 400 the bar ends at row 319, so
    // the strip covers rows 349 to 399. It holds no reddish pixel before the answer is marked,
    // which ties the pixels found later to the praise icon.
    const QRect below(0, letter->barRect().bottom() + 30, 70, 400 - letter->barRect().bottom() - 30);
    QCOMPARE(accentPixels(letter->grab().toImage(), below), 0);
    letter->setRightAnswer(true);
    letter->update();
    // The icon's rectangle is filled in by a repaint, and update() merely schedules one, so the
    // test has to wait for it.
    QTRY_VERIFY(!letter->praiseRect().isEmpty());
    QVERIFY(below.contains(letter->praiseRect()));
    QVERIFY(accentPixels(letter->grab().toImage(), letter->praiseRect()) > 20);
}

void TestObjectiveResults::barClicks()
{
    QWidget list;
    list.setFixedSize(80, 430);
    auto *bar = new QuestionAnswerItem(&list);
    bar->setAnswer(QStringLiteral("C"), false, 0);
    bar->setRightAnswer(true);
    QSignalSpy praised(bar, &QuestionAnswerItem::clickedPraise);
    QSignalSpy viewed(bar, &QuestionAnswerItem::clickedViewStudents);

    // Not painted yet: nothing to hit.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(30, 100));
    QCOMPARE(viewed.count() + praised.count(), 0);

    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTRY_VERIFY(!bar->praiseRect().isEmpty());
    // Kept as a point because praiseRect() becomes empty once the answer is no longer right, and
    // the last click must hit the same spot again.
    const QPoint icon = bar->praiseRect().center();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->barRect().center());
    QCOMPARE(viewed.count(), 1);
    // The signal hands back the three values given to setAnswer(): the answer, the judge flag and
    // the question type.
    QCOMPARE(viewed.first(), (QVariantList{"C", false, 0}));

    // A press on the icon that is released elsewhere must not praise. The release point (5, 5)
    // also lies outside the bar area, which starts at (12, 50), so it must not open the student
    // list either; the last comparison of viewed covers that.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, icon);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(praised.count(), 0);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, icon);
    QCOMPARE(praised.count(), 1);
    QCOMPARE(praised.first().first().toString(), QStringLiteral("C"));

    // The right answer moved to another bar: the old icon area is dead.
    bar->setRightAnswer(false);
    bar->update();
    QTRY_VERIFY(bar->praiseRect().isEmpty());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, icon);
    QCOMPARE(praised.count(), 1);
    QCOMPARE(viewed.count(), 1);
}

void TestObjectiveResults::tabPaint()
{
    QWidget row;
    row.setFixedSize(100, 50);
    auto *on = new QuestionTitleItem(&row);
    auto *off = new QuestionTitleItem(&row);
    on->setGeometry(0, 0, 45, 50);
    off->setGeometry(50, 0, 45, 50);
    on->setTitle("1");
    off->setTitle("2");
    on->setSelected(true);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    const QImage a = on->grab().toImage();
    const QImage b = off->grab().toImage();
    // Row 44 must have the accent colour over the full width of 45 pixels, which is the underline
    // of the selected tab.
    for (int x = 0; x < 45; ++x)
        QCOMPARE(QColor(a.pixel(x, 50 - 6)), kFill);
    QCOMPARE(accentPixels(b, b.rect()), 0);
    // This area covers rows 10 to 34 and ends above the underline, so reddish pixels in it come
    // from the title text.
    QVERIFY(accentPixels(a, QRect(0, 10, 45, 25)) > 0);
}

// ---- statistics and right answers ------------------------------------------

void TestObjectiveResults::statistics_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("questionCount");
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<QStringList>("bars");
    QTest::addColumn<int>("barsWidth");
    QTest::addColumn<int>("tabsWidth");

    const Counts zeros4{{"A", 0}, {"B", 0}, {"C", 0}, {"D", 0}};
    // A bar takes 80 pixels and a tab 75: four answers give 320 and two questions give 150. Single
    // choice and judge questions keep the bars of answers nobody chose.
    QTest::newRow("single, nobody") << 0 << 4 << 2 << zeros4 << QStringList{"A", "B", "C", "D"} << 320 << 150;
    QTest::newRow("judge, nobody") << 2 << 0 << 1 << Counts{{"A", 0}, {"B", 0}} << QStringList{"A", "B"} << 160 << 75;
    // Multiple choice leaves out combinations with a count of 0, so AB gets no bar and two bars of
    // 80 remain. If nobody answered, as in the next row, no bar is left and the width is 0.
    QTest::newRow("multiple drops 0") << 1 << 4 << 3 << Counts{{"A", 2}, {"AB", 0}, {"AC", 1}}
                                      << QStringList{"A", "AC"} << 160 << 225;
    QTest::newRow("multiple, nobody") << 1 << 3 << 1 << Counts{{"A", 0}, {"B", 0}} << QStringList{} << 0 << 75;
    Counts many;
    QStringList manyBars;
    for (int i = 0; i < 13; ++i) {
        many << qMakePair(QString(QChar('A' + i)), i);
        manyBars << QString(QChar('A' + i));
    }
    // Both strips have an upper limit: 13 bars would need 1040 pixels and stop at 980, and 16 tabs
    // would need 1200 and stop at 1140.
    QTest::newRow("13 answers clip") << 0 << 13 << 16 << many << manyBars << 980 << 1140;
    // For this row the test returns before it compares the bars or their width; the tab width of
    // 0, the position and the absence of a statistics request are what it checks.
    QTest::newRow("no questions") << 0 << 4 << 0 << Counts{{"A", 1}} << QStringList{} << 980 << 0;
}

void TestObjectiveResults::statistics()
{
    QFETCH(int, type);
    QFETCH(int, options);
    QFETCH(int, questionCount);
    QFETCH(Counts, counts);
    QFETCH(QStringList, bars);
    QFETCH(int, barsWidth);
    QFETCH(int, tabsWidth);
    // Stored before the window opens, since open() already leads to the request for question 101.
    answerStatistics(101, counts);
    auto w = open(type, options, 0, questions(questionCount));
    QVERIFY(w);
    QCOMPARE(w->questionTabs().size(), questionCount);
    QCOMPARE(w->form()->titleListWidget->width(), tabsWidth);
    if (questionCount == 0) {
        QCOMPARE(w->currentPosition(), 1);
        // Any request of the window comes after the statistics it did not ask for.
        QTest::mouseClick(w->form()->noAnswerBtn, Qt::LeftButton);
        QTRY_COMPARE(m_rig.classroom.requestsTo(kNotCommitted).size(), 1);
        QTRY_VERIFY(logged("objective results reply"));
        QCOMPARE(m_rig.classroom.requestsTo(kAnalysis).size(), 0);
        return;
    }
    // The log line marks that the reply has come in. After it the bars can be compared directly,
    // without retrying.
    QTRY_VERIFY(logged("objective results reply"));
    QCOMPARE(w->form()->answerWidget->width(), barsWidth);
    QCOMPARE(w->answerBars().keys(), bars);
    const auto requests = m_rig.classroom.requestsTo(kAnalysis);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("GET"));
    QCOMPARE(requests.first().queryValue("actyguid"), QStringLiteral("acty-7"));
    QCOMPARE(requests.first().queryValue("qid"), QStringLiteral("101"));
    QVERIFY(requests.first().header("access_token").isEmpty());
    // A judge question has two buttons whatever the option count says; its data row passes 0
    // options.
    QCOMPARE(w->answerButtons().size(), type == 2 ? 2 : options);
    QVERIFY(checkedAnswers(w.get()).isEmpty());
    // Until a right answer is known the label holds a single space and not an empty text or 0%.
    QCOMPARE(w->form()->accuracyLabel->text(), QStringLiteral(" "));
}

void TestObjectiveResults::rightAnswer_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mode");
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QString>("accuracy");

    const Counts abc{{"A", 1}, {"B", 2}, {"C", 0}};
    // Accuracy is the share of the exact answer in the sum of the counts, rounded to the nearest
    // percent: 1 of 3 gives 33% and 2 of 3 gives 67%.
    QTest::newRow("single 1 of 3") << 0 << 0 << abc << QStringList{"A"} << "A" << QStringList{"A"} << "33%";
    // In single choice a second click replaces the first answer, so B alone stays marked.
    QTest::newRow("single 2 of 3") << 0 << 0 << abc << QStringList{"A", "B"} << "B" << QStringList{"B"} << "67%";
    QTest::newRow("single nobody right") << 0 << 0 << abc << QStringList{"C"} << "C" << QStringList{"C"} << "0%";
    // With a sum of 0 the accuracy is 0%, so the division by zero has to be avoided.
    QTest::newRow("single all zero") << 0 << 0 << Counts{{"A", 0}, {"B", 0}} << QStringList{"A"} << "A"
                                     << QStringList{"A"} << "0%";
    // The answer is built in letter order, not click order: C then A gives AC. Only the bar with
    // exactly that key counts, so the accuracy is 3 / (1 + 3 + 2) = 50%, and the bars A and C stay
    // unmarked.
    QTest::newRow("multiple exact bar") << 1 << 0 << Counts{{"A", 1}, {"AC", 3}, {"C", 2}} << QStringList{"C", "A"}
                                        << "AC" << QStringList{"AC"} << "50%";
    QTest::newRow("judge cross") << 2 << 0 << Counts{{"A", 3}, {"B", 1}} << QStringList{"B"} << "B"
                                 << QStringList{"B"} << "25%";
    // Mode 4 hides the two accuracy labels but still computes the text, which is why a percentage
    // is expected here as well.
    QTest::newRow("rush hides accuracy") << 0 << 4 << abc << QStringList{"B"} << "B" << QStringList{"B"} << "67%";
}

// A click on the answer buttons marks the bar of that exact answer, shows the
// accuracy and stores the answer; a later statistics reply of the same tab
// checks the buttons again by substring.
void TestObjectiveResults::rightAnswer()
{
    QFETCH(int, type);
    QFETCH(int, mode);
    QFETCH(Counts, counts);
    QFETCH(QStringList, clicks);
    QFETCH(QString, answer);
    QFETCH(QStringList, marked);
    QFETCH(QString, accuracy);
    answerStatistics(101, counts);
    // The second question has a single bar, so the number and the keys of the bars tell which
    // question is on display.
    answerStatistics(102, {{"A", 1}});
    auto w = open(type, 3, mode, questions(2));
    QVERIFY(w);
    QTRY_VERIFY(!w->answerBars().isEmpty());
    for (const QString &c : clicks) {
        for (QPushButton *b : w->answerButtons())
            if (b->property("answer").toString() == c)
                QTest::mouseClick(b, Qt::LeftButton);
    }
    // Compared without waiting: the marking and the accuracy are expected right after the click
    // and do not depend on the reply to the post.
    QCOMPARE(markedBars(w.get()), marked);
    QCOMPARE(w->form()->accuracyLabel->text(), accuracy);
    QCOMPARE(w->form()->accuracyLabel->isVisible(), mode != 4);
    QCOMPARE(w->form()->accuracyTextLabel->isVisible(), mode != 4);
    // A judge answer is shown as a picture through the label's style sheet, so its text must be
    // empty.
    if (type == 2) {
        QVERIFY(w->form()->answerLabel->text().isEmpty());
        QVERIFY(w->form()->answerLabel->styleSheet().contains(answer == "A" ? "duihao_select" : "chahao_select"));
    } else {
        QCOMPARE(w->form()->answerLabel->text(), answer);
    }
    QTRY_COMPARE(m_rig.classroom.requestsTo(kSetAnswer).size(), clicks.size());
    // One post per click; they may arrive in any order over parallel connections.
    QStringList posted;
    for (const auto &r : m_rig.classroom.requestsTo(kSetAnswer)) {
        QCOMPARE(r.formValue("qid"), QStringLiteral("101"));
        posted << r.formValue("answer");
    }
    QVERIFY2(posted.contains(answer), qPrintable(posted.join(',')));

    // Away to the second question and back: the buttons follow the stored answer.
    w->on_nextBtn_clicked();
    QTRY_COMPARE(w->answerBars().keys(), QStringList{"A"});
    QVERIFY(checkedAnswers(w.get()).isEmpty());
    w->on_preBtn_clicked();
    // Waiting for the bar count works because each row has at least two counts against the single
    // bar of question 102, and the multiple choice row has no zero count that would be dropped.
    QTRY_COMPARE(w->answerBars().size(), counts.size());
    // For the stored answer AC this expects the buttons A and C to be checked and B not, since a
    // button belongs to the answer if its letter occurs in it.
    QStringList expectChecked;
    for (QPushButton *b : w->answerButtons())
        if (answer.contains(b->property("answer").toString()))
            expectChecked << b->property("answer").toString();
    QCOMPARE(checkedAnswers(w.get()), expectChecked);
    QCOMPARE(markedBars(w.get()), marked);
    QCOMPARE(w->form()->accuracyLabel->text(), accuracy);
}

void TestObjectiveResults::tabsMove()
{
    // Each question gets one bar with its own letter, A for 101, B for 102 and C for 103, so the
    // bar key shows whose statistics are on display.
    for (int q = 0; q < 3; ++q)
        answerStatistics(101 + q, {{QString(QChar('A' + q)), 1}});
    auto w = open(0, 4, 0, questions(3));
    QVERIFY(w);
    QTRY_COMPARE(w->answerBars().keys(), QStringList{"A"});
    // Returns the keys of the selected tabs as a list, so that no selected tab or two of them fail
    // the comparison just like a wrong one.
    auto selected = [&w] {
        QList<int> out;
        const auto tabs = w->questionTabs();
        for (auto it = tabs.cbegin(); it != tabs.cend(); ++it)
            if (it.value()->isSelected())
                out << it.key();
        return out;
    };
    QCOMPARE(selected(), QList<int>{1});

    w->on_preBtn_clicked(); // first tab: no move, no request
    QCOMPARE(selected(), QList<int>{1});
    w->on_nextBtn_clicked();
    QTRY_COMPARE(w->answerBars().keys(), QStringList{"B"});
    QCOMPARE(selected(), QList<int>{2});
    // The list counts items from 0 while tabs and positions count from 1, so item 2 is tab 3. The
    // click goes to the viewport because that is the widget which receives the mouse events of an
    // item view.
    QListWidgetItem *third = w->form()->titleListWidget->item(2);
    QTest::mouseClick(w->form()->titleListWidget->viewport(), Qt::LeftButton, Qt::NoModifier,
                      w->form()->titleListWidget->visualItemRect(third).center());
    QTRY_COMPARE(w->answerBars().keys(), QStringList{"C"});
    QCOMPARE(selected(), QList<int>{3});
    // Taken after the bar C has appeared, when the request for the third question is already part
    // of the count.
    const int asked = m_rig.classroom.requestsTo(kAnalysis).size();
    w->on_nextBtn_clicked(); // last tab
    QCOMPARE(selected(), QList<int>{3});
    QCOMPARE(w->currentPosition(), 3);
    QCOMPARE(m_rig.classroom.requestsTo(kAnalysis).size(), asked);
}

// A statistics reply that arrives after the teacher moved to another tab
// leaves that tab's bars alone.
void TestObjectiveResults::lateStatisticsDropped()
{
    answerStatistics(101, {{"LATE", 5}});
    // Holds back the first question's reply so that it arrives after the second question's, which
    // is sent without delay.
    m_analysis[101].delayMs = 400;
    answerStatistics(102, {{"B", 2}});
    auto w = open(0, 4, 0, questions(2));
    QVERIFY(w);
    w->on_nextBtn_clicked();
    QTRY_COMPARE(w->answerBars().keys(), QStringList{"B"});
    // Waits until the late reply has really been handled. The bars are compared again afterwards,
    // because the earlier check ran before it came in.
    QTRY_VERIFY(logged("no longer shown"));
    QCOMPARE(w->answerBars().keys(), QStringList{"B"});
    QCOMPARE(w->currentPosition(), 2);
}

// ---- students ---------------------------------------------------------------

void TestObjectiveResults::answerStudents_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("reply");
    QTest::addColumn<QString>("title");
    QTest::newRow("single") << 0 << "B" << QStringList{"p2", "p3"} << "B";
    // The & belongs to the value and must be encoded in the query. Sent raw, it would split the
    // value into selectStr=A and a separate item B, which the check for exactly three query items
    // catches.
    QTest::newRow("one value with &") << 1 << "A&B" << QStringList{"p1"} << "A&B";
    QTest::newRow("judge true") << 2 << "A" << QStringList{"p4", "p1"} << QStringLiteral("对");
    QTest::newRow("judge false") << 2 << "B" << QStringList{"p3"} << QStringLiteral("错");
    QTest::newRow("nobody: no window") << 0 << "B" << QStringList{} << "";
}

void TestObjectiveResults::answerStudents()
{
    QFETCH(int, type);
    QFETCH(QString, answer);
    QFETCH(QStringList, reply);
    QFETCH(QString, title);
    // Adds a second bar next to A: the tested answer itself, or B when the tested answer is A, so
    // that the key A does not occur twice.
    answerStatistics(101, {{"A", 1}, {answer == "A" ? "B" : answer, 2}});
    m_answerList = FakeHttpServer::Reply::json(usersBody(reply));
    auto w = open(type, 4, 0, questions(1));
    QVERIFY(w);
    QuestionAnswerItem *bar = paintedBar(w.get(), answer);
    QVERIFY(bar);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->barRect().center());
    QTRY_COMPARE(m_rig.classroom.requestsTo(kAnswerList).size(), 1);
    const auto r = m_rig.classroom.requestsTo(kAnswerList).first();
    QCOMPARE(r.queryValue("actyguid"), QStringLiteral("acty-7"));
    QCOMPARE(r.queryValue("qid"), QStringLiteral("101"));
    QCOMPARE(r.queryValue("selectStr"), answer);
    QCOMPARE(r.queryItems().queryItems().size(), 3);
    QuestionNoAnswerWidget *list = w->answerStudentsWindow();
    if (reply.isEmpty()) {
        QTRY_VERIFY(logged("objective results reply"));
        QVERIFY(!list->isVisible());
        return;
    }
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(shown(list), reply);
    QCOMPARE(list->titleLabel->text(), title);
    // The reply contained just ids, so the name has to match the one the session knows for that
    // uuid. The following check excludes the case where both names are empty.
    QCOMPARE(list->model()->allStudents().first().name, UserSession::instance()->findStudent(reply.first()).name);
    QVERIFY(!list->model()->allStudents().first().name.isEmpty());
    saveShot(list, QStringLiteral("objective-answer-students.png"));
}

void TestObjectiveResults::notAnswered_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("reply");
    QTest::addColumn<QStringList>("listed");
    // The students in scope are p1 and p2.
    QTest::newRow("all: scope only") << 0 << QStringList{"p3", "p2", "p1", "p5"} << QStringList{"p2", "p1"};
    QTest::newRow("designated: everyone") << 1 << QStringList{"p3", "p5"} << QStringList{"p3", "p5"};
    QTest::newRow("rush: everyone") << 4 << QStringList{"p4"} << QStringList{"p4"};
    QTest::newRow("all: none in scope") << 0 << QStringList{"p3"} << QStringList{};
    QTest::newRow("nobody") << 2 << QStringList{} << QStringList{};
}

void TestObjectiveResults::notAnswered()
{
    QFETCH(int, mode);
    QFETCH(QStringList, reply);
    QFETCH(QStringList, listed);
    m_notCommitted = FakeHttpServer::Reply::json(usersBody(reply));
    auto w = open(0, 4, mode, questions(1));
    QVERIFY(w);
    // No row lists 9 students, so the button text can match only after the reply has updated it.
    // The 0 set by open() would already match the rows that expect nobody.
    w->setNoAnswerNum(9);
    QTest::mouseClick(w->form()->noAnswerBtn, Qt::LeftButton);
    QTRY_COMPARE(w->form()->noAnswerBtn->text(), QStringLiteral("未作答(%1)").arg(listed.size()));
    const auto r = m_rig.classroom.requestsTo(kNotCommitted);
    QCOMPARE(r.size(), 1);
    // The whole query is compared: this request names the activity and carries no question id.
    QCOMPARE(r.first().query, QStringLiteral("actyguid=acty-7"));
    // The window object exists even when nobody is listed; it just stays hidden.
    QVERIFY(w->noAnswerWindow());
    QCOMPARE(w->noAnswerWindow()->isVisible(), !listed.isEmpty());
    if (!listed.isEmpty()) {
        QCOMPARE(shown(w->noAnswerWindow()), listed);
        QCOMPARE(w->noAnswerWindow()->windowTitle(), QStringLiteral("未作答"));
    }
    // Closing the results closes the student windows too.
    QSignalSpy closed(w.get(), &QuestionSubmissionDetailsWidget::closeDetailsWidget);
    QTest::mouseClick(w->form()->closeBtn, Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w->noAnswerWindow()->isVisible());
}

void TestObjectiveResults::praise_data()
{
    QTest::addColumn<QStringList>("reply");
    QTest::addColumn<QStringList>("praised");
    // p5 is not online and drops out of the message, while the others keep the order of the reply.
    QTest::newRow("online ones only") << QStringList{"p1", "p5", "p2"} << QStringList{"p1", "p2"};
    QTest::newRow("everyone online") << QStringList{"p4", "p3", "p2", "p1"} << QStringList{"p4", "p3", "p2", "p1"};
    QTest::newRow("nobody chose it") << QStringList{} << QStringList{};
}

// The praise icon of the right bar: the students of that answer, the
// evaluate form on the classroom service, the award over a mask, and the
// "evaluate" message naming only the students of the answer who are here.
void TestObjectiveResults::praise()
{
    QFETCH(QStringList, reply);
    QFETCH(QStringList, praised);
    // The bar's count agrees with the number of students in the reply, including the row where
    // nobody chose the answer.
    answerStatistics(101, {{"A", reply.size()}, {"B", 1}});
    m_answerList = FakeHttpServer::Reply::json(usersBody(reply));
    auto w = open(0, 4, 0, questions(1));
    QVERIFY(w);
    QuestionAnswerItem *bar = paintedBar(w.get(), "A");
    QVERIFY(bar);
    for (QPushButton *b : w->answerButtons())
        if (b->property("answer").toString() == "A")
            QTest::mouseClick(b, Qt::LeftButton);
    // Marking A as right makes the icon appear with the next repaint, so its rectangle has to be
    // waited for before it can be clicked.
    QTRY_VERIFY(!bar->praiseRect().isEmpty());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->praiseRect().center());

    QTRY_COMPARE(m_rig.classroom.requestsTo(kEvaluate).size(), 1);
    const auto form = m_rig.classroom.requestsTo(kEvaluate).first();
    QCOMPARE(form.formValue("actyguid"), QStringLiteral("acty-7"));
    QCOMPARE(form.formValue("qid"), QStringLiteral("101"));
    QCOMPARE(form.formValue("answer"), QStringLiteral("A"));
    QCOMPARE(form.formValue("source"), QStringLiteral("1"));
    QCOMPARE(m_rig.classroom.requestsTo(kAnswerList).first().queryValue("selectStr"), QStringLiteral("A"));
    // Must be looked up soon after the evaluate request arrives, as the award disappears by itself
    // after a short time; that is checked a few lines below.
    AwardItem *award = w->findChild<AwardItem *>();
    QVERIFY(award);
    QVERIFY(PublicUtils::maskWidget);
    // The mask leaves a margin of 15 pixels on each side of the window.
    QCOMPARE(PublicUtils::maskWidget->geometry(), QRect(15, 15, w->width() - 30, w->height() - 30));
    QTRY_VERIFY(!w->findChild<AwardItem *>());
    QTRY_VERIFY(!PublicUtils::maskWidget || !PublicUtils::maskWidget->isVisible());

    if (praised.isEmpty())
        return; // nobody to address: no message (see the window's praise)
    FakeTablet::Message msg;
    // Listening on p1 is enough because p1 is among the praised students in both rows that reach
    // this point.
    QVERIFY(m_tablets.at("p1")->waitForMessage(
        [](const FakeTablet::Message &m) { return m.json().value("type").toString() == "evaluate"; }, 5000, &msg));
    QCOMPARE(dataOf(msg).value("evaluate").toInt(), 6);
    // If the praised students are as many as the tablets that joined, the message says "all".
    // Otherwise it says "part" and lists the ids in the order of the reply.
    if (praised.size() == kPupils.size()) {
        QCOMPARE(msg.json().value("action").toString(), QStringLiteral("all"));
    } else {
        QCOMPARE(msg.json().value("action").toString(), QStringLiteral("part"));
        QStringList got;
        for (const QJsonValue &v : dataOf(msg).value("studentid").toArray())
            got << v.toString();
        QCOMPARE(got, praised);
    }
}

// ---- bad replies --------------------------------------------------------------

void TestObjectiveResults::badReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("deleteWindow");
    // The body alone would be valid, so the HTTP status must be what rejects it. The answer Z
    // stands for data that must not be shown: if a reply were accepted, its bar would replace A
    // and B.
    QTest::newRow("status 500") << 500 << analysisBody({{"Z", 1}}) << false;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << false;
    QTest::newRow("code 500") << 200 << QByteArray("{\"code\":500,\"data\":{\"ques_analy\":[{\"ans_objective\":\"Z\",\"num\":1}]}}") << false;
    QTest::newRow("no ques_analy") << 200 << QByteArray("{\"code\":200,\"data\":{}}") << false;
    QTest::newRow("ques_analy no array") << 200 << QByteArray("{\"code\":200,\"data\":{\"ques_analy\":7}}") << false;
    QTest::newRow("negative num") << 200 << QByteArray("{\"code\":200,\"data\":{\"ques_analy\":[{\"ans_objective\":\"Z\",\"num\":-2}]}}") << false;
    // Code 500 makes the client log the answer just before the callback runs.
    QTest::newRow("window deleted") << 200 << QByteArray("{\"code\":500}") << true;
}

// The first question shows A and B; a bad reply for the second leaves them,
// logged; a reply after the window is gone does nothing.
void TestObjectiveResults::badReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, deleteWindow);
    answerStatistics(101, {{"A", 1}, {"B", 1}});
    FakeHttpServer::Reply bad = FakeHttpServer::Reply::json(body, status);
    if (body.startsWith('<'))
        bad.contentType = "text/html";
    // The delay leaves time to destroy the window between the arrival of the request at the server
    // and the reply.
    bad.delayMs = deleteWindow ? 300 : 0;
    m_analysis[102] = bad;
    auto w = open(0, 4, 0, questions(2));
    QVERIFY(w);
    QTRY_COMPARE(w->answerBars().keys(), (QStringList{"A", "B"}));
    // The first question's reply has logged "objective results" too; clearing the log makes the
    // waits below match lines from the second question.
    QuestionTestSupport::logLines().clear();
    w->on_nextBtn_clicked();
    if (deleteWindow) {
        QTRY_COMPARE(m_rig.classroom.requestsTo(kAnalysis).size(), 2);
        w.reset();
        // This line comes from the client and shows that the reply was processed. With the window
        // gone, no "objective results" line may follow.
        QTRY_VERIFY(logged("request param:"));
        QVERIFY(!logged("objective results"));
        return;
    }
    QTRY_VERIFY(logged("objective results"));
    QTRY_VERIFY(logged("failed") || logged("dropped"));
    QCOMPARE(w->answerBars().keys(), (QStringList{"A", "B"}));
    // Two bars of 80 pixels each: the layout of the first question is untouched as well.
    QCOMPARE(w->form()->answerWidget->width(), 160);
}

void TestObjectiveResults::setAnswerFailureTold()
{
    QStringList tips;
    PublicUtils::setFloatTipsHandler([&tips](const QString &text, int, QWidget *) { tips << text; });
    m_setAnswer = FakeHttpServer::Reply::json("{\"code\":500}");
    answerStatistics(101, {{"A", 1}});
    auto w = open(0, 2, 0, questions(1));
    QVERIFY(w);
    QTRY_VERIFY(!w->answerBars().isEmpty());
    // With two options the first button is A; clicking it posts the right answer, which the server
    // refuses with code 500.
    QTest::mouseClick(w->answerButtons().first(), Qt::LeftButton);
    QTRY_COMPARE(tips, QStringList{QStringLiteral("正确答案未能保存")});
    // The handler refers to the local list of tips, so it must be taken out before that list goes
    // out of scope.
    PublicUtils::setFloatTipsHandler({});
}

// Without a picture file from the opener, "查看题目" saves the picture in the
// application's data folder, and again when it went missing.
void TestObjectiveResults::questionPicture()
{
    auto w = open(0, 2, 0, questions(0));
    QVERIFY(w);
    const QString topic = QuestionSubmissionDetailsWidget::topicPicturePath();
    QVERIFY(topic.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    for (int round = 0; round < 2; ++round) {
        // Deleted in both rounds: first to rule out a leftover file, then to act as the picture
        // that went missing after it had been saved. Each click therefore has to write the file
        // again.
        QFile::remove(topic);
        QTest::mouseClick(w->form()->viewTopicBtn, Qt::LeftButton);
        QCOMPARE(w->picturePath(), topic);
        const QImage saved(topic);
        QCOMPARE(saved.size(), QSize(64, 48));
        QCOMPARE(QColor(saved.pixel(10, 10)), QColor(Qt::darkCyan));
        KvPhotoPreviewWidget *preview = QuestionGrabDlg::sharedPreview();
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->imagePaths(), QVector<QString>{topic});
        QCOMPARE(preview->titleText(), QStringLiteral("查看题目"));
        preview->close();
    }
    // The preview is shared and not owned by this window, so it is deleted explicitly and does not
    // carry over into the next test.
    QuestionGrabDlg::deleteSharedPreview();
}

// A filled window as the teacher sees it, kept with the test log: three
// answers with 3, 1 and 2 students, A set right.
void TestObjectiveResults::filledWindowShot()
{
    answerStatistics(101, {{"A", 3}, {"B", 1}, {"C", 2}});
    auto w = open(0, 4, 0, questions(3));
    QVERIFY(w);
    QuestionAnswerItem *a = paintedBar(w.get(), "A");
    QVERIFY(a);
    QTest::mouseClick(w->answerButtons().first(), Qt::LeftButton);
    QCOMPARE(w->form()->accuracyLabel->text(), QStringLiteral("50%"));
    QTRY_VERIFY(!a->praiseRect().isEmpty());
    QuestionAnswerItem *b = paintedBar(w.get(), "B");
    QuestionAnswerItem *c = paintedBar(w.get(), "C");
    // The counts 3, 1 and 2 should fill in the same ratio, but each fill is cut to whole rows.
    // Three times the truncated unit can fall up to 2 rows short of A's fill, which is the
    // tolerance allowed below.
    const int unit = fillHeight(b);
    // Without this, three empty bars would satisfy the ratio checks.
    QVERIFY(unit > 10);
    QVERIFY(qAbs(fillHeight(a) - 3 * unit) <= 2);
    QVERIFY(qAbs(fillHeight(c) - 2 * unit) <= 2);
    QVERIFY(b->praiseRect().isEmpty() && c->praiseRect().isEmpty());
    QVERIFY(accentPixels(a->grab().toImage(), a->praiseRect()) > 20);
    saveShot(w.get(), QStringLiteral("objective-results.png"));
}

// Creates the application object that widgets need and runs the private slots as tests. The moc
// file is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestObjectiveResults)
#include "tst_objectiveresults.moc"
