// The windows that choose who answers, in a lesson whose students join as
// tablets on a real broker: designated students class by class, the random
// draw, raised hands and the first to rush. Screenshots of each window filled
// with the lesson's students land in PELORIN_SCREENSHOT_DIR.
#include "ClassSession.h"
#include "FontHelper.h"
#include "LessonRig.h"
#include "PublicUtils.h"
#include "QuestionBeginAnswerWidget.h"
#include "QuestionDesignatedAnswerWidget.h"
#include "QuestionGrabDlg.h"
#include "QuestionRaiseHandWidget.h"
#include "QuestionRandomAnswerWidget.h"
#include "QuestionRushAnswerWidget.h"
#include "SpinBox.h"
#include "StudentModel.h"
#include "TestSupport.h"
#include "UserSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <map>
#include <memory>

namespace {

// A student as the tests know it: uuid is the key into m_tablets and the last part of the status
// topic, classId the part before it.
struct Pupil
{
    QString uuid;
    QString name;
    QString classId;
};

// Class "1": 张三, 王五, 李四; class "2": 赵六, 孙七.
const QList<Pupil> kPupils = {{"p1", QStringLiteral("张三"), "1"},
                              {"p2", QStringLiteral("王五"), "1"},
                              {"p3", QStringLiteral("李四"), "1"},
                              {"p4", QStringLiteral("赵六"), "2"},
                              {"p5", QStringLiteral("孙七"), "2"}};

// Keeps the order and repeats of the list, so a comparison also checks the row order and a student
// listed twice.
QStringList uuids(const QList<KvMqtt::Student> &list)
{
    QStringList out;
    for (const KvMqtt::Student &s : list)
        out << s.uuid;
    return out;
}

QStringList names(const QList<KvMqtt::Student> &list)
{
    QStringList out;
    for (const KvMqtt::Student &s : list)
        out << s.name;
    return out;
}

// Entry texts in index order; a box without entries gives an empty list, which the rows with no
// chosen class expect.
QStringList comboTexts(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// visualRect() answers in viewport coordinates, so the click goes to the viewport and not to the
// view itself. The window has to be shown first, or the row may have no place yet.
void clickRow(QListView *view, int row)
{
    const QRect r = view->visualRect(view->model()->index(row, 0));
    // A row that does not exist has an invalid rectangle. The check marks the test failed but
    // returns from this helper only, so the caller goes on to its next line.
    QVERIFY(r.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

// Without the variable nothing is written and the test still passes, so plain runs need no
// directory. A failed save fails the test, though the caller carries on.
void saveShot(QWidget *w, const QString &file)
{
    const QString dir = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QVERIFY(w->grab().save(QDir(dir).filePath(file)));
}

// The lesson's chosen classes and mode for one case, put back afterwards.
struct LessonShape
{
    // The old values are taken in the initialiser list, before the body overwrites the shared
    // session. Tests declare the shape before their window, so the window is built with the new
    // values and destroyed before they are put back.
    LessonShape(const QStringList &classes, int mode)
        : oldClasses(ClassSession::instance()->chosenClassIds), oldMode(ClassSession::instance()->mode)
    {
        ClassSession::instance()->chosenClassIds = classes;
        ClassSession::instance()->mode = mode;
    }
    // Runs on an early return too, so a failing QCOMPARE does not hand its classes and mode to the
    // next data row.
    ~LessonShape()
    {
        ClassSession::instance()->chosenClassIds = oldClasses;
        ClassSession::instance()->mode = oldMode;
    }
    QStringList oldClasses;
    int oldMode;
};

} // namespace

// All tests share one lesson: initTestCase() joins the five students and leaves them joined. A
// test that brings in a late student takes it out again and waits for that, because later tests
// count on exactly five in the order of kPupils. Joins and quits travel through the broker, so
// their effect is polled for and not read straight after publishing.
class TestAnswerPickers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void panelFollowsJoins();

    void designatedLists_data();
    void designatedLists();
    void designatedFollowsJoins();
    void designatedTicksAndCloses();

    void randomDraw_data();
    void randomDraw();
    void randomDrawsDiffer();
    void randomRollingAvatar();
    void randomCloses_data();
    void randomCloses();

    void raiseHandTicks_data();
    void raiseHandTicks();
    void raiseHandCloses_data();
    void raiseHandCloses();

    void rushClock();
    void rushCloses_data();
    void rushCloses();

    void screenshots();

private:
    bool join(const Pupil &p);
    bool quit(const Pupil &p);
    // Read anew from the session at each call, so a student appears here only once the join has
    // come back through the broker.
    QList<KvMqtt::Student> joined() const { return UserSession::instance()->onlineStudents(); }

    LessonRig m_rig;
    QTemporaryDir m_loginDir;
    // The application keeps only a pointer to an installed translator, so it has to outlive the
    // windows; a local in initTestCase() would be gone before the first test.
    QTranslator m_translator;
    // Keyed by uuid. A std::map because unique_ptr cannot be copied, which QMap's shared data
    // would need. Late students stay here after quitting, so they can join again.
    std::map<QString, std::unique_ptr<FakeTablet>> m_tablets;
};

// Runs once before the tests, and a failed check here keeps them from running. The paths and the
// translation are set before the lesson starts.
void TestAnswerPickers::initTestCase()
{
    FontHelper::installApplicationFont(); // as the program starts: Noto Sans CJK SC
    // Test mode has to come before the next line: it moves the standard locations to a test
    // directory, and without it removeRecursively() would delete the user's real application data.
    QStandardPaths::setTestModeEnabled(true);
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
    // The windows are later compared with Chinese texts such as 主观-抢答, so a translation that does
    // not load ends the run here and not in scattered text mismatches.
    QVERIFY(m_translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&m_translator);
    QVERIFY(m_loginDir.isValid());
    PublicUtils::setLoginIniPath(m_loginDir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:30"));

    QString why;
    QVERIFY2(m_rig.start(&why), qPrintable(why));
    // The class ids and member uuids have to agree with kPupils, since join() builds its topics
    // from there: three members in class 1 and two in class 2.
    m_rig.routeClasses({{"1", QStringLiteral("一班"), 3, {"p1", "p2", "p3"}},
                        {"2", QStringLiteral("二班"), 2, {"p4", "p5"}}});
    m_rig.routeClassroom(m_rig.classroom, QStringLiteral("guid-answers"), QStringLiteral("10.2.0.1"));
    m_rig.setTeacher(QStringLiteral("t-answers"), QStringLiteral("answers"));
    QVERIFY2(m_rig.beginLesson({"1", "2"}, 2, &why), qPrintable(why));

    // One student at a time, waiting until the session lists it before the next joins. Tablets
    // have separate connections, so joins sent together could arrive in another order, and later
    // tests click rows by number.
    for (const Pupil &p : kPupils) {
        auto t = m_rig.tablet(p.uuid, p.name);
        QVERIFY(t);
        // The map takes the tablet over and t is null afterwards, hence the check comes first;
        // join() then finds the tablet in the map.
        m_tablets[p.uuid] = std::move(t);
        QVERIFY(join(p));
        QTRY_VERIFY_WITH_TIMEOUT(uuids(joined()).contains(p.uuid), 10000);
    }
    // Fixes the order the later tests rely on: row 0 is p1 and row 4 is p5.
    QCOMPARE(names(joined()), (QStringList{QStringLiteral("张三"), QStringLiteral("王五"), QStringLiteral("李四"),
                                           QStringLiteral("赵六"), QStringLiteral("孙七")}));
}

// The lesson ends while the tablets still exist; they are dropped right after it and not left to
// the destruction of the members.
void TestAnswerPickers::cleanupTestCase()
{
    QString why;
    m_rig.endLesson(&why);
    m_tablets.clear();
}

// The tablet has to be in m_tablets already, as at() throws for an unknown uuid. For p1 the topic
// is /edu/scr/status/1/p1. True does not mean the session has seen the join, so callers poll
// joined() or the window.
bool TestAnswerPickers::join(const Pupil &p)
{
    return m_tablets.at(p.uuid)->publishEnvelope(QStringLiteral("/edu/scr/status/%1/%2").arg(p.classId, p.uuid),
                                                 QStringLiteral("status"), QStringLiteral("join"),
                                                 {{"classid", p.classId}}, 1);
}

// Same topic and body as join(), only the action differs. The tablet stays in the map and keeps
// its identity, which lets panelFollowsJoins() join the same student twice.
bool TestAnswerPickers::quit(const Pupil &p)
{
    return m_tablets.at(p.uuid)->publishEnvelope(QStringLiteral("/edu/scr/status/%1/%2").arg(p.classId, p.uuid),
                                                 QStringLiteral("status"), QStringLiteral("quit"),
                                                 {{"classid", p.classId}}, 1);
}

// ---- answering panel ------------------------------------------------------

// With all students answering the total follows the tablets that join and
// leave; reaching 0 missing this way leaves the panel open.
void TestAnswerPickers::panelFollowsJoins()
{
    QuestionBeginAnswerWidget panel;
    QSignalSpy ended(&panel, &QuestionBeginAnswerWidget::endAnswer);
    panel.setAnswerMode(0);
    // The total is given once; the later changes have to come from the panel following the
    // session, since the test does not set it again.
    panel.setTotalNum(joined().size());
    panel.setSubmitNum(2);
    panel.show();
    panel.start();
    // 5 students less 2 submitted leaves 3. The late join makes it 6 - 2 = 4, and the quit brings
    // it back to 3.
    QCOMPARE(panel.noAnswerNum(), 3);

    const Pupil late = {"p7", QStringLiteral("吴十"), "2"};
    auto t = m_rig.tablet(late.uuid, late.name);
    QVERIFY(t);
    m_tablets[late.uuid] = std::move(t);
    QVERIFY(join(late));
    QTRY_COMPARE_WITH_TIMEOUT(panel.noAnswerNum(), 4, 10000);
    QVERIFY(quit(late));
    QTRY_COMPARE_WITH_TIMEOUT(panel.noAnswerNum(), 3, 10000);
    // Joins and quits move the total only; the submitted count stays as it was set.
    QCOMPARE(panel.submitlabel->text(), QStringLiteral("2"));

    // the same moves in raise-hand mode change nothing
    panel.setAnswerMode(2);
    QVERIFY(join(late));
    // The wait is on the session's list and not on the panel: the panel should stay at 3, so
    // checking it at once would pass even before the join had arrived.
    QTRY_VERIFY_WITH_TIMEOUT(uuids(joined()).contains(late.uuid), 10000);
    QCOMPARE(panel.noAnswerNum(), 3);
    QVERIFY(quit(late));
    QTRY_VERIFY_WITH_TIMEOUT(!uuids(joined()).contains(late.uuid), 10000);
    QCOMPARE(ended.count(), 0);
    QVERIFY(panel.isVisible());
}

// ---- designated -----------------------------------------------------------

void TestAnswerPickers::designatedLists_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("classes");
    QTest::addColumn<QStringList>("entries");
    // Item i holds the uuids shown while combo entry i is chosen. The first item is also what the
    // window shows on opening, so there is one even where the combo box has no entries.
    QTest::addColumn<QList<QStringList>>("listedPerEntry");

    const QStringList all = {"p1", "p2", "p3", "p4", "p5"};
    const QStringList one = {"p1", "p2", "p3"};
    const QStringList two = {"p4", "p5"};
    const QString allText = QStringLiteral("全部");
    const QString c1 = QStringLiteral("一班");
    const QString c2 = QStringLiteral("二班");
    QTest::newRow("online, no class") << 2 << QStringList{} << QStringList{} << QList<QStringList>{all};
    // A single chosen class gets its own entry and no 全部 in front; that one appears only with two
    // classes. In mode 2 the list is narrowed to the class.
    QTest::newRow("online, one class") << 2 << QStringList{"1"} << QStringList{c1} << QList<QStringList>{one};
    QTest::newRow("online, two classes") << 2 << QStringList{"1", "2"} << QStringList{allText, c1, c2}
                                         << QList<QStringList>{all, one, two};
    QTest::newRow("offline, no class") << 0 << QStringList{} << QStringList{} << QList<QStringList>{all};
    // In mode 0 the class does not narrow the list: class 2 alone still shows all five, among them
    // p1 to p3 of class 1.
    QTest::newRow("offline, one class") << 0 << QStringList{"2"} << QStringList{c2} << QList<QStringList>{all};
    QTest::newRow("offline, two classes") << 0 << QStringList{"1", "2"} << QStringList{allText, c1, c2}
                                          << QList<QStringList>{all, all, all};
}

void TestAnswerPickers::designatedLists()
{
    QFETCH(int, mode);
    QFETCH(QStringList, classes);
    QFETCH(QStringList, entries);
    QFETCH(QList<QStringList>, listedPerEntry);

    // Has to come before the window, which takes its classes and its students from the session.
    LessonShape shape(classes, mode);
    QuestionDesignatedAnswerWidget w;
    w.show();
    QCOMPARE(comboTexts(w.comboBox), entries);
    QCOMPARE(w.comboBox->isVisible(), !classes.isEmpty());
    // With more than one entry the first is 全部, recognised by its empty class id. A lone entry is
    // a real class and is left out of this check.
    if (entries.size() > 1)
        QCOMPARE(w.comboBox->itemData(0, QuestionDesignatedAnswerWidget::ClassIdRole).toString(), QString());
    QCOMPARE(uuids(w.model()->allStudents()), listedPerEntry.first());
    // Entry 0 was checked as the opening state, so the loop starts at 1 and does nothing for zero
    // or one entry. The slot is called directly with the index; the combo box itself is not moved.
    for (int i = 1; i < entries.size(); ++i) {
        w.classComboBoxChanged(i);
        QCOMPARE(uuids(w.model()->allStudents()), listedPerEntry.at(i));
    }
    w.close();
}

// A window already open takes in a student of its class who joins and drops one who leaves. With
// class 1 alone it starts at 3 of the 5 joined.
void TestAnswerPickers::designatedFollowsJoins()
{
    LessonShape shape({"1"}, 2);
    QuestionDesignatedAnswerWidget w;
    w.show();
    QCOMPARE(w.model()->allCount(), 3);
    const Pupil late = {"p6", QStringLiteral("周八"), "1"};
    auto t = m_rig.tablet(late.uuid, late.name);
    QVERIFY(t);
    m_tablets[late.uuid] = std::move(t);
    QVERIFY(join(late));
    // Waiting for the name, not just for a fourth row, also shows that the name sent by the tablet
    // reached the list.
    QTRY_COMPARE_WITH_TIMEOUT(w.model()->findStudent(late.uuid).name, late.name, 10000);
    QVERIFY(quit(late));
    // findStudent() gives a student with an empty uuid when nobody matches, so the empty uuid
    // means the row is gone.
    QTRY_VERIFY_WITH_TIMEOUT(w.model()->findStudent(late.uuid).uuid.isEmpty(), 10000);
    QCOMPARE(w.model()->allCount(), 3);
    w.close();
}

void TestAnswerPickers::designatedTicksAndCloses()
{
    LessonShape shape({"1", "2"}, 2);
    QuestionDesignatedAnswerWidget w;
    QSignalSpy finished(&w, &QuestionDesignatedAnswerWidget::designatedFinished);
    QSignalSpy abandoned(&w, &QuestionDesignatedAnswerWidget::closeDesignatedAnswer);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.okBtn->isEnabled());
    // Rows 0 to 4 are p1 to p5. Clicking 3, 1, 3, 4 ticks p4, ticks p2, unticks p4 and ticks p5,
    // which leaves p2 and p5.
    clickRow(w.listView, 3);
    QVERIFY(w.okBtn->isEnabled());
    clickRow(w.listView, 1);
    clickRow(w.listView, 3);
    clickRow(w.listView, 4);
    QCOMPARE(w.getSelectedStudents(), (QStringList{"p2", "p5"}));
    QTest::mouseClick(w.okBtn, Qt::LeftButton);
    // OK hides the window too, yet must not count as abandoning: the two signals exclude each
    // other.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(abandoned.count(), 0);
    QVERIFY(!w.isVisible());

    // shown again: the ticks stay, OK waits for a new tick
    w.show();
    QVERIFY(!w.okBtn->isEnabled());
    QCOMPARE(w.getSelectedStudents(), (QStringList{"p2", "p5"}));
    QTest::mouseClick(w.closeBtn, Qt::LeftButton);
    QCOMPARE(abandoned.count(), 1);
    w.show();
    // A further tick enables OK again, so the disabled button at the end is the work of close()
    // and not left over from the showing before.
    clickRow(w.listView, 0);
    QVERIFY(w.okBtn->isEnabled());
    w.close(); // a caller's close abandons too
    QCOMPARE(abandoned.count(), 2);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!w.okBtn->isEnabled());
}

// ---- random ---------------------------------------------------------------

void TestAnswerPickers::randomDraw_data()
{
    QTest::addColumn<int>("candidates");
    // Text and not a number, because the count is typed and may be empty. The number drawn is the
    // smaller of count and candidates, so 9 of 5 gives 5; a zero on either side, or no text, draws
    // nobody.
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("drawn");
    QTest::newRow("3 of 5") << 5 << "3" << 3;
    QTest::newRow("all of 5") << 5 << "5" << 5;
    QTest::newRow("more than there are") << 5 << "9" << 5;
    QTest::newRow("one of one") << 1 << "1" << 1;
    QTest::newRow("nobody to draw") << 0 << "1" << 0;
    QTest::newRow("count 0") << 5 << "0" << 0;
    QTest::newRow("empty count") << 5 << "" << 0;
}

void TestAnswerPickers::randomDraw()
{
    QFETCH(int, candidates);
    QFETCH(QString, count);
    QFETCH(int, drawn);

    // Takes the first candidates of the five joined; 0 gives an empty pool.
    const QList<KvMqtt::Student> pool = joined().mid(0, candidates);
    QuestionRandomAnswerWidget w;
    w.setTitle(QuestionGrabDlg::questionTitle(0, 3));
    w.setStudents(pool);
    w.show();
    QCOMPARE(w.page(), int(QuestionRandomAnswerWidget::CountPage));
    // The maximum follows the pool but does not fall below 1, so an empty pool still leaves a
    // field showing a valid number.
    QCOMPARE(w.spinWidget->maximum(), qMax(1, candidates));
    if (candidates > 0)
        QCOMPARE(w.nameLabel->text(), pool.first().name);
    w.spinWidget->lineEdit()->setText(count);
    QTest::mouseClick(w.okBtn, Qt::LeftButton);
    // Nothing to draw: OK has to leave the count page up and the selection empty. The draw slot is
    // then called directly, past the page that normally leads to it.
    if (drawn == 0) {
        QCOMPARE(w.page(), int(QuestionRandomAnswerWidget::CountPage));
        QVERIFY(w.getSelectedStudents().isEmpty());
        w.on_selectBtn_clicked(); // refused as well, no hang
        QVERIFY(w.getSelectedStudents().isEmpty());
        return;
    }
    QCOMPARE(w.page(), int(QuestionRandomAnswerWidget::RollingPage));
    QCOMPARE(w.stackedWidget->currentIndex(), 1);
    QTest::mouseClick(w.selectBtn, Qt::LeftButton);
    QCOMPARE(w.page(), int(QuestionRandomAnswerWidget::ResultPage));

    const QStringList got = w.getSelectedStudents();
    // Three checks together make a proper draw: the right number, no student twice (a set would
    // shrink, say from 3 to 2), and nobody from outside the pool.
    QCOMPARE(got.size(), drawn);
    QCOMPARE(QSet<QString>(got.begin(), got.end()).size(), drawn);
    for (const QString &id : got)
        QVERIFY(uuids(pool).contains(id));
    // the result list shows them in draw order
    QStringList shown;
    for (int row = 0; row < w.listView->model()->rowCount(); ++row)
        shown << w.listView->model()->index(row, 0).data().value<KvMqtt::Student>().uuid;
    QCOMPARE(shown, got);
}

// Guards against a draw that gives the same result each time. 3 out of 10 can be chosen in 120
// ways, so 100 fair draws that all agree are practically impossible. The window is not shown; the
// slots are called directly.
void TestAnswerPickers::randomDrawsDiffer()
{
    QList<KvMqtt::Student> pool;
    for (int i = 0; i < 10; ++i) {
        KvMqtt::Student s;
        s.uuid = QStringLiteral("r%1").arg(i);
        s.name = QStringLiteral("学生%1").arg(i);
        pool << s;
    }
    QuestionRandomAnswerWidget w;
    QSet<QString> sets;
    for (int round = 0; round < 100; ++round) {
        w.setStudents(pool);
        w.spinWidget->lineEdit()->setText(QStringLiteral("3"));
        w.on_okBtn_clicked();
        w.on_selectBtn_clicked();
        QStringList got = w.getSelectedStudents();
        QCOMPARE(got.size(), 3);
        // Sorted so that the same three students in another order count as the same set; otherwise
        // a mere shuffle of a fixed choice would pass.
        got.sort();
        sets.insert(got.join(QLatin1Char(',')));
    }
    QVERIFY2(sets.size() > 1, "100 draws of 3 out of 10 all gave the same students");
}

// An avatar path that leads to no file must show the default picture for that uuid and not an
// empty label.
void TestAnswerPickers::randomRollingAvatar()
{
    KvMqtt::Student noPicture;
    noPicture.uuid = QStringLiteral("no-picture");
    noPicture.name = QStringLiteral("钱九");
    noPicture.avatar = QStringLiteral("/nonexistent/avatar.png");
    QuestionRandomAnswerWidget w;
    w.setStudents({noPicture});
    w.on_okBtn_clicked();
    QCOMPARE(w.nameLabel1->text(), noPicture.name);
    const QPixmap shown = w.labelPixmap1->pixmap(Qt::ReturnByValue);
    QVERIFY(!shown.isNull());
    // Scaled to the label just as the window is expected to do it: ignoring the aspect ratio, with
    // smooth filtering. Another mode would change pixels and break the comparison.
    const QImage expected = QPixmap(PublicUtils::defaultAvatar(noPicture.uuid))
                                .scaled(w.labelPixmap1->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .toImage();
    // Both sides go to one format first, since images of different formats do not compare as equal
    // even when they look alike.
    QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32),
             expected.convertToFormat(QImage::Format_ARGB32));
    // the roll wraps over the single candidate
    w.rollStep();
    QCOMPARE(w.nameLabel1->text(), noPicture.name);
}

void TestAnswerPickers::randomCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("begins");
    QTest::addColumn<int>("closes");
    QTest::newRow("begin button") << "begin" << 1 << 0;
    QTest::newRow("close button on the result page") << "close" << 0 << 1;
    // A close by the calling code is silent: the caller already knows, so neither signal comes.
    // The two buttons give one signal each.
    QTest::newRow("caller's close while rolling") << "caller" << 0 << 0;
}

void TestAnswerPickers::randomCloses()
{
    QFETCH(QString, how);
    QFETCH(int, begins);
    QFETCH(int, closes);
    QuestionRandomAnswerWidget w;
    QSignalSpy begin(&w, &QuestionRandomAnswerWidget::beginAnswer);
    QSignalSpy close(&w, &QuestionRandomAnswerWidget::closeAnswer);
    w.setStudents(joined());
    w.show();
    w.spinWidget->lineEdit()->setText(QStringLiteral("2"));
    QTest::mouseClick(w.okBtn, Qt::LeftButton);
    if (how == QLatin1String("caller")) {
        w.close();
    } else {
        // Both buttons are used from the result page, so the draw has to be made first. The caller
        // row skips this and closes while the names still roll.
        QTest::mouseClick(w.selectBtn, Qt::LeftButton);
        QTest::mouseClick(how == QLatin1String("begin") ? w.beginBtn : w.closeBtn, Qt::LeftButton);
        // the drawn students stay readable after the close
        QCOMPARE(w.getSelectedStudents().size(), 2);
    }
    QCOMPARE(begin.count(), begins);
    QCOMPARE(close.count(), closes);
    QVERIFY(!w.isVisible());
    // Whichever way it closed, the window is back at its start: the count page with the typed 2
    // replaced by 1.
    QCOMPARE(w.page(), int(QuestionRandomAnswerWidget::CountPage));
    QCOMPARE(w.stackedWidget->currentIndex(), 0);
    QCOMPARE(w.spinWidget->lineEdit()->text(), QStringLiteral("1"));
}

// ---- raise hand -----------------------------------------------------------

// Steps: "+uuid" a raise, "all" ticks the select-all box, "#n" clicks row n.
void TestAnswerPickers::raiseHandTicks_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<bool>("allBox");
    QTest::addColumn<bool>("okEnabled");

    // Raises are not merged: two from p1 make two rows.
    QTest::newRow("a student listed twice") << QStringList{"+p1", "+p1"} << QStringList{"p1", "p1"} << QStringList{}
                                            << false << false;
    QTest::newRow("select all") << QStringList{"+p1", "+p4", "all"} << QStringList{"p1", "p4"}
                                << QStringList{"p1", "p4"} << true << true;
    // A new raise drops the ticks as well as the box, so nobody stays chosen and OK is disabled
    // again.
    QTest::newRow("a new raise clears select all")
        << QStringList{"+p1", "+p4", "all", "+p2"} << QStringList{"p1", "p4", "p2"} << QStringList{} << false
        << false;
    QTest::newRow("the last tick ticks select all alone")
        << QStringList{"+p1", "+p2", "+p3", "#0", "#2", "#1"} << QStringList{"p1", "p2", "p3"}
        << QStringList{"p1", "p2", "p3"} << true << true;
    QTest::newRow("unticking one clears select all")
        << QStringList{"+p1", "+p2", "all", "#1"} << QStringList{"p1", "p2"} << QStringList{"p1"} << false << true;
    QTest::newRow("untick the only tick") << QStringList{"+p5", "#0", "#0"} << QStringList{"p5"} << QStringList{}
                                          << false << false;
    // An unknown uuid still gets a row, filled with an empty student. The expected list holds one
    // empty string, which is one row and not none. As the only row, its tick also ticks
    // select-all.
    QTest::newRow("a student who has not joined") << QStringList{"+ghost", "#0"} << QStringList{""}
                                                  << QStringList{""} << true << true;
}

void TestAnswerPickers::raiseHandTicks()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, checked);
    QFETCH(bool, allBox);
    QFETCH(bool, okEnabled);

    QuestionRaiseHandWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.stackedWidget->currentWidget(), w.emptypage);
    QVERIFY(!w.allcheckBox->isVisible());
    // The first character picks the action and mid(1) gives its argument: "+p4" raises p4, "#2"
    // clicks row 2.
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('+')))
            w.addRaiseStudent(step.mid(1));
        else if (step == QLatin1String("all"))
            w.allcheckBox->click();
        else
            clickRow(w.listView, step.mid(1).toInt());
    }
    QCOMPARE(w.stackedWidget->currentWidget(), w.page);
    QVERIFY(w.allcheckBox->isVisible());
    QCOMPARE(uuids(w.model()->allStudents()), listed);
    // Checked students come in row order, not click order: the clicks 0, 2, 1 give p1, p2, p3.
    QCOMPARE(uuids(w.model()->checkedStudents()), checked);
    QCOMPARE(w.allcheckBox->isChecked(), allBox);
    QCOMPARE(w.okBtn->isEnabled(), okEnabled);
    // the names are those the tablets sent
    for (const KvMqtt::Student &s : w.model()->allStudents()) {
        // A raise carries only the uuid, so the name has to be looked up among the joined
        // students; ghost is in neither list and must have an empty name.
        const auto it = std::find_if(kPupils.begin(), kPupils.end(), [&](const Pupil &p) { return p.uuid == s.uuid; });
        QCOMPARE(s.name, it == kPupils.end() ? QString() : it->name);
    }
}

void TestAnswerPickers::raiseHandCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("begins");
    QTest::addColumn<int>("ends");
    QTest::addColumn<QStringList>("chosen");
    QTest::newRow("OK") << "ok" << 1 << 0 << QStringList{"p1", "p3"};
    // Only the close button empties the chosen list. After a caller's close it still holds p1 and
    // p3, and no signal is sent.
    QTest::newRow("close button") << "close" << 0 << 1 << QStringList{};
    QTest::newRow("caller's close") << "caller" << 0 << 0 << QStringList{"p1", "p3"};
}

void TestAnswerPickers::raiseHandCloses()
{
    QFETCH(QString, how);
    QFETCH(int, begins);
    QFETCH(int, ends);
    QFETCH(QStringList, chosen);

    QuestionRaiseHandWidget w;
    QSignalSpy begin(&w, &QuestionRaiseHandWidget::beginRaiseQuestion);
    QSignalSpy end(&w, &QuestionRaiseHandWidget::endRaiseQuestion);
    w.setTitle(QuestionGrabDlg::questionTitle(1, 2));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // a first round confirmed with OK, so what a later close keeps is visible
    for (const QString &id : QStringList{"p1", "p2", "p3"})
        w.addRaiseStudent(id);
    clickRow(w.listView, 0);
    clickRow(w.listView, 2);
    QTest::mouseClick(w.okBtn, Qt::LeftButton);
    QCOMPARE(w.getRaiseList(), (QStringList{"p1", "p3"}));
    QCOMPARE(begin.count(), 1);
    // Forgets the signal of the first round, so the counts below belong to the second close alone.
    begin.clear();

    w.show();
    // The first OK has emptied the list, so the second round starts without the old raises.
    QCOMPARE(w.model()->allCount(), 0);
    QCOMPARE(w.stackedWidget->currentWidget(), w.emptypage);
    for (const QString &id : QStringList{"p1", "p2", "p3"})
        w.addRaiseStudent(id);
    clickRow(w.listView, 0);
    clickRow(w.listView, 2);
    if (how == QLatin1String("ok"))
        QTest::mouseClick(w.okBtn, Qt::LeftButton);
    else if (how == QLatin1String("close"))
        QTest::mouseClick(w.closeBtn, Qt::LeftButton);
    else
        w.close();
    QCOMPARE(begin.count(), begins);
    QCOMPARE(end.count(), ends);
    QCOMPARE(w.getRaiseList(), chosen);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.model()->allCount(), 0);
    QCOMPARE(w.stackedWidget->currentWidget(), w.emptypage);
    QVERIFY(!w.okBtn->isEnabled());
    // isHidden() and not isVisible(): with the window closed, its children are all invisible, and
    // only isHidden() tells whether the child itself was hidden.
    QVERIFY(w.allcheckBox->isHidden());
    QVERIFY(!w.leftlabel->isHidden());
}

// ---- rush -----------------------------------------------------------------

void TestAnswerPickers::rushClock()
{
    QuestionRushAnswerWidget w;
    w.show();
    QCOMPARE(w.stackedWidget->currentWidget(), w.rushingWidget);
    QVERIFY(w.getRushStudent().isEmpty());
    // Only the uuid is passed; the name comes from the joined students. Naming the winner also
    // switches the page and starts the clock.
    w.setRushStudent(QStringLiteral("p4"));
    QCOMPARE(w.getRushStudent(), QStringLiteral("p4"));
    QCOMPARE(w.nameLabel->text(), QStringLiteral("赵六"));
    QCOMPARE(w.stackedWidget->currentWidget(), w.answerWidget);
    QVERIFY(w.isCounting());
    QCOMPARE(w.timeLabel->text(), QStringLiteral("00:00"));
    w.tick();
    QCOMPARE(w.timeLabel->text(), QStringLiteral("00:01"));
    // One tick is already done, so 5998 more make 5999 seconds, which is 99 * 60 + 59. Ticking by
    // hand spares the real wait.
    for (int i = 1; i < 5999; ++i)
        w.tick();
    QCOMPARE(w.timeLabel->text(), QStringLiteral("99:59"));
    w.tick();
    // 6000 seconds: the minutes grow to three digits and neither wrap nor turn into hours.
    QCOMPARE(w.timeLabel->text(), QStringLiteral("100:00"));
    w.close();
}

void TestAnswerPickers::rushCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("closes");
    QTest::addColumn<int>("ends");
    QTest::newRow("close button") << "close" << 1 << 0;
    QTest::newRow("end button") << "end" << 0 << 1;
    // A close by the calling code counts as ending the question, even before there is a winner;
    // only the close button gives the other signal.
    QTest::newRow("caller's close") << "caller" << 0 << 1;
    QTest::newRow("caller's close before a winner") << "waiting" << 0 << 1;
}

void TestAnswerPickers::rushCloses()
{
    QFETCH(QString, how);
    QFETCH(int, closes);
    QFETCH(int, ends);
    QuestionRushAnswerWidget w;
    QSignalSpy closeSpy(&w, &QuestionRushAnswerWidget::closeRushAnswerQuestion);
    QSignalSpy endSpy(&w, &QuestionRushAnswerWidget::endRushAnswerQuestion);
    w.show();
    if (how != QLatin1String("waiting")) {
        w.setRushStudent(QStringLiteral("p2"));
        // Seven seconds on the clock make the reset visible; from 00:00 it could not be told apart
        // from a clock left alone.
        for (int i = 0; i < 7; ++i)
            w.tick();
        QCOMPARE(w.timeLabel->text(), QStringLiteral("00:07"));
    }
    if (how == QLatin1String("close"))
        QTest::mouseClick(w.closeBtn, Qt::LeftButton);
    else if (how == QLatin1String("end"))
        QTest::mouseClick(w.endBtn, Qt::LeftButton);
    else
        w.close();
    QCOMPARE(closeSpy.count(), closes);
    QCOMPARE(endSpy.count(), ends);
    // The window is reused, so closing has to forget the winner, stop the clock and return to the
    // waiting page. This holds for the waiting row too, where none of it had started.
    QVERIFY(w.getRushStudent().isEmpty());
    QVERIFY(!w.isCounting());
    QCOMPARE(w.timeLabel->text(), QStringLiteral("00:00"));
    QCOMPARE(w.stackedWidget->currentWidget(), w.rushingWidget);

    // the next winner's clock starts again at 00:00
    w.show();
    w.setRushStudent(QStringLiteral("p3"));
    QCOMPARE(w.timeLabel->text(), QStringLiteral("00:00"));
    w.tick();
    QCOMPARE(w.timeLabel->text(), QStringLiteral("00:01"));
    QCOMPARE(w.nameLabel->text(), QStringLiteral("李四"));
}

// ---- screenshots ----------------------------------------------------------

void TestAnswerPickers::screenshots()
{
    // Both classes in mode 2, so the designated window lists all five and row 1 is p2.
    LessonShape shape({"1", "2"}, 2);

    QuestionBeginAnswerWidget panel;
    panel.setTitle(QuestionGrabDlg::questionTitle(0, 0));
    panel.setAnswerMode(0);
    panel.setTotalNum(joined().size());
    panel.setSubmitNum(2);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // start() is not called here; 65 ticks by hand give 01:05, the same picture on each run.
    for (int i = 0; i < 65; ++i)
        panel.tick();
    QCOMPARE(panel.timelabel->text(), QStringLiteral("01:05"));
    QCOMPARE(panel.noAnswerNum(), 3);
    saveShot(&panel, QStringLiteral("answering-panel.png"));

    QuestionDesignatedAnswerWidget designated;
    designated.show();
    QVERIFY(QTest::qWaitForWindowExposed(&designated));
    clickRow(designated.listView, 1);
    QCOMPARE(designated.getSelectedStudents(), QStringList{"p2"});
    saveShot(&designated, QStringLiteral("designated.png"));

    QuestionRandomAnswerWidget random;
    random.setTitle(QuestionGrabDlg::questionTitle(0, 3));
    random.setStudents(joined());
    random.show();
    QVERIFY(QTest::qWaitForWindowExposed(&random));
    random.spinWidget->lineEdit()->setText(QStringLiteral("3"));
    random.on_okBtn_clicked();
    // Taken between the OK and the draw, the only time the rolling page is up.
    saveShot(&random, QStringLiteral("random-rolling.png"));
    random.on_selectBtn_clicked();
    QCOMPARE(random.getSelectedStudents().size(), 3);
    saveShot(&random, QStringLiteral("random-result.png"));

    QuestionRaiseHandWidget raise;
    raise.setTitle(QuestionGrabDlg::questionTitle(1, 2));
    raise.show();
    QVERIFY(QTest::qWaitForWindowExposed(&raise));
    for (const Pupil &p : kPupils)
        raise.addRaiseStudent(p.uuid);
    clickRow(raise.listView, 0);
    // Raised in the order of kPupils, which is also the join order, so the two name lists have to
    // match row by row.
    QCOMPARE(names(raise.model()->allStudents()), names(joined()));
    saveShot(&raise, QStringLiteral("raise-hand.png"));

    QuestionRushAnswerWidget rush;
    rush.setTitle(QuestionGrabDlg::questionTitle(3, 4));
    rush.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rush));
    rush.setRushStudent(QStringLiteral("p1"));
    for (int i = 0; i < 42; ++i)
        rush.tick();
    QCOMPARE(rush.nameLabel->text(), QStringLiteral("张三"));
    QCOMPARE(rush.titlelabel->text(), QStringLiteral("主观-抢答"));
    saveShot(&rush, QStringLiteral("rush.png"));
}

// Makes the application object the windows need and runs the private slots in the order they are
// declared. The moc include below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAnswerPickers)
#include "tst_answerpickers.moc"
