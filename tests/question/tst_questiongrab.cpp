// The screenshot question tool in a lesson with its toolbar: the dialog's
// settings, the screenshot of a window in known colours, the upload to the
// gateway, the answer modes, the messages the tablets get, the counting of
// submissions and the results, and the tool switched off mid-question.
#include "ClassSession.h"
#include "IpMsgUdpHelper.h"
#include "SkipUnlessCi.h"
#include "GrabDialogForm.h"
#include "IconToolButton.h"
#include "KvScreenShotTool.h"
#include "KvScreenshotWidget.h"
#include "PressHoldButton.h"
#include "ProtocolKeywords.h"
#include "PublicUtils.h"
#include "QuestionTestSupport.h"
#include "QuestionBeginAnswerWidget.h"
#include "QuestionGrabDlg.h"
#include "QuestionDesignatedAnswerWidget.h"
#include "QuestionRaiseHandWidget.h"
#include "QuestionRandomAnswerWidget.h"
#include "QuestionRushAnswerWidget.h"
#include "QuestionSubjectiveAllAnswerWidget.h"
#include "QuestionSubmissionDetailsWidget.h"
#include "SpinBox.h"
#include "StudentModel.h"
#include "SubmissionDetailsForm.h"
#include "TestSupport.h"
#include "Toast.h"
#include "ToolBarHelper.h"
#include "ToolBarRig.h"
#include "ToolId.h"
#include "UserSession.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <map>
#include <memory>

namespace {

// The upload path is routed on the gateway stub, the three classroom paths on the classroom stub,
// or on the local server in the offline test. Tests count requests by these exact paths, so a path
// changed in the program shows up here as zero requests.
const QString kUpload = QStringLiteral("/gateway/edu/previewWorkUp/uploadInteractive");
const QString kCreate = QStringLiteral("/classroom/v1/imageques/create");
const QString kList = QStringLiteral("/classroom/v1/imageques/queslist");
const QString kAnalysis = QStringLiteral("/classroom/v1/imageques/quesanalysis");

// The three paths in this answer travel on: flowAllStudents expects them in the create form as
// filepath (store/1.png), convert_path (c/1.png) and file_name (1.png).
const QByteArray kUploaded = "{\"code\":200,\"data\":[{\"convertPath\":\"c/1.png\",\"fileAccpath\":\"store/1.png\","
                             "\"fileName\":\"1.png\"}]}";
// Tablets get the url as "url" and acty_guid as "questionid" in "question"/"send". The same guid
// comes back in the query of the question list, actyguid=acty-q1.
const QByteArray kCreated = "{\"code\":200,\"data\":{\"url\":\"http://q/1\",\"acty_guid\":\"acty-q1\"}}";

// A value that is not a string turns into an empty string instead of being skipped, so a list of
// wrong JSON types fails the comparison with the expected ids.
QStringList strings(const QJsonArray &a)
{
    QStringList out;
    for (const QJsonValue &v : a)
        out << v.toString();
    return out;
}

// Gives for example "question/send". A missing key leaves its half empty, so a malformed message
// never equals an expected name that has both halves.
QString typeAction(const FakeTablet::Message &m)
{
    return m.json().value("type").toString() + '/' + m.json().value("action").toString();
}

// A drag with the button held in every move, as a real mouse reports it.
void drag(QWidget *w, const QPoint &from, const QPoint &to)
{
    // The events are sent directly to the widget and handled before sendEvent returns. In Qt's
    // convention a move changes no button but reports the held ones, and a release names the
    // button that is no longer held.
    const auto send = [w](QEvent::Type type, const QPoint &p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, p, w->mapToGlobal(p), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The halfway point makes the drag two moves: from (100,100) to (200,200) it passes (150,150)
    // with the button down.
    send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

QString toastText(Toast *t)
{
    // Joins the texts of the labels at any depth below the toast. Callers look for a part of the
    // result, so neither the order of the labels nor an extra label matters.
    QStringList texts;
    for (QLabel *l : t->findChildren<QLabel *>())
        texts << l->text();
    return texts.join(' ');
}

// Runs a check when a window is first shown, to see what it held then.
class FirstShow : public QObject
{
public:
    std::function<void()> check;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The Show event reaches the filter before the window handles it, so the check sees the
        // contents the window is shown with. Clearing check afterwards keeps a later show from
        // overwriting what the first one recorded.
        if (event->type() == QEvent::Show && check) {
            check();
            check = nullptr;
        }
        // False lets the event go on to the window, which is shown as usual.
        return false;
    }
};

} // namespace

using QuestionTestSupport::logged;
using QuestionTestSupport::saveShot;

// One rig serves the whole run, while init and cleanup begin and end a lesson around each test
// row. A test opens the tool, mostly through runTo, lets the fake tablets answer through submit,
// and reads what the program sent from the watcher's messages and the stub servers' logs.
class TestQuestionGrab : public QObject
{
    Q_OBJECT
public:
    TestQuestionGrab(bool isolated, const QString &whyNot) : isolated(isolated), whyNotIsolated(whyNot) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settings_data();
    void settings();
    void randomWithNobody();
    void refusedWhileBankRuns();
    void screenshotAndUpload();
    void cancelAndEscape();
    void uploadFailures_data();
    void uploadFailures();
    void uploadLoginConflict();
    void offlineUpload();
    void flowAllStudents();
    void resultsShowWithStatistics_data();
    void resultsShowWithStatistics();
    void flowRush();
    void flowRaiseHandSubjective();
    void totalFollowsJoins();
    void rushEndedBeforeAnyRush();
    void activityKeptUntilTheNextCreation();
    void flowDesignated();
    void flowRandom();
    void createAfterRushClosed();
    void counting_data();
    void counting();
    void createFailures_data();
    void createFailures();
    void toolOffWhileAnswering_data();
    void toolOffWhileAnswering();

private:
    // Null when the tool refuses to start. Pressing goes through the toolbar, so a call while the
    // tool is on switches it off.
    QuestionGrabDlg *openTool();
    void join(int n);
    // Settings chosen, the picture "uploaded" by the gateway and the mode begun.
    void runTo(int type, int mode);
    // The program's messages for the current lesson, in the order in which the watcher received
    // them.
    QList<FakeTablet::Message> sent(const QString &prefix = QStringLiteral("/edu/scr/cmd/")) const;
    // The index counts from 0 among messages of the same name: 1 waits for the second one.
    // Messages that have already arrived count too.
    bool waitFor(const QString &what, FakeTablet::Message *m = nullptr, int index = 0);
    void submit(const QString &uuid, const QString &type = QStringLiteral("question"),
                const QString &action = QStringLiteral("submit"), bool withId = true);
    ToolBar *bar() const { return rig.bar(); }

    const bool isolated;
    const QString whyNotIsolated;
    ToolBarRig rig;
    QTemporaryDir dir;
    QTranslator translator;
    // Joined tablets by student id. They stay connected as long as they are in here, and submit
    // sends through them; cleanup empties the map before the lesson ends.
    std::map<QString, std::unique_ptr<FakeTablet>> tablets;
    // A tablet that never joins as a student and only listens, so it does not change the number of
    // students online. It also sends the submissions of ids that have no tablet.
    std::unique_ptr<FakeTablet> watcher;
    QString picture;
};

void TestQuestionGrab::initTestCase()
{
    // Sends the standard paths to test locations, so the run leaves the user's own settings and
    // data alone.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
    PublicUtils::setLoginIniPath(dir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:33"));
    // The tests compare toast texts and window titles with Chinese strings, so the run stops here
    // if the translation is not built in.
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    // The tests close and hide windows all the time. With the default setting, closing the last
    // visible one would ask the application to quit in the middle of the run.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // A static value, so it holds for the dialogs of all the tests that follow.
    QuestionGrabDlg::grabDelayMsecs = 300;
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    QuestionTestSupport::startRecordingLog();
    // A small picture that runTo and the upload tests hand to uploadFiles in place of a grabbed
    // region, so that most tests do not depend on the screen. The suffix makes QImage write it as
    // PNG.
    picture = dir.filePath("question.png");
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QVERIFY(img.save(picture));
}

void TestQuestionGrab::init()
{
    QString why;
    // The offline lesson is chosen by the name of the running test function; a rename of
    // offlineUpload has to be repeated here.
    const bool offline = QByteArray(QTest::currentTestFunction()) == "offlineUpload";
    if (offline) {
        if (!isolated)
            SKIP_UNLESS_CI(QStringLiteral("offline lessons need a network namespace: ") + whyNotIsolated);
        // The local server has to be found before the lesson begins, because an offline lesson
        // uses it as its classroom server.
        QVERIFY2(rig.discover(&why), qPrintable(why));
    }
    // The first argument agrees with the "actylocal" value the tests later expect in the create
    // form: 0 offline, 2 otherwise.
    QVERIFY2(rig.begin(offline ? 0 : 2, &why), qPrintable(why));
    // A token of its own for each lesson, such as tok-3 for lesson 3. screenshotAndUpload compares
    // it with the access_token header, so a token kept from an earlier lesson would be noticed.
    UserSession::instance()->token = QStringLiteral("tok-%1").arg(rig.lessonNo);
    // The default answers are all successes. Tests of failures or delays replace a route after
    // this, before they start the question.
    FakeHttpServer &cls = offline ? rig.localServer : rig.lesson.classroom;
    cls.route("POST", kCreate, FakeHttpServer::Reply::json(kCreated));
    cls.route("GET", kList, FakeHttpServer::Reply::json("{\"code\":200,\"data\":[{\"id\":11,\"q_name\":\"1\"}]}"));
    cls.route("GET", kAnalysis, FakeHttpServer::Reply::json(
                                    "{\"code\":200,\"data\":{\"ques_analy\":[{\"ans_objective\":\"A\",\"num\":2}]}}"));
    rig.lesson.gateway.route("POST", kUpload, FakeHttpServer::Reply::json(kUploaded));
    // runTo expects exactly one upload request, so the count has to start from zero.
    rig.lesson.gateway.clearLog();
    watcher = rig.lesson.tablet(QStringLiteral("w-grab"));
    QVERIFY(watcher);
    // Subscribed before the tool is opened, so that "question"/"start" is seen as well. The
    // wildcard also brings retained messages of earlier lessons, which sent() filters out.
    QVERIFY(watcher->subscribe(QStringLiteral("/edu/scr/cmd/#"), 2));
}

void TestQuestionGrab::cleanup()
{
    // Otherwise a line logged in an earlier test would satisfy logged() at once in a later one.
    QuestionTestSupport::logLines().clear();
    tablets.clear();
    watcher.reset();
    QString why;
    QVERIFY2(rig.end(&why), qPrintable(why));
    // Gives the broker connection up to five seconds to return to state 0 before the next lesson
    // begins. Running out of time does not fail the test.
    TestSupport::waitUntil([this] { return rig.lesson.brokerState == 0; }, 5000);
}

QuestionGrabDlg *TestQuestionGrab::openTool()
{
    // The same entry as a press of the toolbar button. The dialog is fetched afterwards because
    // the press is what creates it; once the results have been closed, a new press brings the same
    // dialog back.
    bar()->helper()->toolClicked(ToolId::ScreenshotQuestion, QJsonObject());
    return bar()->helper()->grabQuestionDialog();
}

void TestQuestionGrab::join(int n)
{
    // Ids run from s1 to sn, and the tests rely on these names when they submit or compare
    // addressed students.
    for (int i = 1; i <= n; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        auto t = rig.lesson.tablet(id, QStringLiteral("学生%1").arg(i));
        QVERIFY(t);
        QVERIFY(t->subscribe(QStringLiteral("/edu/scr/cmd/#"), 2));
        QVERIFY(t->publishEnvelope(QStringLiteral("/edu/scr/status/1/") + id, "status", "join", {{"classid", "1"}}, 1));
        // Moving the tablet into the map keeps its connection; left in the local variable, it
        // would be destroyed at the end of this round.
        tablets[id] = std::move(t);
    }
    // The join messages travel through the broker, so the program learns of them later. The wait
    // is for exactly n students, which suits one call per lesson with nobody online before it.
    QTRY_COMPARE_WITH_TIMEOUT(UserSession::instance()->onlineStudents().size(), n, 10000);
}

QList<FakeTablet::Message> TestQuestionGrab::sent(const QString &prefix) const
{
    QList<FakeTablet::Message> out;
    // Three filters work together: the topic must end in this lesson's teacher, must not be a
    // lock, and must not be the teacher's bare topic, where the tablets submit. So
    // "/edu/scr/cmd/question/" plus the uuid stays, and the answers sent by submit do not appear
    // in the expected orders.
    for (const FakeTablet::Message &m : watcher->messages()) {
        // Only this lesson's teacher: earlier lessons left retained messages.
        // The retained lock of the lesson is not the tool's.
        if (m.topic.startsWith(prefix) && m.topic.endsWith('/' + UserSession::instance()->user.uuid)
            && !m.topic.contains("/lock/") && m.topic != TOPIC_CMD + UserSession::instance()->user.uuid)
            out << m;
    }
    return out;
}

bool TestQuestionGrab::waitFor(const QString &what, FakeTablet::Message *m, int index)
{
    // The list is searched from its start on every try, so it does not matter whether the message
    // came before or after the call. On a timeout m keeps its old value.
    return TestSupport::waitUntil([&] {
        int seen = 0;
        for (const FakeTablet::Message &x : sent()) {
            // seen grows only on a matching name. With question/stop, race/end, question/stop and
            // index 1, the first stop compares 0 with 1 and raises seen to 1, race/end is passed
            // over, and the second stop matches.
            if (typeAction(x) == what && seen++ == index) {
                if (m)
                    *m = x;
                return true;
            }
        }
        return false;
    }, 5000);
}

void TestQuestionGrab::submit(const QString &uuid, const QString &type, const QString &action, bool withId)
{
    // An id without a tablet is sent over the watcher's connection but still carries that id as
    // studentid. The counting test uses this for a submitter who never joined.
    FakeTablet *t = tablets.count(uuid) ? tablets.at(uuid).get() : watcher.get();
    QJsonObject data;
    // Without the id the data object stays empty, the case of a submission that names nobody.
    if (withId)
        data.insert("studentid", uuid);
    QVERIFY(t->publishEnvelope(QStringLiteral("/edu/scr/cmd/") + UserSession::instance()->user.uuid, type, action, data, 2));
}

// Types are 0 single, 1 multiple, 2 judge and 3 subjective; modes are 0 all students, 1
// designated, 2 raise hand, 3 random and 4 rush. A failed check in here leaves only this helper
// and marks the test as failed, while the caller goes on.
void TestQuestionGrab::runTo(int type, int mode)
{
    QuestionGrabDlg *dlg = openTool();
    QVERIFY(dlg);
    dlg->form()->typeButtons().at(type)->click();
    dlg->form()->modeButtons().at(mode)->click();
    // Four options are picked for every type, which is why the create form and the tablets'
    // message are expected to say "4".
    dlg->form()->radioButton_4->click();
    dlg->uploadFiles({picture});
    // This waits for the request, not for its answer, so callers still have to wait for the window
    // or message that follows. The count must be exactly 1: a second runTo in one test needs the
    // gateway's log cleared first.
    QTRY_COMPARE(rig.lesson.gateway.requestsTo(kUpload).size(), 1);
}

// ---- settings ---------------------------------------------------------------

void TestQuestionGrab::settings_data()
{
    // optionCount is what applies to the current type, 0 when the type has no option row.
    // optionSetting is the choice remembered behind it, which a change of type leaves alone.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("optionRow");
    QTest::addColumn<int>("optionCount");
    QTest::addColumn<int>("optionSetting");
    QTest::newRow("defaults") << QStringList{} << 0 << 0 << true << 2 << 2;
    QTest::newRow("multiple, 5") << QStringList{"mulBtn", "radioButton_5", "raiseBtn"} << 1 << 2 << true << 5 << 5;
    // Judge hides the option row, so the count falls to 0 while the setting stays at 4. The next
    // row goes back to single and gets the 4 again, not the default 2.
    QTest::newRow("judge after 4") << QStringList{"radioButton_4", "judgeBtn"} << 2 << 0 << false << 0 << 4;
    QTest::newRow("single again") << QStringList{"radioButton_4", "judgeBtn", "singleBtn"} << 0 << 0 << true << 4 << 4;
    QTest::newRow("subjective rush") << QStringList{"subBtn", "rushBtn"} << 3 << 4 << false << 0 << 2;
}

// The clicks set type, mode and options; the next opening starts from the defaults.
void TestQuestionGrab::settings()
{
    QFETCH(QStringList, clicks);
    QFETCH(int, type);
    QFETCH(int, mode);
    QFETCH(bool, optionRow);
    QFETCH(int, optionCount);
    QFETCH(int, optionSetting);
    QuestionGrabDlg *dlg = openTool();
    QVERIFY(dlg);
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QVERIFY(bar()->toolButton(ToolId::ScreenshotQuestion) && qobject_cast<IconToolButton *>(bar()->toolButton(ToolId::ScreenshotQuestion))->isToolChecked());
    // Opening the tool already tells the tablets, before any picture exists.
    QVERIFY(waitFor("question/start"));
    if (clicks.isEmpty())
        saveShot(dlg, QStringLiteral("question-grab-dialog.png"));
    for (const QString &name : clicks) {
        // Buttons are found by object name, so the names in the data rows must match those in the
        // form.
        QAbstractButton *b = dlg->findChild<QAbstractButton *>(name);
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The number of questions starts at 1, so one click on plus gives 2. The reopening below must
    // bring it back to 1.
    QTest::mouseClick(dlg->form()->SpinWidget->plusButton(), Qt::LeftButton);
    QCOMPARE(dlg->form()->SpinWidget->value(), 2);
    QCOMPARE(dlg->questionType(), type);
    QCOMPARE(dlg->answerMode(), mode);
    QCOMPARE(!dlg->form()->optionWidget->isHidden(), optionRow);
    QCOMPARE(dlg->optionCount(), optionCount);
    QCOMPARE(dlg->optionSetting(), optionSetting);
    dlg->hide(); // the results open with the dialog hidden: the count stays
    // Children of a hidden window are not visible either, so a count taken from the row's
    // visibility would drop to 0 here.
    QCOMPARE(dlg->optionCount(), optionCount);

    // Starts a new question on the same dialog without going through the toolbar, where a second
    // press would switch the tool off.
    dlg->startQuestionGrab();
    QCOMPARE(dlg->questionType(), 0);
    QCOMPARE(dlg->answerMode(), 0);
    QCOMPARE(dlg->optionCount(), 2);
    QCOMPARE(dlg->form()->SpinWidget->value(), 1);
    QVERIFY(dlg->form()->singleBtn->isChecked() && dlg->form()->allBtn->isChecked());
}

// No student has joined, so a random pick has no candidates. The refusal comes at the screenshot
// button, before anything is hidden: the dialog stays open and the overlay does not appear.
void TestQuestionGrab::randomWithNobody()
{
    QuestionGrabDlg *dlg = openTool();
    QVERIFY(dlg);
    QTest::mouseClick(dlg->form()->randomBtn, Qt::LeftButton);
    QTest::mouseClick(dlg->form()->reSendBtn, Qt::LeftButton);
    QVERIFY(dlg->toast()->isVisible());
    QVERIFY(toastText(dlg->toast()).contains(QStringLiteral("还没有学生加入课堂")));
    QVERIFY(dlg->isVisible());
    QVERIFY(!dlg->screenshotWidget()->isVisible());
}

void TestQuestionGrab::refusedWhileBankRuns()
{
    QStringList tips;
    // The handler refers to the local list, so the last line of the test replaces it with an empty
    // one.
    PublicUtils::setFloatTipsHandler([&tips](const QString &text, int, QWidget *) { tips << text; });
    auto *bank = qobject_cast<IconToolButton *>(bar()->toolButton(ToolId::QuestionBank));
    QVERIFY(bank);
    // The checked state of the question bank's button is enough to stand for a running bank.
    bank->setToolChecked(true);
    QVERIFY(!openTool());
    QCOMPARE(tips, QStringList{QStringLiteral("题库出题中，无法使用截图出题")});
    // The refused press must not leave the button looking switched on, or the next press would
    // seem to switch the tool off.
    QVERIFY(!qobject_cast<IconToolButton *>(bar()->toolButton(ToolId::ScreenshotQuestion))->isToolChecked());
    bank->setToolChecked(false);
    PublicUtils::setFloatTipsHandler({});
}

// ---- screenshot and upload -----------------------------------------------------

// A region of a window in known colours becomes one PNG named by the local
// time, without the dialog or the toolbar in it, and goes to the gateway.
void TestQuestionGrab::screenshotAndUpload()
{
    // One flat colour over the whole primary screen makes anything else in the grabbed picture
    // easy to detect.
    QWidget backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(0x20, 0x90, 0x40));
    backdrop.setPalette(pal);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    backdrop.setGeometry(screen);
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
    // The toolbar has to lie above the backdrop, otherwise its absence from the picture would
    // prove nothing.
    bar()->raise();

    QuestionGrabDlg *dlg = openTool();
    QVERIFY(dlg);
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    // A stale picture of an earlier question is gone at the next start.
    QDir().mkpath(dlg->pictureFolder());
    QFile stale(dlg->pictureFolder() + "/old.png");
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // Closed before the start that deletes it, since some platforms refuse to remove an open file.
    stale.close();
    dlg->startQuestionGrab();
    QVERIFY(!QFile::exists(dlg->pictureFolder() + "/old.png"));

    // Taken while the dialog is still on screen, because the drag below has to cross the place
    // where it stood.
    const QRect dlgRect = dlg->frameGeometry();
    QTest::mouseClick(dlg->form()->reSendBtn, Qt::LeftButton);
    // Both windows are gone as soon as the click returns, while the overlay may take some time to
    // appear and is waited for.
    QVERIFY(!dlg->isVisible());
    QVERIFY(!bar()->isVisible());
    KvScreenshotWidget *overlay = dlg->screenshotWidget();
    QTRY_VERIFY(overlay->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(overlay));
    // Over where the dialog stood, and over the toolbar's right edge.
    const QPoint from(qMax(0, dlgRect.left() - 20), dlgRect.top() + 20);
    // The region runs to the last pixel column of the screen and is 100 pixels high, from 20 to
    // 120 below the dialog's top.
    const QPoint to(screen.width() - 1, dlgRect.top() + 120);
    drag(overlay, from, to);
    QTRY_VERIFY(overlay->toolBar()->isVisible());
    // A double click inside the chosen region confirms it, and the upload follows without another
    // press.
    QTest::mouseDClick(overlay, Qt::LeftButton, Qt::NoModifier, (from + to) / 2);

    QTRY_COMPARE(rig.lesson.gateway.requestsTo(kUpload).size(), 1);
    // A single file also shows that the stale picture did not come back.
    const QStringList files = QDir(dlg->pictureFolder()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.png$").match(files.first()).hasMatch());
    const QImage shot(QDir(dlg->pictureFolder()).filePath(files.first()));
    QVERIFY(!shot.isNull());
    QVERIFY(shot.width() > 100 && shot.height() > 50);
    // Looks at every third pixel in both directions; a 120 by 90 picture gives 40 times 30, or
    // 1200 samples. PNG keeps colours exactly, so a single differing sample means that something
    // else was in the region.
    int other = 0;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            other += QColor(shot.pixel(x, y)) != QColor(0x20, 0x90, 0x40);
    QCOMPARE(other, 0);

    const FakeHttpServer::Request up = rig.lesson.gateway.requestsTo(kUpload).first();
    QCOMPARE(up.query, QStringLiteral("convertType=1&fileType=6"));
    QCOMPARE(up.header("access_token"), UserSession::instance()->token.toLatin1());
    QCOMPARE(up.header("device_type"), QByteArray("client"));
    QVERIFY(up.part("files"));
    QFile saved(QDir(dlg->pictureFolder()).filePath(files.first()));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The gateway must get the very bytes of the saved file, not a picture encoded a second time.
    QCOMPARE(up.part("files")->data, saved.readAll());
    // Mode 0 goes straight on to the activity.
    QTRY_COMPARE(rig.lesson.classroom.requestsTo(kCreate).size(), 1);
    QTRY_VERIFY(bar()->isVisible());
}

void TestQuestionGrab::cancelAndEscape()
{
    QuestionGrabDlg *dlg = openTool();
    QVERIFY(dlg);
    // The order of the two rounds matters. Cancel brings the dialog back, so the second round can
    // press its button again; Escape leaves it hidden, so it has to come last.
    for (const bool escape : {false, true}) {
        QTest::mouseClick(dlg->form()->reSendBtn, Qt::LeftButton);
        KvScreenshotWidget *overlay = dlg->screenshotWidget();
        QTRY_VERIFY(overlay->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        if (escape) {
            QTest::keyClick(overlay, Qt::Key_Escape);
            QTRY_VERIFY(bar()->isVisible());
            QVERIFY(!dlg->isVisible());
        } else {
            // The overlay's own tool bar, which holds the cancel button, comes up for a selected
            // region, so one is dragged first.
            drag(overlay, QPoint(100, 100), QPoint(200, 200));
            QTRY_VERIFY(overlay->toolBar()->isVisible());
            QTest::mouseClick(overlay->toolBar()->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
            QTRY_VERIFY(dlg->isVisible());
            QVERIFY(bar()->isVisible());
        }
    }
    QCOMPARE(rig.lesson.gateway.requestsTo(kUpload).size(), 0);
}

void TestQuestionGrab::uploadFailures_data()
{
    // A status of -1 is no HTTP status but tells the test to cut the connection during a good
    // answer.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("500") << 500 << QByteArray("{\"code\":500}");
    // HTTP 200 with a usable data entry: only the code inside the body says that the upload
    // failed.
    QTest::newRow("code 500") << 200 << QByteArray("{\"code\":500,\"data\":[{\"fileAccpath\":\"a\"}]}");
    QTest::newRow("empty data") << 200 << QByteArray("{\"code\":200,\"data\":[]}");
    QTest::newRow("no fileAccpath") << 200 << QByteArray("{\"code\":200,\"data\":[{\"fileName\":\"a.png\"}]}");
    QTest::newRow("cut off") << -1 << kUploaded;
}

void TestQuestionGrab::uploadFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::json(body, status < 0 ? 200 : status);
    if (status < 0)
        reply.cutAfter = 40; // the connection drops inside the answer's headers
    rig.lesson.gateway.route("POST", kUpload, reply);
    QuestionGrabDlg *dlg = openTool();
    QVERIFY(dlg);
    // Hidden as it would be during a screenshot, so that its visibility below shows that the
    // failure brought it back.
    dlg->hide();
    dlg->uploadFiles({picture});
    QTRY_VERIFY(dlg->toast()->isVisible());
    QVERIFY(toastText(dlg->toast()).contains(QStringLiteral("截图失败")));
    QVERIFY(dlg->isVisible());
    QVERIFY(bar()->isVisible());
    // A picture that was not stored must not lead to an activity.
    QCOMPARE(rig.lesson.classroom.requestsTo(kCreate).size(), 0);
}

// Code 403 from the upload service: the login is used elsewhere, the program
// leaves with 1001 as the toolbar's exit does.
void TestQuestionGrab::uploadLoginConflict()
{
    rig.lesson.gateway.route("POST", kUpload, FakeHttpServer::Reply::json("{\"code\":403,\"msg\":\"token\"}"));
    QuestionGrabDlg *dlg = openTool();
    QVERIFY(dlg);
    QSignalSpy conflict(dlg, &QuestionGrabDlg::loginConflict);
    dlg->uploadFiles({picture});
    // Runs the event loop until the program asks to exit and compares the exit code. The spy then
    // shows that the conflict was announced once, not repeatedly.
    QCOMPARE(rig.runUntilExit(), 1001);
    QCOMPARE(conflict.count(), 1);
    QCOMPARE(ClassSession::instance()->tipText, QStringLiteral("账号已在其它设备登录"));
    // The session object outlives the test, so the text would otherwise be carried into the next
    // one.
    ClassSession::instance()->tipText.clear();
    QCOMPARE(rig.lesson.classroom.requestsTo(kCreate).size(), 0);
}

// An offline lesson sends the picture to the local classroom server found on
// the network, without the cloud's token, and creates the activity there.
void TestQuestionGrab::offlineUpload()
{
    // The local server takes uploads under another path than the gateway, hence the separate route
    // here.
    const QString local = QStringLiteral("/edu/previewWorkUp/upload");
    rig.localServer.route("POST", local, FakeHttpServer::Reply::json(kUploaded));
    rig.localServer.clearLog();
    QuestionGrabDlg *dlg = openTool();
    QVERIFY(dlg);
    dlg->uploadFiles({picture});
    QTRY_COMPARE(rig.localServer.requestsTo(local).size(), 1);
    const FakeHttpServer::Request up = rig.localServer.requestsTo(local).first();
    QVERIFY(up.part("files"));
    // Checked after the local upload has arrived, so a request to the cloud in its place would
    // already have shown.
    QCOMPARE(rig.lesson.gateway.requestsTo(kUpload).size(), 0);
    QTRY_COMPARE(rig.localServer.requestsTo(kCreate).size(), 1);
    QCOMPARE(rig.localServer.requestsTo(kCreate).first().formValue("actylocal"), QStringLiteral("0"));
    QVERIFY(waitFor("question/send"));
}

// ---- the flow ---------------------------------------------------------------------

// All students: the create form, "question"/"send" as the tablets get it, the
// panel ending with the last submission, then "question"/"stop", the question
// list and the objective results.
void TestQuestionGrab::flowAllStudents()
{
    join(2);
    runTo(0, 0);
    QTRY_COMPARE(rig.lesson.classroom.requestsTo(kCreate).size(), 1);
    const FakeHttpServer::Request create = rig.lesson.classroom.requestsTo(kCreate).first();
    QCOMPARE(create.formValue("uid"), UserSession::instance()->user.uuid);
    QCOMPARE(create.formValue("courseguid"), rig.guid());
    QCOMPARE(create.formValue("qtype"), QStringLiteral("0"));
    QCOMPARE(create.formValue("qanstype"), QStringLiteral("0"));
    QCOMPARE(create.formValue("qcount"), QStringLiteral("1"));
    QCOMPARE(create.formValue("qSelectCount"), QStringLiteral("4"));
    QCOMPARE(create.formValue("actylocal"), QStringLiteral("2"));
    // The "files" field is JSON text inside a form field, so it is parsed before comparing and the
    // order of its keys does not matter.
    QCOMPARE(QJsonDocument::fromJson(create.formValue("files").toUtf8()).array().first().toObject(),
             (QJsonObject{{"filepath", "store/1.png"}, {"convert_path", "c/1.png"}, {"file_name", "1.png"}}));
    // In this mode nobody is named, and the form says so with an empty JSON array, not with an
    // empty field.
    QCOMPARE(create.formValue("studentids"), QStringLiteral("[]"));

    FakeTablet::Message send;
    QVERIFY(waitFor("question/send", &send));
    QCOMPARE(send.topic, "/edu/scr/cmd/question/" + UserSession::instance()->user.uuid);
    QCOMPARE(send.qos, 2);
    const QJsonObject data = dataOf(send);
    QCOMPARE(data.value("classroomid").toString(), rig.guid());
    // Numbers go to the tablets as strings. toString() gives an empty string for a JSON number, so
    // these comparisons would also catch a change of type.
    QCOMPARE(data.value("qtype").toString(), QStringLiteral("0"));
    QCOMPARE(data.value("qnum").toString(), QStringLiteral("1"));
    QCOMPARE(data.value("onum").toString(), QStringLiteral("4"));
    QCOMPARE(data.value("atype").toString(), QStringLiteral("0"));
    QCOMPARE(data.value("url").toString(), QStringLiteral("http://q/1"));
    QCOMPARE(data.value("questionid").toString(), QStringLiteral("acty-q1"));
    // A missing key also gives an empty array, so isArray() has to confirm that the field is
    // really there.
    QVERIFY(data.value("studentid").isArray() && data.value("studentid").toArray().isEmpty());
    // Retained for a tablet that connects later.
    auto late = rig.lesson.tablet("late");
    QVERIFY(late && late->subscribe("/edu/scr/cmd/question/#", 2));
    FakeTablet::Message kept;
    QVERIFY(late->waitForTopic(send.topic, 5000, &kept));
    // A broker sets the retain flag when it delivers a stored message to a new subscription. The
    // watcher subscribed before the send, so only a late tablet can show that the message was
    // kept.
    QVERIFY(kept.retain);

    QuestionGrabDlg *dlg = bar()->helper()->grabQuestionDialog();
    QTRY_VERIFY(dlg->answerPanel()->isVisible());
    submit("s1");
    // Two students joined and one submission counted leave 1. The next submission brings it to 0
    // and ends the question without a click.
    QTRY_COMPARE(dlg->answerPanel()->noAnswerNum(), 1);
    QVERIFY(dlg->answerPanel()->isVisible());
    saveShot(dlg->answerPanel(), QStringLiteral("question-grab-panel.png"));
    submit("s2");
    QVERIFY(waitFor("question/stop"));
    QTRY_VERIFY(dlg->objectiveResults()->isVisible());
    QTRY_COMPARE(rig.lesson.classroom.requestsTo(kList).size(), 1);
    QCOMPARE(rig.lesson.classroom.requestsTo(kList).first().query, QStringLiteral("actyguid=acty-q1"));
    QTRY_COMPARE(dlg->objectiveResults()->questionTabs().size(), 1);
    QTRY_COMPARE(dlg->objectiveResults()->answerBars().keys(), QStringList{"A"});
    // The number in brackets is the students who did not answer: two joined, two submitted.
    QVERIFY(dlg->objectiveResults()->form()->noAnswerBtn->text().endsWith("(0)"));
    QCOMPARE(dlg->objectiveResults()->answerButtons().size(), 4);

    QStringList order;
    for (const FakeTablet::Message &m : sent())
        order << typeAction(m);
    // The whole sequence is compared, so a message sent twice or an extra one fails as well.
    QCOMPARE(order, (QStringList{"question/start", "question/send", "question/stop"}));
    // Closing the results frees the toolbar button.
    dlg->objectiveResults()->close();
    // The button must be free again, because the next press would otherwise switch the tool off
    // instead of opening it.
    QVERIFY(!qobject_cast<IconToolButton *>(bar()->toolButton(ToolId::ScreenshotQuestion))->isToolChecked());
}

void TestQuestionGrab::resultsShowWithStatistics_data()
{
    QTest::addColumn<int>("listStatus"); // 0: the service never answers
    QTest::addColumn<int>("statisticsStatus");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<QStringList>("bars");
    QTest::newRow("both answered") << 200 << 200 << 1 << QStringList{"A"};
    QTest::newRow("statistics failed") << 200 << 500 << 1 << QStringList{};
    // Without a question list there is no question to ask statistics for, so the good statistics
    // answer of this row is never fetched.
    QTest::newRow("list failed") << 500 << 200 << 0 << QStringList{};
    QTest::newRow("service silent") << 0 << 200 << 0 << QStringList{};
}

// The objective results window shows once the question list and the first
// question's statistics are in, so it is painted once, with its bars; a
// failed or silent service never keeps it from showing.
void TestQuestionGrab::resultsShowWithStatistics()
{
    QFETCH(int, listStatus);
    QFETCH(int, statisticsStatus);
    QFETCH(int, tabs);
    QFETCH(QStringList, bars);
    FakeHttpServer &cls = rig.lesson.classroom;
    // A listStatus of 0 gets an ordinary 200 answer that neverAnswer then holds back, so the
    // request stays open.
    FakeHttpServer::Reply list = FakeHttpServer::Reply::json(
        "{\"code\":200,\"data\":[{\"id\":11,\"q_name\":\"1\"}]}", listStatus ? listStatus : 200);
    list.neverAnswer = listStatus == 0;
    cls.route("GET", kList, list);
    cls.route("GET", kAnalysis, FakeHttpServer::Reply::json(
                                    "{\"code\":200,\"data\":{\"ques_analy\":[{\"ans_objective\":\"A\",\"num\":2}]}}",
                                    statisticsStatus));
    join(2);
    runTo(0, 0);
    QVERIFY(waitFor("question/send"));
    QuestionGrabDlg *dlg = bar()->helper()->grabQuestionDialog();
    QTRY_VERIFY(dlg->answerPanel()->isVisible());

    QuestionSubmissionDetailsWidget *results = dlg->objectiveResults();
    // -1 can only remain if the window was never shown; 0 is a real result in two of the rows.
    int tabsAtShow = -1;
    QStringList barsAtShow;
    FirstShow shown;
    shown.check = [&] {
        tabsAtShow = results->questionTabs().size();
        barsAtShow = results->answerBars().keys();
    };
    // The results window already exists before it is shown, so the filter can be in place before
    // the last submission opens it.
    results->installEventFilter(&shown);
    submit("s1");
    submit("s2");
    QVERIFY(waitFor("question/stop"));
    // Longer than the usual five seconds, since with a silent service the window can come only
    // once the program stops waiting for it.
    QTRY_VERIFY_WITH_TIMEOUT(results->isVisible(), 20000);
    // The check refers to local variables, so the filter is taken off before they go out of scope.
    results->removeEventFilter(&shown);
    QCOMPARE(tabsAtShow, tabs);
    QCOMPARE(barsAtShow, bars);
    // Statistics are asked for once per question shown: one request when there is a tab, none when
    // the list failed.
    QCOMPARE(cls.requestsTo(kAnalysis).size(), tabs);
    results->close();
}

// Rush: two rushes, one winner; the question goes to the winner alone and
// its submission shows the results.
void TestQuestionGrab::flowRush()
{
    join(2);
    runTo(2, 4);
    QVERIFY(waitFor("race/start"));
    QuestionGrabDlg *dlg = bar()->helper()->grabQuestionDialog();
    QTRY_VERIFY(dlg->rushWindow() && dlg->rushWindow()->isVisible());
    submit("s2", "race", "send");
    submit("s1", "race", "send");
    FakeTablet::Message end;
    // The first "race"/"end" names the winner. s2 rushed first, and the later rush of s1 must not
    // replace it.
    QVERIFY(waitFor("race/end", &end));
    QCOMPARE(dataOf(end).value("studentid").toString(), QStringLiteral("s2"));
    FakeTablet::Message send;
    QVERIFY(waitFor("question/send", &send));
    QCOMPARE(strings(dataOf(send).value("studentid").toArray()), QStringList{"s2"});
    QCOMPARE(rig.lesson.classroom.requestsTo(kCreate).size(), 1);
    QCOMPARE(rig.lesson.classroom.requestsTo(kCreate).first().formValue("studentids"), QStringLiteral("[\"s2\"]"));
    // A rush has one answerer, so the counting panel stays away; the rush window remains until the
    // submission.
    QVERIFY(!dlg->answerPanel()->isVisible());

    submit("s1"); // not the winner: nothing
    submit("s2");
    QTRY_VERIFY(dlg->objectiveResults()->isVisible());
    // Index 1 asks for the second "question"/"stop", since this flow sends it twice. Only then is
    // the full order below complete.
    QVERIFY(waitFor("question/stop", nullptr, 1));
    QTRY_VERIFY(!dlg->rushWindow());
    QCOMPARE(dlg->objectiveResults()->answerButtons().size(), 2); // judge
    QCOMPARE(dlg->submittedStudents(), QStringList{"s2"});
    QStringList order;
    for (const FakeTablet::Message &m : sent())
        order << typeAction(m);
    // The repeated messages belong to the expected sequence: "race"/"end" comes once for the
    // winner and again after the question is sent.
    QCOMPARE(order, (QStringList{"question/start", "race/start", "race/end", "question/send", "race/end",
                                 "question/stop", "question/stop"}));
}

// Raise hand with a subjective question: the raised students are the
// addressed ones, "raise"/"end" goes out twice, a student who was not chosen
// does not count, and the all-answers window gets the submitters.
void TestQuestionGrab::flowRaiseHandSubjective()
{
    join(3);
    runTo(3, 2);
    QVERIFY(waitFor("raise/start"));
    QuestionGrabDlg *dlg = bar()->helper()->grabQuestionDialog();
    QTRY_VERIFY(dlg->raiseWindow() && dlg->raiseWindow()->isVisible());
    submit("s1", "raise", "send");
    submit("s3", "raise", "send");
    // Both raised hands must be in the list before the box is ticked, otherwise the second student
    // could be left out of the choice.
    QTRY_COMPARE(dlg->raiseWindow()->model()->allStudents().size(), 2);
    dlg->raiseWindow()->allcheckBox->click();
    QTest::mouseClick(dlg->raiseWindow()->okBtn, Qt::LeftButton);
    QTRY_COMPARE(rig.lesson.classroom.requestsTo(kCreate).size(), 1);
    QCOMPARE(rig.lesson.classroom.requestsTo(kCreate).first().formValue("studentids"), QStringLiteral("[\"s1\",\"s3\"]"));
    QCOMPARE(rig.lesson.classroom.requestsTo(kCreate).first().formValue("qtype"), QStringLiteral("3"));
    FakeTablet::Message send;
    QVERIFY(waitFor("question/send", &send));
    QCOMPARE(strings(dataOf(send).value("studentid").toArray()), (QStringList{"s1", "s3"}));
    QCOMPARE(dataOf(send).value("onum").toString(), QStringLiteral("4")); // sent whatever the type
    QTRY_VERIFY(dlg->answerPanel()->isVisible());
    // The total is the two chosen students, not the three who joined.
    QCOMPARE(dlg->answerPanel()->noAnswerNum(), 2);
    submit("s2");
    submit("s1");
    // If s2 had counted, the two submissions would bring the number to 0 and end the question. It
    // stops at 1 because only s1 was addressed.
    QTRY_COMPARE(dlg->answerPanel()->noAnswerNum(), 1);
    submit("s3");
    QTRY_VERIFY(dlg->subjectiveAll()->isVisible());
    QCOMPARE(dlg->subjectiveAll()->submitted(), (QList<QString>{"s1", "s3"}));
    QVERIFY(!dlg->objectiveResults()->isVisible());
    QVERIFY(waitFor("question/stop"));
    QStringList order;
    for (const FakeTablet::Message &m : sent())
        order << typeAction(m);
    QCOMPARE(order, (QStringList{"question/start", "raise/start", "raise/end", "raise/end", "question/send",
                                 "question/stop"}));
}

// All students: the panel's total follows the tablets that join and leave.
void TestQuestionGrab::totalFollowsJoins()
{
    join(2);
    runTo(0, 0);
    QuestionGrabDlg *dlg = bar()->helper()->grabQuestionDialog();
    QTRY_VERIFY(dlg->answerPanel()->isVisible());
    QCOMPARE(dlg->answerPanel()->noAnswerNum(), 2);
    // This tablet is kept in a local variable and not in the map, so its connection lasts to the
    // end of the test and submit does not know it.
    auto t = rig.lesson.tablet("s9", QStringLiteral("学生9"));
    QVERIFY(t && t->publishEnvelope("/edu/scr/status/1/s9", "status", "join", {{"classid", "1"}}, 1));
    // The number goes from 2 to 3 with the join, back to 2 when the tablet quits, and to 1 with
    // the submission of s1.
    QTRY_COMPARE(dlg->answerPanel()->noAnswerNum(), 3);
    QVERIFY(t->publishEnvelope("/edu/scr/status/1/s9", "status", "quit", {{"classid", "1"}}, 1));
    QTRY_COMPARE(dlg->answerPanel()->noAnswerNum(), 2);
    submit("s1");
    QTRY_COMPARE(dlg->answerPanel()->noAnswerNum(), 1);
    QVERIFY(dlg->answerPanel()->isVisible());
}

// Designated students: the ticked ones are addressed, the panel's total is
// their number, and the results get the judge buttons.
void TestQuestionGrab::flowDesignated()
{
    join(3);
    runTo(2, 1);
    QuestionGrabDlg *dlg = bar()->helper()->grabQuestionDialog();
    QTRY_VERIFY(dlg->designatedWindow() && dlg->designatedWindow()->isVisible());
    QListView *list = dlg->designatedWindow()->listView;
    // The clicks below need the positions of rows 0 and 2, so the list must have its three rows
    // first.
    QTRY_VERIFY(list->model() && list->model()->rowCount() == 3);
    for (int row : {0, 2}) {
        // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
        // list itself. Row 1 is left out to show that only ticked students are addressed.
        const QRect r = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }
    // The ids are read from the window, so the test does not depend on the order in which the
    // students are listed.
    const QStringList chosen = dlg->designatedWindow()->getSelectedStudents();
    QCOMPARE(chosen.size(), 2);
    QTest::mouseClick(dlg->designatedWindow()->okBtn, Qt::LeftButton);
    FakeTablet::Message send;
    QVERIFY(waitFor("question/send", &send));
    QCOMPARE(strings(dataOf(send).value("studentid").toArray()), chosen);
    QCOMPARE(dataOf(send).value("atype").toString(), QStringLiteral("1"));
    QTRY_VERIFY(dlg->answerPanel()->isVisible());
    // Two ticked students out of three joined: the panel counts the ticked ones.
    QCOMPARE(dlg->answerPanel()->noAnswerNum(), 2);
    for (const QString &id : chosen)
        submit(id);
    QTRY_VERIFY(dlg->objectiveResults()->isVisible());
    QCOMPARE(dlg->objectiveResults()->answerButtons().size(), 2);
    QCOMPARE(dlg->objectiveResults()->windowTitle(), QStringLiteral("判断-指定答题"));
}

// Random pick among the joined students: the drawn ones are addressed; the
// panel's end of a subjective question opens the all-answers window.
void TestQuestionGrab::flowRandom()
{
    join(3);
    runTo(3, 3);
    QuestionGrabDlg *dlg = bar()->helper()->grabQuestionDialog();
    // The window comes once the question's picture is uploaded: ask for it while waiting.
    QTRY_VERIFY(dlg->randomWindow() && dlg->randomWindow()->isVisible());
    QuestionRandomAnswerWidget *random = dlg->randomWindow();
    QCOMPARE(random->spinWidget->maximum(), 3); // every joined student is a candidate
    random->spinWidget->lineEdit()->setText("2");
    QTest::mouseClick(random->okBtn, Qt::LeftButton);
    // The draw has to be made before the drawn ids are read and before the question is begun. The
    // ids are random, so later checks compare with this list and not with fixed names.
    QTest::mouseClick(random->selectBtn, Qt::LeftButton);
    const QStringList drawn = random->getSelectedStudents();
    QCOMPARE(drawn.size(), 2);
    QTest::mouseClick(random->beginBtn, Qt::LeftButton);
    FakeTablet::Message send;
    QVERIFY(waitFor("question/send", &send));
    QCOMPARE(strings(dataOf(send).value("studentid").toArray()), drawn);
    QTRY_VERIFY(dlg->answerPanel()->isVisible());
    QCOMPARE(dlg->answerPanel()->noAnswerNum(), 2);
    for (const QString &id : drawn)
        submit(id);
    QTRY_VERIFY(dlg->subjectiveAll()->isVisible());
    // Two tablets, two connections: the submissions may arrive in either order.
    QStringList submitted = dlg->subjectiveAll()->submitted();
    QStringList expected = drawn;
    submitted.sort();
    expected.sort();
    QCOMPARE(submitted, expected);
}

// The rush window closed while the activity is being created: the question
// is abandoned and the late reply sends nothing.
void TestQuestionGrab::createAfterRushClosed()
{
    join(1);
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(kCreated);
    // The delay leaves time to close the rush window after the request has arrived and before its
    // answer does.
    slow.delayMs = 300;
    rig.lesson.classroom.route("POST", kCreate, slow);
    runTo(0, 4);
    QuestionGrabDlg *dlg = bar()->helper()->grabQuestionDialog();
    QTRY_VERIFY(dlg->rushWindow() && dlg->rushWindow()->isVisible());
    submit("s1", "race", "send");
    QTRY_COMPARE(rig.lesson.classroom.requestsTo(kCreate).size(), 1);
    QTest::mouseClick(dlg->rushWindow()->closeBtn, Qt::LeftButton);
    // An abandoned question ends with "question"/"end", where an answered one ends with
    // "question"/"stop".
    QVERIFY(waitFor("question/end"));
    // The log line proves that the late answer came in and was dropped. Without this wait the loop
    // below could run before the answer had a chance to send anything.
    QTRY_VERIFY(logged("creation of an abandoned question answered: dropped"));
    for (const FakeTablet::Message &m : sent())
        QVERIFY(typeAction(m) != "question/send");
    QVERIFY(!dlg->answerPanel()->isVisible());
}

void TestQuestionGrab::rushEndedBeforeAnyRush()
{
    runTo(0, 4);
    QuestionGrabDlg *dlg = bar()->helper()->grabQuestionDialog();
    QTRY_VERIFY(dlg->rushWindow() && dlg->rushWindow()->isVisible());
    // The signal is emitted directly, which takes the same path as the window's own end without
    // needing its button.
    emit dlg->rushWindow()->endRushAnswerQuestion(); // "结束答题"
    FakeTablet::Message end;
    QVERIFY(waitFor("race/end", &end));
    // An empty id says that nobody won. A missing field would read as an empty string as well.
    QCOMPARE(dataOf(end).value("studentid").toString(), QString());
    QVERIFY(waitFor("question/stop"));
    QTRY_VERIFY(dlg->objectiveResults()->isVisible());
    // The label shows 1 and not the number of joined students, which is 0 here.
    QVERIFY(dlg->objectiveResults()->form()->noAnswerBtn->text().endsWith("(1)"));
    // No activity was ever created for this dialog, so there is nothing to ask the question list
    // for. The next test shows the other case.
    QCOMPARE(rig.lesson.classroom.requestsTo(kList).size(), 0);
}

// The tool opened again on the same dialog keeps the last question's
// activity until the next creation answers: a rush ended before anybody
// rushed asks for that activity's questions.
void TestQuestionGrab::activityKeptUntilTheNextCreation()
{
    join(1);
    runTo(0, 0);
    QuestionGrabDlg *dlg = bar()->helper()->grabQuestionDialog();
    QVERIFY(waitFor("question/send"));
    submit("s1");
    QVERIFY(waitFor("question/stop"));
    QTRY_VERIFY(dlg->objectiveResults()->isVisible());
    QTRY_COMPARE(rig.lesson.classroom.requestsTo(kList).size(), 1);
    dlg->objectiveResults()->close(); // frees the button; the dialog stays
    // The counts below must cover the second question alone, and runTo accepts only a single
    // upload in the gateway's log.
    rig.lesson.classroom.clearLog();
    rig.lesson.gateway.clearLog();

    runTo(0, 4);
    QCOMPARE(bar()->helper()->grabQuestionDialog(), dlg);
    QTRY_VERIFY(dlg->rushWindow() && dlg->rushWindow()->isVisible());
    emit dlg->rushWindow()->endRushAnswerQuestion(); // "结束答题"
    // The first "question"/"stop" came from the first question, so the second one is awaited.
    QVERIFY(waitFor("question/stop", nullptr, 1));
    QTRY_COMPARE(rig.lesson.classroom.requestsTo(kList).size(), 1);
    QCOMPARE(rig.lesson.classroom.requestsTo(kList).first().query, QStringLiteral("actyguid=acty-q1"));
    // No creation took place in the second round, so the guid in the query can only be the one
    // from the first.
    QCOMPARE(rig.lesson.classroom.requestsTo(kCreate).size(), 0);
}

void TestQuestionGrab::counting_data()
{
    QTest::addColumn<QStringList>("events"); // uuid:kind, kind submit|stranger|noid|other|after
    QTest::addColumn<int>("mode");
    // The number expected after the row's events and before the marker submission. Starting from
    // 3, "repeat" gives 2 because the second s1 does not count again.
    QTest::addColumn<int>("noAnswer");
    QTest::newRow("repeat") << QStringList{"s1", "s1"} << 0 << 2;
    QTest::newRow("no id") << QStringList{"noid"} << 0 << 3;
    QTest::newRow("other topic") << QStringList{"other"} << 0 << 3;
    QTest::newRow("other action") << QStringList{"race"} << 0 << 3;
    // The watcher never joined, yet with all students addressed its submission takes one off the
    // number.
    QTest::newRow("stranger in mode 0 counts") << QStringList{"w-grab"} << 0 << 2;
    QTest::newRow("two of three") << QStringList{"s1", "s3"} << 0 << 1;
}

void TestQuestionGrab::counting()
{
    QFETCH(QStringList, events);
    QFETCH(int, mode);
    QFETCH(int, noAnswer);
    join(3);
    runTo(0, mode);
    QuestionGrabDlg *dlg = bar()->helper()->grabQuestionDialog();
    QTRY_VERIFY(dlg->answerPanel()->isVisible());
    QCOMPARE(dlg->answerPanel()->noAnswerNum(), 3);
    for (const QString &e : events) {
        if (e == "noid")
            submit("s2", "question", "submit", false);
        else if (e == "other")
            QVERIFY(tablets.at("s2")->publishEnvelope("/edu/scr/cmd/other", "question", "submit", {{"studentid", "s2"}}, 2));
        else if (e == "race")
            submit("s2", "question", "send");
        else
            submit(e);
    }
    // A marker submission the tablets send last: once it counts, the others were seen.
    QVERIFY(tablets.at("s2")->publishEnvelope("/edu/scr/cmd/" + UserSession::instance()->user.uuid, "question",
                                              "submit", {{"studentid", "s2"}}, 2));
    // The marker from s2 takes one more off, since no row has s2 submit validly before: "repeat"
    // ends at 1, "no id" at 2 and "two of three" at 0.
    const int expected = events.contains("s2") ? noAnswer : noAnswer - 1;
    QTRY_COMPARE(dlg->answerPanel()->noAnswerNum(), expected);
    // At 0 the question is over and the panel may be closed, so its visibility is checked only
    // above that.
    if (expected > 0)
        QVERIFY(dlg->answerPanel()->isVisible());
}

void TestQuestionGrab::createFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The body is a complete good answer, so the HTTP status alone has to make this a failure. In
    // the rows below the status is 200 and the body has to give it away.
    QTest::newRow("500") << 500 << kCreated;
    QTest::newRow("not JSON") << 200 << QByteArray("<html/>");
    QTest::newRow("code 500") << 200 << QByteArray("{\"code\":500,\"data\":{\"url\":\"u\",\"acty_guid\":\"a\"}}");
    QTest::newRow("no acty_guid") << 200 << QByteArray("{\"code\":200,\"data\":{\"url\":\"u\"}}");
    QTest::newRow("no url") << 200 << QByteArray("{\"code\":200,\"data\":{\"acty_guid\":\"a\"}}");
}

void TestQuestionGrab::createFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // Replaces the good answer set up in init; the upload before it still succeeds, so the failure
    // lies in the creation alone.
    rig.lesson.classroom.route("POST", kCreate, FakeHttpServer::Reply::json(body, status));
    runTo(0, 0);
    QuestionGrabDlg *dlg = bar()->helper()->grabQuestionDialog();
    QTRY_VERIFY(dlg->toast()->isVisible());
    QVERIFY(toastText(dlg->toast()).contains(QStringLiteral("题目发送失败")));
    // The dialog comes back so that the teacher can try again, and no tablet has been told of a
    // question.
    QVERIFY(dlg->isVisible());
    QVERIFY(!dlg->answerPanel()->isVisible());
    for (const FakeTablet::Message &m : sent())
        QVERIFY(typeAction(m) != "question/send");
}

void TestQuestionGrab::toolOffWhileAnswering_data()
{
    QTest::addColumn<int>("mode");
    // The messages expected last, in order, after the tool is switched off: the question is ended
    // first, then the raise or the rush still running.
    QTest::addColumn<QStringList>("tail");
    QTest::newRow("all") << 0 << QStringList{"question/end"};
    QTest::newRow("raise") << 2 << QStringList{"question/end", "raise/end"};
    QTest::newRow("rush") << 4 << QStringList{"question/end", "race/end"};
}

// Switching the tool off mid-question abandons it and takes every window along;
// a late create reply then reaches nothing.
void TestQuestionGrab::toolOffWhileAnswering()
{
    QFETCH(int, mode);
    QFETCH(QStringList, tail);
    join(1);
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(kCreated);
    slow.delayMs = 300;
    rig.lesson.classroom.route("POST", kCreate, slow);
    runTo(0, mode);
    // A guarded pointer turns null when the dialog is deleted, which the test waits for below.
    QPointer<QuestionGrabDlg> dlg = bar()->helper()->grabQuestionDialog();
    // Messages up to here are left out of the comparison. The count is taken before the mode's
    // start message is awaited, so that message may fall on either side of it and is removed
    // later.
    const int before = sent().size();
    // In mode 0 the tool goes off while the creation is still waiting for its delayed answer. In
    // the other modes it goes off while the raise or the rush is open.
    if (mode == 0)
        QTRY_COMPARE(rig.lesson.classroom.requestsTo(kCreate).size(), 1);
    else
        QVERIFY(waitFor(mode == 2 ? "raise/start" : "race/start"));
    // Counted just before switching off, so that the smaller number afterwards shows windows
    // really destroyed and not only hidden.
    const int windows = QApplication::topLevelWidgets().size();
    bar()->helper()->toolClicked(ToolId::ScreenshotQuestion, QJsonObject());
    QVERIFY(!qobject_cast<IconToolButton *>(bar()->toolButton(ToolId::ScreenshotQuestion))->isToolChecked());
    QTRY_VERIFY(!dlg);
    QVERIFY(QApplication::topLevelWidgets().size() < windows);
    QVERIFY(waitFor(tail.last()));
    QStringList got;
    const QList<FakeTablet::Message> all = sent();
    for (int i = before; i < all.size(); ++i)
        got << typeAction(all[i]);
    if (mode != 0)
        got.removeAll(mode == 2 ? "raise/start" : "race/start");
    // Only the end of the list is compared, because earlier messages may still have been on their
    // way when the count was taken. For "raise" the last two must be question/end and raise/end.
    QCOMPARE(got.mid(got.size() - tail.size()), tail);
    QVERIFY(!got.contains("question/send"));
}

// The .moc include after this is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
PRIVATE_NETWORK_TEST_MAIN(TestQuestionGrab)
#include "tst_questiongrab.moc"
