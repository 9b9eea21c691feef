// The tool dispatch of a lesson against real peers on a real X server: the
// popups, the web pages, class out and exit with the exit codes main reads,
// the tablets' recording command with a stub recorder, and the idle-lesson
// monitor on scaled timers.
#include <memory>

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTouchEvent>
#include <QTranslator>
#include <QUndoStack>
#include <QtTest>

#include <climits>

#include "AskDlg.h"
#include "ClassRecordController.h"
#include "ClassSession.h"
#include "SkipUnlessCi.h"
#include "CFloatTipsWidget.h"
#include "GroupManager.h"
#include "KvRandomWidget.h"
#include "KvBrushObject.h"
#include "KvCommentsTool.h"
#include "KvCommentsWidget.h"
#include "KvGraphicsScene.h"
#include "KvGraphicsView.h"
#include "RandomSession.h"
#include "HttpSession.h"
#include "IconToolButton.h"
#include "KvFeedBackDlg.h"
#include "KvStudentListMain.h"
#include "KvVersionUpgradeManager.h"
#include "InteractiveToolsPopup.h"
#include "KvNetworkManager.h"
#include "KvNoOperatorMonitorDlg.h"
#include "KvPhotoTimeWidget.h"
#include "DataDistributionDlg.h"
#include "DataDistributionPopup.h"
#include <QFileDialog>
#include <QLineEdit>
#include "MoreToolsPopup.h"
#include "MqttSession.h"
#include "PublicUtils.h"
#include "QuestionPopup.h"
#include "TestSupport.h"
#include "QuestionDBDlg.h"
#include "ToolBar.h"
#include "ToolBarForm.h"
#include "ToolBarHelper.h"
#include "ToolBarRig.h"
#include "ToolId.h"
#include "UrlConfig.h"
#include "UserSession.h"

namespace {

// Everything the program logs while a case runs.
QStringList g_log;
// The handler that was in place before keepMessage. Messages are passed on to it, so the test log
// still shows them. It is null until qInstallMessageHandler has returned in initTestCase, and a
// message logged in that gap must not call through it.
QtMessageHandler g_previous = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_log << text;
    if (g_previous)
        g_previous(type, context, text);
}

// Writes through a QSettings that lives for this call alone; its destructor flushes the change, so
// whoever opens the file next sees it. An invalid QVariant removes the key. Given a group name
// such as WebDebugTools, remove() takes the keys below it too, which is how a case sets up a
// program that was never configured.
void setConfig(const QString &key, const QVariant &value)
{
    QSettings config(kvConfigFilePath(), QSettings::IniFormat);
    // The codec has to be set before the first access to the file, or text beyond ASCII would be
    // read and written with QSettings' default ini encoding.
    config.setIniCodec("UTF-8");
    if (value.isValid())
        config.setValue(key, value);
    else
        config.remove(key);
}

// Reads one key back to see what the program itself stored. An ini file keeps text rather than
// types, so callers convert the result with toBool() or toString() before they compare it.
QVariant config(const QString &key)
{
    QSettings config(kvConfigFilePath(), QSettings::IniFormat);
    config.setIniCodec("UTF-8");
    return config.value(key);
}

// Finds the visible top-level windows that are a T or derive from it; T needs Q_OBJECT for the
// cast. The list holds plain pointers, so it is good for the current step and must not be kept
// across a return to the event loop, where a dialog may be deleted.
template <typename T> QList<T *> shown()
{
    QList<T *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            found << t;
    }
    return found;
}

// Calls step every few milliseconds while the lesson's event loop runs, so a
// case can answer modal dialogs, which run loops of their own.
class Driver : public QObject
{
public:
    explicit Driver(std::function<void()> step)
        : m_step(std::move(step))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { m_step(); });
        m_timer.start(5);
    }

private:
    // Members are destroyed in reverse order, so the timer goes before the function it calls. For
    // the same reason a Driver has to be declared after the locals its step captures by reference.
    std::function<void()> m_step;
    QTimer m_timer;
};

} // namespace

// Browser opens of the program end here instead of in a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls the handler by its name through the meta-object, so this has to stay
    // a slot named openUrl that takes one QUrl.
    void openUrl(const QUrl &url) { urls << url; }
};

// One object runs the cases over a single rig. A case calls begin() for a lesson and then presses
// tools in one of two ways: a button's click() or postToolClick() queues the dispatch and needs
// settle() or a wait, while helper()->toolClicked() runs it at once, so its effect can be checked
// on the next line. cleanup() ends the lesson and resets the shared state for the next case.
class TstToolDispatch : public QObject
{
    Q_OBJECT
public:
    TstToolDispatch(bool isolated, QString why)
        : isolated(isolated)
        , whyNotIsolated(std::move(why))
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void webDebugSettings_data();
    void webDebugSettings();
    void popups_data();
    void popups();
    void webPages_data();
    void webPages();
    void feedbackTwiceKeepsOneDialog();
    void versionCheckTool();
    void twoQuickClicksDispatchTwice();
    void releasedToolsAreBuiltAnew();
    void rosterMadeOnceShownAgainReleased();
    void randomPickTool();
    void questionBankTool();
    void photoTool();
    void dataDistributionTools();
    void localDistributionLosesTheServer();
    void groupLearnTool();
    void annotationTool();
    void exitCodes_data();
    void exitCodes();
    void exitWaitsForActivityRecords();
    void classOut_data();
    void classOut();
    void classOutAsksFirst();
    void tabletEndThenIdleConfirmEndsOnce();
    void killedBrokerEndsTheLessonOnce();
    void invalidTokenRestarts();
    void recordingCommand_data();
    void recordingCommand();
    void idlePeriodRestartedByPresses_data();
    void idlePeriodRestartedByPresses();
    void idleTimeSetting_data();
    void idleTimeSetting();
    void idleNobodyAnswers();
    void idleCancelWaitsAFullPeriod();
    void idleExpiryWhileAskingOpensNoSecondDialog();

private:
    // Mode 2 is an online lesson, 1 local teaching and 0 an offline lesson, which needs the local
    // server to be found first. A check that fails inside begin() leaves begin() alone, so a case
    // that can fail there looks at currentTestFailed() afterwards.
    void begin(int mode = 2);
    void needLocalServer();
    void answerDialogs(QTimer &timer, const QString &fileName, int *questions = nullptr);
    ToolBar *bar() const { return rig.bar(); }
    // Gives null when the toolbar has no button of that id, as happens for the buttons inside a
    // popup once releaseTools() has deleted it. Cases that go on after a release check the result
    // first.
    IconToolButton *button(int id) const { return qobject_cast<IconToolButton *>(bar()->toolButton(id)); }
    // The toolbar's idle timer: the one that holds the idle minutes.
    QTimer *idleTimer() const
    {
        // The toolbar may own several timers, so the right one is told apart by its dynamic
        // property noOperatorTime and not by position. Null means that no child timer carries the
        // property.
        for (QTimer *t : bar()->findChildren<QTimer *>()) {
            if (t->property("noOperatorTime").isValid())
                return t;
        }
        return nullptr;
    }
    // Pending dispatches run.
    static void settle()
    {
        // The first pass runs the dispatches queued by clicks; the second runs what those handlers
        // queued in turn. Neither waits, so answers from the network need QTRY checks or a signal
        // spy.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Whether main() got the process into a network namespace of its own. The offline and local
    // teaching cases depend on it; whyNotIsolated holds the reason they report when it is false.
    const bool isolated;
    const QString whyNotIsolated;
    ToolBarRig rig;
    QTemporaryDir dir;
    QTranslator translator;
    UrlCatcher catcher;
};

void TstToolDispatch::initTestCase()
{
    // From here on QStandardPaths hands out test directories instead of the user's own. It comes
    // first so that nothing below can look up a real one.
    QStandardPaths::setTestModeEnabled(true);
    CFloatTipsWidget::installAsFloatTips(); // as the start-up does
    QVERIFY(dir.isValid());
    PublicUtils::setLoginIniPath(dir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:03"));
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    // As main has it: the lesson's windows are tool windows and dialogs.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Registered for the http scheme, which is the one webPages() expects in the address.
    // QDesktopServices calls into the catcher from then on, so the catcher has to live as long as
    // lessons run; it is a member for that reason.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "openUrl");
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
    g_previous = qInstallMessageHandler(keepMessage);
}

// Puts back what cases change beyond their own lesson. The minute and tick lengths are static and
// the idle setting lives in a file, so they survive the toolbar. With a minute left at 10 ms, the
// next lesson's 20 idle minutes would be over after 200 ms.
void TstToolDispatch::init()
{
    g_log.clear();
    catcher.urls.clear();
    ToolBar::setIdleMinuteMs(60000);
    KvNoOperatorMonitorDlg::setTickInterval(1000);
    setConfig(QStringLiteral("Domain/noOperatorTime"), 20);
}

void TstToolDispatch::cleanup()
{
    // A case that fails early can leave a question open, and the next case would then find and
    // answer it. The dialogs are handed to the event loop for deletion, since one of them may
    // still have work pending there.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<KvNoOperatorMonitorDlg *>(w) || qobject_cast<AskDlg *>(w))
            w->deleteLater();
    }
    QString why;
    QVERIFY2(rig.end(&why), qPrintable(why));
    // An exit that a failed case let happen outside the application's loop
    // would end every later wait at once: one pass of the loop clears it.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QApplication::exec();
    // A lesson that was left has its broker connection closed; let it go.
    TestSupport::waitUntil([this] { return rig.lesson.brokerState == 0; }, 5000);
}

void TstToolDispatch::needLocalServer()
{
    if (!isolated)
        SKIP_UNLESS_CI(QStringLiteral("offline lessons need a network namespace: ") + whyNotIsolated);
    QString why;
    QVERIFY2(rig.discover(&why), qPrintable(why));
}

void TstToolDispatch::begin(int mode)
{
    if (mode == 0)
        needLocalServer();
    // A failed check returns from the function it stands in and no further. Without this look at
    // the result, begin() would go on to start an offline lesson although the local server was not
    // found.
    if (QTest::currentTestFailed())
        return;
    QString why;
    QVERIFY2(rig.begin(mode, &why), qPrintable(why));
    // Positions and synthetic mouse input mean something only once the X server has shown the
    // window, so no case touches the toolbar earlier.
    QVERIFY(QTest::qWaitForWindowExposed(bar()));
    // The token differs from lesson to lesson, for example tok-3 in the lesson numbered 3. A web
    // address built with the token of an earlier lesson therefore fails the comparison in
    // webPages().
    UserSession::instance()->token = QStringLiteral("tok-%1").arg(rig.lessonNo);
    settle();
}

// ---- set-up ---------------------------------------------------------------

void TstToolDispatch::webDebugSettings_data()
{
    QTest::addColumn<QVariant>("enable"); // invalid: no group at all
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("env");
    QTest::newRow("missing: written back off") << QVariant() << QString() << QByteArray();
    // A port alone must not switch debugging on: with enable false and port 9333 the environment
    // variable stays unset, which compares equal to the empty QByteArray.
    QTest::newRow("off") << QVariant(false) << "9333" << QByteArray();
    QTest::newRow("on") << QVariant(true) << "9333" << QByteArray("9333");
}

// Both the environment variable and the config group outlive a lesson, so they are cleared before
// the row's values are written; otherwise the row that switches debugging off could see what an
// earlier one left. The settings have to be in the file before begin(), because they are checked
// as an effect of starting the lesson. With no group at all, the start must write enable=false and
// port=8888 back.
void TstToolDispatch::webDebugSettings()
{
    QFETCH(QVariant, enable);
    QFETCH(QString, port);
    QFETCH(QByteArray, env);
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    setConfig(QStringLiteral("WebDebugTools"), QVariant());
    if (enable.isValid()) {
        setConfig(QStringLiteral("WebDebugTools/enable"), enable);
        setConfig(QStringLiteral("WebDebugTools/port"), port);
    }
    begin();
    QCOMPARE(qgetenv("QTWEBENGINE_REMOTE_DEBUGGING"), env);
    if (!enable.isValid()) {
        QCOMPARE(config(QStringLiteral("WebDebugTools/enable")).toBool(), false);
        QCOMPARE(config(QStringLiteral("WebDebugTools/port")).toString(), QStringLiteral("8888"));
    }
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
}

// ---- popups and web pages ---------------------------------------------------

void TstToolDispatch::popups_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("visible");
    QTest::newRow("interactive tools: open") << 2 << 1 << true;
    QTest::newRow("interactive tools: second click closes") << 2 << 2 << false;
    QTest::newRow("interactive tools: third click opens") << 2 << 3 << true;
    QTest::newRow("question: open") << 13 << 1 << true;
    QTest::newRow("question: second click places again") << 13 << 2 << true;
    QTest::newRow("more tools: open") << 18 << 1 << true;
    QTest::newRow("more tools: second click places again") << 18 << 2 << true;
}

// Clicks the tool button one to three times and compares the popup's final state. Tool 2 toggles,
// so its visibility after one, two and three clicks is true, false, true. Tools 13 and 18 stay
// open on a second click and are placed again next to the toolbar.
void TstToolDispatch::popups()
{
    QFETCH(int, id);
    QFETCH(int, clicks);
    QFETCH(bool, visible);
    begin();
    IconToolButton *b = button(id);
    QWidget *popup = id == 2 ? static_cast<QWidget *>(bar()->interactiveToolsPopup)
                   : id == 13 ? static_cast<QWidget *>(bar()->questionPopup)
                              : static_cast<QWidget *>(bar()->moreToolsPopup);
    for (int i = 0; i < clicks; ++i) {
        // The toolbar moves between clicks: a shown popup follows it.
        bar()->move(bar()->x(), bar()->y() - 40);
        QTRY_COMPARE(bar()->geometry().top(), bar()->y());
        // The click may only queue the dispatch. On the second click of tool 2, for instance, the
        // popup is still visible when click() returns and goes away in settle(). Handling it
        // inside the click would let a tool delete the very button that is still emitting its
        // signal.
        const bool before = popup->isVisible();
        b->click();
        QVERIFY2(popup->isVisible() == before, "the click was handled inside the click");
        settle();
    }
    QCOMPARE(popup->isVisible(), visible);
    if (!visible)
        return;
    // Computed after the last move, so a popup that kept its place from an earlier click fails.
    // The more-tools popup lines up with the bottom edge of its button, the other two with the top
    // edge.
    const QRect expected = id == 18
        ? bar()->popupRect(b->mapToGlobal(b->rect().bottomLeft()).y(), popup->size(), Qt::AlignBottom)
        : bar()->popupRect(b->mapToGlobal(QPoint(0, 0)).y(), popup->size(), Qt::AlignTop);
    QCOMPARE(popup->geometry(), expected);
    // QRect::right() is the last column inside the rectangle. With the toolbar's left edge at 1000
    // the popup ends at column 980, which leaves columns 981 to 999 free between them.
    QCOMPARE(popup->geometry().right(), bar()->geometry().left() - 20);
}

void TstToolDispatch::webPages_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("route");
    QTest::newRow("task explanation") << 12 << "/educloud/#/group/task?key=";
    QTest::newRow("person centre") << 20 << "/educloud/#/group/personal?key=";
}

// Both popups are opened first, so that finding the button's own popup closed afterwards shows
// that the dispatch closed it. The route ends in key=, and the lesson's token is appended to it:
// with the token tok-4 the address ends in key=tok-4.
void TstToolDispatch::webPages()
{
    QFETCH(int, id);
    QFETCH(QString, route);
    begin();
    bar()->moreToolsPopup->show();
    bar()->interactiveToolsPopup->show();
    button(id)->click();
    QTRY_COMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls.first(), QUrl(WEB_URL + route + UserSession::instance()->token));
    QVERIFY(catcher.urls.first().toString().startsWith(QStringLiteral("http://") + rig.lesson.address + ":8081/"));
    // The popup the button lives in closes.
    QWidget *popup = id == 12 ? static_cast<QWidget *>(bar()->interactiveToolsPopup)
                              : static_cast<QWidget *>(bar()->moreToolsPopup);
    QVERIFY(!popup->isVisible());
}

// A second press replaces the dialog instead of adding one. The QPointer to the first turns null
// when it is deleted, which may take a turn of the event loop, while the toolbar's own pointer
// already names the new dialog.
void TstToolDispatch::feedbackTwiceKeepsOneDialog()
{
    begin();
    bar()->moreToolsPopup->show();
    button(ToolId::Feedback)->click();
    settle();
    QPointer<KvFeedBackDlg> first = bar()->feedBackDlg.data();
    QVERIFY(first && first->isVisible());
    QVERIFY(!bar()->moreToolsPopup->isVisible());
    button(ToolId::Feedback)->click();
    settle();
    QTRY_VERIFY(!first);
    QPointer<KvFeedBackDlg> second = bar()->feedBackDlg.data();
    QVERIFY(second && second->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(second));
    // The second one can be dragged by its face.
    const QPoint before = second->pos();
    const QPoint grip(second->width() / 2, 12);
    QTest::mousePress(second, Qt::LeftButton, Qt::NoModifier, grip);
    for (int step = 1; step <= 4; ++step) {
        // The moves are built by hand because a drag has to report the left button as held:
        // button() is NoButton for a move, buttons() is LeftButton. The four steps go 10 pixels
        // right and down each and end 40 pixels from the grip, where the release follows.
        QMouseEvent move(QEvent::MouseMove, grip + QPoint(10 * step, 10 * step),
                         second->mapToGlobal(grip + QPoint(10 * step, 10 * step)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(second, &move);
    }
    QTest::mouseRelease(second, Qt::LeftButton, Qt::NoModifier, grip + QPoint(40, 40));
    QTRY_VERIFY(second->pos() != before);
    // releaseTools() deletes the dialog before it returns, so no wait is needed before the pointer
    // is checked.
    bar()->helper()->releaseTools();
    QVERIFY(!second);
}

// Tool 22: the toolbar's manager checks with update type 1; the classroom
// service knows no update, so the up-to-date window comes, once.
void TstToolDispatch::versionCheckTool()
{
    begin();
    QVERIFY(bar()->versionUpgradeManager);
    QSignalSpy closed(bar()->versionUpgradeManager.data(), &KvVersionUpgradeManager::closeWidget);
    QStringList shown;
    Driver driver([&] {
        // The step rejects whatever modal dialog is up, not just the expected one, and notes its
        // class. Another window on the way would therefore show up in the list instead of blocking
        // the case. A rejected dialog is hidden, so later ticks do not count it twice.
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()); d && d->isVisible()) {
            shown << QString::fromLatin1(d->metaObject()->className());
            d->reject();
        }
    });
    bar()->moreToolsPopup->show();
    button(ToolId::VersionUpdate)->click();
    QVERIFY(closed.wait(10000));
    QCOMPARE(shown, QStringList{QStringLiteral("KvLatestVersionWidget")});
    QVERIFY(!bar()->moreToolsPopup->isVisible());
}

// Data set on a button with setConfig() belongs to one dispatch. The first click carries the
// "from" entry, the second an empty object. Both are still queued when the count is compared with
// 0, so the data has to be taken at the click and not when the dispatch runs.
void TstToolDispatch::twoQuickClicksDispatchTwice()
{
    begin();
    QSignalSpy dispatched(bar()->helper(), &ToolBarHelper::toolDispatched);
    IconToolButton *b = button(ToolId::PersonCentre);
    b->setConfig(QJsonObject{{QStringLiteral("from"), QStringLiteral("test")}});
    b->click();
    b->click();
    QCOMPARE(dispatched.count(), 0);
    QTRY_COMPARE(dispatched.count(), 2);
    QCOMPARE(dispatched.at(0).at(0).toInt(), 20);
    QCOMPARE(dispatched.at(0).at(1).toJsonObject(), (QJsonObject{{QStringLiteral("from"), QStringLiteral("test")}}));
    QCOMPARE(dispatched.at(1).at(1).toJsonObject(), QJsonObject());
    QCOMPARE(catcher.urls.size(), 2);
}

// Releasing the tools deletes the popups together with the buttons in them, while the toolbar's
// own buttons 2, 13 and 18 stay. Pressing those three builds the popups again, and the buttons
// inside must then be found by id in the new windows: recording in the interactive tools popup,
// exit in the more-tools popup.
void TstToolDispatch::releasedToolsAreBuiltAnew()
{
    begin();
    QPointer<QWidget> first = bar()->interactiveToolsPopup.data();
    QPointer<QWidget> oldRecord = button(ToolId::ScreenRecording);
    bar()->helper()->releaseTools();
    QVERIFY(!first && !bar()->interactiveToolsPopup && !bar()->questionPopup && !bar()->moreToolsPopup);
    QVERIFY(!oldRecord);
    QVERIFY(!bar()->toolButton(ToolId::ScreenRecording));
    // The released popups' buttons are gone from the map without harm.
    bar()->disableToolsByMode();
    for (int id : {2, 13, 18}) {
        button(id)->click();
        settle();
    }
    QVERIFY(bar()->interactiveToolsPopup && bar()->interactiveToolsPopup->isVisible());
    QVERIFY(bar()->questionPopup && bar()->questionPopup->isVisible());
    QVERIFY(bar()->moreToolsPopup && bar()->moreToolsPopup->isVisible());
    QVERIFY(button(ToolId::ScreenRecording) && button(ToolId::ScreenRecording)->window() == bar()->interactiveToolsPopup);
    QVERIFY(button(ToolId::Exit) && button(ToolId::Exit)->window() == bar()->moreToolsPopup);
}

// The roster window is made once per lesson. A second request has to show the same object again,
// so that what it holds is not lost by closing it; releaseTools() is what deletes it, and the
// request after that makes another.
void TstToolDispatch::rosterMadeOnceShownAgainReleased()
{
    begin();
    // Showing the toolbar asks for the roster.
    QTRY_VERIFY(bar()->rosterWindow && bar()->rosterWindow->isVisible());
    QPointer<KvStudentListMain> roster = bar()->rosterWindow.data();
    roster->close(); // closing only hides it
    QVERIFY(roster);
    bar()->helper()->toolClicked(ToolId::Roster, QJsonObject());
    QCOMPARE(bar()->rosterWindow.data(), roster.data());
    QVERIFY(roster->isVisible());
    bar()->helper()->releaseTools();
    QVERIFY(!roster);
    bar()->helper()->toolClicked(ToolId::Roster, QJsonObject());
    QVERIFY(bar()->rosterWindow && bar()->rosterWindow != roster);
}

// Tool 15 opens the question bank's dialog and stops it; tools 14 and 15
// refuse each other while one runs.
void TstToolDispatch::questionBankTool()
{
    begin();
    bar()->helper()->toolClicked(ToolId::QuestionPopup, QJsonObject()); // the popup holds buttons 14 and 15
    IconToolButton *grab = button(ToolId::ScreenshotQuestion);
    IconToolButton *bank = button(ToolId::QuestionBank);
    QVERIFY(grab && bank);

    // toolClicked() runs the tool before it returns, so the dialog, the button and the popup can
    // be checked straight away. Starting the bank also closes the popup that its button sits in.
    bar()->helper()->toolClicked(ToolId::QuestionBank, QJsonObject());
    QPointer<QuestionDBDlg> dlg = bar()->questionDBDlg;
    QVERIFY(dlg && dlg->isVisible() && dlg->running());
    QVERIFY(bank->isToolChecked());
    QVERIFY(!bar()->questionPopup->isVisible());
    // The refused tool must leave no trace beyond the tip: its button stays unchecked and no
    // screenshot dialog is made.
    bar()->helper()->toolClicked(ToolId::ScreenshotQuestion, QJsonObject());
    QCOMPARE(CFloatTipsWidget::shared()->text(), QStringLiteral("题库出题中，无法使用截图出题"));
    QVERIFY(!grab->isToolChecked());
    QVERIFY(!bar()->helper()->grabQuestionDialog());

    // The dialog's own close button stops the tool and unchecks the button.
    QTest::mouseClick(dlg->closeBtn, Qt::LeftButton);
    QVERIFY(!dlg->running());
    QVERIFY(!bank->isToolChecked());
    bar()->helper()->toolClicked(ToolId::QuestionBank, QJsonObject());
    QVERIFY(bank->isToolChecked());
    QCOMPARE(bar()->questionDBDlg.data(), dlg.data()); // kept for the lesson
    bar()->helper()->toolClicked(ToolId::QuestionBank, QJsonObject());
    QVERIFY(!bank->isToolChecked());
    QVERIFY(!dlg->isVisible());

    // The same refusal in the other direction. The bank's dialog exists by now, kept from its
    // first start, so the check is that it does not run rather than that it is absent.
    bar()->helper()->toolClicked(ToolId::ScreenshotQuestion, QJsonObject());
    QVERIFY(grab->isToolChecked());
    bar()->helper()->toolClicked(ToolId::QuestionBank, QJsonObject());
    QCOMPARE(CFloatTipsWidget::shared()->text(), QStringLiteral("截图出题中，无法使用题库出题"));
    QVERIFY(!bank->isToolChecked());
    QVERIFY(!dlg->running());
    bar()->helper()->toolClicked(ToolId::ScreenshotQuestion, QJsonObject());
    QVERIFY(!grab->isToolChecked());

    bar()->helper()->releaseTools();
    QVERIFY(!dlg);
}

// Tool 17 opened and closed five times, by its button and by the strip's
// quit: one overlay, kept hidden with its strokes and undo history for the
// next start, the toolbar back; it goes with the lesson's tools.
void TstToolDispatch::annotationTool()
{
    begin();
    IconToolButton *b = button(ToolId::Annotation);
    QVERIFY(b);
    QPointer<KvCommentsWidget> first;
    for (int round = 0; round < 5; ++round) {
        // Opening hides the toolbar, since the overlay brings a tool strip of its own. The even
        // rounds 0, 2 and 4 close it by the strip's quit button, the odd rounds 1 and 3 by the
        // tool itself, so both ways out are followed by another start.
        bar()->helper()->toolClicked(ToolId::Annotation, QJsonObject());
        QPointer<KvCommentsWidget> w = bar()->commentsWidget.data();
        QVERIFY(w && w->isVisible());
        QVERIFY(b->isToolChecked());
        QVERIFY(!bar()->isVisible());
        KvGraphicsScene *scene = w->brushObject()->view()->graphicsScene();
        if (round == 0) {
            first = w;
            QWidget *viewport = w->brushObject()->view()->viewport();
            // One horizontal stroke is drawn in the first round, in 20 moves of 25 pixels: the
            // first goes to x = 325, the last to x = 800. Later rounds draw nothing, so the stroke
            // count and the undo count have to stay at 1 throughout; 0 would mean lost work and 2
            // a stroke made by reopening.
            const QPoint from(300, 400), to(800, 400);
            QTest::mousePress(viewport, Qt::LeftButton, {}, from);
            for (int i = 1; i <= 20; ++i) {
                const QPoint at = from + (to - from) * i / 20;
                QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
                QCoreApplication::sendEvent(viewport, &move);
            }
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        }
        QCOMPARE(w.data(), first.data());
        QCOMPARE(scene->strokes().size(), 1);
        QCOMPARE(scene->undoStack()->count(), 1);
        if (round % 2)
            bar()->helper()->toolClicked(ToolId::Annotation, QJsonObject());
        else
            QTest::mouseClick(w->toolStrip()->button("quitBtn"), Qt::LeftButton);
        QVERIFY(!b->isToolChecked());
        QVERIFY(bar()->isVisible());
        QVERIFY(!w->isVisible());
        QCOMPARE(bar()->commentsWidget.data(), first.data());
        // Runs deletions that were put off with deleteLater(). Without it, an overlay already
        // scheduled to go would still look alive in the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w);
    }
    bar()->helper()->releaseTools();
    QVERIFY(!bar()->commentsWidget);
    QTRY_VERIFY(first.isNull());
}

void TstToolDispatch::randomPickTool()
{
    begin();
    RandomSession *random = RandomSession::instance();
    IconToolButton *b = button(ToolId::RandomPick);
    QVERIFY(b);
    // Nobody online: a tip, nothing else.
    bar()->helper()->toolClicked(ToolId::RandomPick, QJsonObject());
    QVERIFY(CFloatTipsWidget::shared() && CFloatTipsWidget::shared()->isVisible());
    QCOMPARE(CFloatTipsWidget::shared()->text(), QStringLiteral("还没有学生加入课堂"));
    QVERIFY(!random->isRunning());
    QVERIFY(!b->isToolChecked());

    const QString teacher = UserSession::instance()->user.uuid;
    auto tablet = rig.lesson.tablet(QStringLiteral("s-random"), QStringLiteral("学生"));
    QVERIFY(tablet);
    // The pick needs a student who is online, so a tablet joins through the broker as a real one
    // would. The press has to wait until the user session has counted the student, or it would end
    // in the tip again.
    QVERIFY(tablet->publishEnvelope(QStringLiteral("/edu/scr/status/1/s-random"), QStringLiteral("status"),
                                    QStringLiteral("join"), {{"classid", "1"}}, 1));
    QTRY_COMPARE(UserSession::instance()->onlineStudents().size(), 1);

    // Start, then end from the toolbar.
    bar()->helper()->toolClicked(ToolId::RandomPick, QJsonObject());
    QVERIFY(random->isRunning());
    QVERIFY(b->isToolChecked());
    QVERIFY(random->window() && random->window()->isVisible());
    bar()->helper()->toolClicked(ToolId::RandomPick, QJsonObject());
    QVERIFY(!random->isRunning());
    QVERIFY(!b->isToolChecked());
    QVERIFY(!random->window());

    // The tablet's own pick moves the button.
    const QString cmd = QStringLiteral("/edu/scr/cmd/") + teacher;
    // Here the tablet starts the pick over the broker and the toolbar was not pressed, so the
    // button can become checked only if it follows the session. The mirror and the activity bit
    // belong to this way of starting.
    QVERIFY(tablet->publishEnvelope(cmd, QStringLiteral("padselect"), QStringLiteral("start"),
                                    {{"url", "rtsp://127.0.0.1:1/live"}}, 2));
    QTRY_VERIFY(b->isToolChecked());
    QVERIFY(random->mirror());
    QVERIFY(ClassSession::instance()->activities & ClassSession::MiracastPc);

    // The lesson's end leaves neither the mirror nor its activity bit.
    bar()->helper()->freeClient();
    // freeClient() has to stop the mirror itself. Nothing else in this case ends the pick, and an
    // activity bit that stayed set would be carried into the next lesson, as ClassSession is a
    // single shared instance.
    QVERIFY(!random->mirror());
    QVERIFY(!random->isRunning());
    QCOMPARE(ClassSession::instance()->activities & ClassSession::MiracastPc, 0);
}

// Follows a group study from both sides: the button and dialog in the toolbar, and the notices a
// tablet receives. The first press starts, the second asks before it ends the study, and a press
// that carries data asks nothing.
void TstToolDispatch::groupLearnTool()
{
    begin();
    IconToolButton *b = button(ToolId::GroupLearning);
    QVERIFY(b);
    const QString teacher = UserSession::instance()->user.uuid;
    auto tablet = rig.lesson.tablet(QStringLiteral("s-group"));
    QVERIFY(tablet && tablet->subscribe(QStringLiteral("/edu/scr/cmd/+/") + teacher, 2));
    // The tablet's subscription has a + in place of the type, so it matches other commands as
    // well. A notice counts only when its type is one of the three and equals the type in its
    // topic. The result reads like "group/end", in the order of arrival.
    const auto notices = [&] {
        QStringList out;
        for (const auto &m : tablet->messages()) {
            const QString type = m.json().value("type").toString();
            if (QStringList{"group", "study", "groupstudy"}.contains(type)
                && m.topic == QStringLiteral("/edu/scr/cmd/%1/%2").arg(type, teacher))
                out << type + "/" + m.json().value("action").toString();
        }
        return out;
    };
    // The answer to the question the second press asks.
    bool accept = false;
    int asked = 0;
    QTimer answerer;
    // The question runs an event loop inside toolClicked(), so it has to be answered from a timer.
    // The lambda holds references to accept and asked, which are declared before the timer and
    // therefore outlive it; a change to accept applies to the next question.
    connect(&answerer, &QTimer::timeout, [&] {
        if (auto *ask = qobject_cast<AskDlg *>(QApplication::activeModalWidget())) {
            ++asked;
            accept ? ask->accept() : ask->reject();
        }
    });
    answerer.start(5);

    bar()->helper()->toolClicked(ToolId::GroupLearning, QJsonObject());
    QVERIFY(bar()->groupManager && bar()->groupManager->isVisible());
    QVERIFY(b->isToolChecked());
    QTRY_COMPARE(notices(), QStringList{"groupstudy/start"});

    // Declined: everything stays.
    bar()->helper()->toolClicked(ToolId::GroupLearning, QJsonObject());
    QCOMPARE(asked, 1);
    QVERIFY(b->isToolChecked());
    QVERIFY(bar()->groupManager->isVisible());
    // A press with message data does not end it.
    bar()->helper()->toolClicked(ToolId::GroupLearning, QJsonObject{{"classroomid", "x"}});
    QCOMPARE(asked, 1);

    accept = true;
    // Ending sends three notices, for the group, the study and the group study, and the comparison
    // keeps their order. toolClicked() returns after the answer, so the count of questions is
    // already 2 on the next line.
    bar()->helper()->toolClicked(ToolId::GroupLearning, QJsonObject());
    QCOMPARE(asked, 2);
    QVERIFY(!b->isToolChecked());
    QVERIFY(!bar()->groupManager->isVisible());
    QTRY_COMPARE(notices(), (QStringList{"groupstudy/start", "group/end", "study/end", "groupstudy/end"}));

    // A second study reuses the dialog; the lesson's end deletes it.
    QPointer<GroupManager> dialog = bar()->groupManager.data();
    bar()->helper()->toolClicked(ToolId::GroupLearning, QJsonObject());
    QCOMPARE(bar()->groupManager.data(), dialog.data());
    QVERIFY(b->isToolChecked());
    bar()->helper()->releaseTools();
    QVERIFY(!dialog);
}

// ---- the ways out of a lesson -------------------------------------------------

void TstToolDispatch::exitCodes_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<int>("code");
    // 403 is the one code here that is translated, to 1001; the code 5 passes through as it is,
    // and data without a code gives 0.
    QTest::newRow("token no longer valid") << QJsonObject{{"code", 403}} << 1001;
    QTest::newRow("no code") << QJsonObject() << 0;
    QTest::newRow("another code") << QJsonObject{{"code", 5}} << 5;
}

// The exit data travels the way it does in use, set on the button and handed over by its click.
// Besides the exit code, the case checks what leaving must do: hide the toolbar, release the
// popups and post the finish once.
void TstToolDispatch::exitCodes()
{
    QFETCH(QJsonObject, data);
    QFETCH(int, code);
    begin();
    // Stores a login first, so that the two empty strings read back after the exit show that
    // leaving erased it.
    PublicUtils::writeLoginInfo(UserSession::instance()->user.username, QStringLiteral("1"));
    button(ToolId::Exit)->setConfig(data);
    button(ToolId::Exit)->click();
    QCOMPARE(rig.runUntilExit(), code);
    QVERIFY(bar()->isHidden());
    QVERIFY(!bar()->moreToolsPopup && !bar()->interactiveToolsPopup && !bar()->questionPopup);
    QCOMPARE(PublicUtils::readLoginInfo(), (QStringList{QString(), QString()}));
    QTRY_COMPARE(rig.finishPosts(), 1);
}

void TstToolDispatch::exitWaitsForActivityRecords()
{
    begin();
    rig.lesson.gateway.route(
        "POST", QStringLiteral("/gateway/edu/previewWorkUp/uploadInteractive"),
        FakeHttpServer::Reply::json(R"({"code":200,"data":[{"fileAccpath":"s/1.png","convertPath":"c/1.png","fileName":"1.png"}]})"));
    FakeHttpServer::Reply slow = FakeHttpServer::Reply::json(R"({"code":200,"data":{"acty_guid":"act-7"}})");
    // The delay keeps the record open while the exit is dispatched. An exit that did not wait
    // would end the loop before the answer came, and the count of filed records would still be 0.
    slow.delayMs = 300;
    rig.lesson.classroom.route("POST", QStringLiteral("/classroom/v1/activity/newacty"), slow);
    ClassRecordController *records = ClassRecordController::instance();
    // The wait for the answers is what is tested, not the give-up after
    // 5 s: on a busy machine the answers may take longer than that.
    records->setTimeoutInterval(120000);
    // A scope guard: a shared_ptr runs its deleter even for a null pointer, so the timeout goes
    // back to 5 s however the function is left, a failed check included. The controller is a
    // single shared instance, so the long timeout would otherwise stay for later cases.
    const std::shared_ptr<void> restore(nullptr, [records](void *) { records->setTimeoutInterval(5000); });
    QSignalSpy filed(records, &ClassRecordController::sigFinsihed);
    records->begin(QStringLiteral("屏幕广播"), {QStringLiteral("s1")}, 6, QStringLiteral("broadcast"));
    // The record has to be open before the exit is asked for, or the rest would pass without any
    // waiting.
    QVERIFY(!records->isIdle());
    bar()->postToolClick(ToolId::Exit, QJsonObject());
    QCOMPARE(rig.runUntilExit(), 0);
    // The record was filed before the loop ended.
    QCOMPARE(filed.count(), 1);
    QVERIFY(records->isIdle());
    QCOMPARE(rig.lesson.classroom.requestsTo(QStringLiteral("/classroom/v1/activity/newacty")).size(), 1);
    rig.lesson.routeClassroom(rig.lesson.classroom, rig.guid(), QStringLiteral("10.2.0.1"));
}

void TstToolDispatch::classOut_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("code");
    QTest::newRow("online") << 2 << 1004;
    QTest::newRow("local teaching") << 1 << 1004;
    // Leaving an offline lesson gives 1001, the code an invalid token gives as well; the other two
    // modes give 1004.
    QTest::newRow("offline") << 0 << 1001;
}

void TstToolDispatch::classOut()
{
    QFETCH(int, mode);
    QFETCH(int, code);
    begin(mode);
    if (QTest::currentTestFailed())
        return;
    // The spy is set up before the exit is posted, because the finish answer may already arrive
    // while runUntilExit() turns the loop.
    QSignalSpy finished(HttpSession::instance(), &HttpSession::endClass);
    bar()->postToolClick(ToolId::ClassOut, QJsonObject());
    QCOMPARE(rig.runUntilExit(), code);
    QVERIFY(bar()->isHidden());
    // The finish answer brings classEnd; it must not post the finish again.
    QTRY_VERIFY(!finished.isEmpty());
    settle();
    QCOMPARE(rig.finishPosts(), 1);
    // A tablet that comes now finds the lesson ended.
    auto tablet = rig.lesson.tablet(QStringLiteral("late"));
    QVERIFY(tablet);
    QVERIFY(tablet->subscribe(QStringLiteral("/edu/scr/status/classroom/") + rig.lesson.teacherUuid(), 2));
    FakeTablet::Message end;
    QVERIFY(tablet->waitForTopic(QStringLiteral("/edu/scr/status/classroom/") + rig.lesson.teacherUuid(), 5000, &end));
    // The retain flag shows that the broker had stored the end and delivered it on subscribing.
    // This tablet connected after the lesson was over, so a message sent once and not kept would
    // never reach it.
    QVERIFY(end.retain);
    QCOMPARE(end.json().value(QStringLiteral("action")).toString(), QStringLiteral("end"));
    QCOMPARE(dataOf(end).value(QStringLiteral("classroomid")).toString(), rig.guid());
    if (mode == 0)
        QCOMPARE(ClassSession::instance()->tipText, QString());
}

// This button asks inside its click, unlike the tool buttons, so click() returns only after the
// Driver has answered and the count can be compared at once. Declining must leave the toolbar
// visible and post nothing to the server; accepting leads to the normal way out with 1004.
void TstToolDispatch::classOutAsksFirst()
{
    begin();
    MoreToolsPopup *popup = bar()->moreToolsPopup;
    popup->show();
    int asked = 0;
    bool accept = false;
    Driver driver([&] {
        if (auto *ask = qobject_cast<AskDlg *>(QApplication::activeModalWidget())) {
            ++asked;
            accept ? ask->accept() : ask->reject();
        }
    });
    popup->classOutBtn->click(); // declined: the lesson goes on
    QCOMPARE(asked, 1);
    settle();
    QVERIFY(bar()->isVisible());
    QCOMPARE(rig.finishPosts(), 0);
    accept = true;
    popup->classOutBtn->click();
    QCOMPARE(asked, 2);
    QCOMPARE(rig.runUntilExit(), 1004);
}

// Two ways of ending meet: the tablet's message ends the class, then the tool for leaving is run
// as well. The lesson has to leave by one exit with 1004 and post one finish.
void TstToolDispatch::tabletEndThenIdleConfirmEndsOnce()
{
    begin();
    QSignalSpy ended(ClassSession::instance(), &ClassSession::classEnd);
    auto tablet = rig.lesson.tablet(QStringLiteral("s1"));
    QVERIFY(tablet);
    QVERIFY(tablet->publishEnvelope(QStringLiteral("/edu/scr/status/classroom/") + rig.lesson.teacherUuid(),
                                    QStringLiteral("classroom"), QStringLiteral("end"),
                                    QJsonObject{{QStringLiteral("classroomid"), rig.guid()}}));
    // The end may have come while the tablet waited for its publish to be confirmed.
    QTRY_VERIFY(!ended.isEmpty());
    // An idle question confirmed now changes nothing.
    bar()->helper()->toolClicked(ToolId::ClassOut, QJsonObject());
    QCOMPARE(rig.runUntilExit(), 1004);
    QTRY_COMPARE(rig.finishPosts(), 1);
    // QTRY_COMPARE stops at the first match, so a second post arriving just after it would go
    // unnoticed. The loop is turned once more and the count checked again.
    settle();
    QCOMPARE(rig.finishPosts(), 1);
}

// Losing the broker has to end the lesson by itself, without a press or message. classEnd is
// emitted once, with true as its first argument, and the finish still reaches the classroom
// service, which does not depend on the broker.
void TstToolDispatch::killedBrokerEndsTheLessonOnce()
{
    begin();
    QSignalSpy ended(ClassSession::instance(), &ClassSession::classEnd);
    rig.lesson.broker.kill();
    QCOMPARE(rig.runUntilExit(), 1004);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().toBool(), true);
    QTRY_COMPARE(rig.finishPosts(), 1);
    settle();
    QCOMPARE(rig.finishPosts(), 1);
    // The rig and its broker serve the cases that follow, so the broker has to run again before
    // this one ends.
    QVERIFY(rig.lesson.broker.restart());
}

// The request is an arbitrary one and its callback does nothing, so the reaction to code 403 has
// to come from the program's shared handling and not from the caller. It leaves with 1001 and a
// text for the user in tipText.
void TstToolDispatch::invalidTokenRestarts()
{
    begin();
    rig.lesson.gateway.route("POST", QStringLiteral("/gateway/any/request"),
                             FakeHttpServer::Reply::json("{\"code\":403,\"msg\":\"token invalid\"}"));
    KvNetworkManager::instance()->httpPost(GATEWAY_URL, QStringLiteral("/any/request"), QJsonObject(), QJsonObject(),
                                           [](const HttpResult &) {});
    QCOMPARE(rig.runUntilExit(), 1001);
    QCOMPARE(ClassSession::instance()->tipText, QStringLiteral("账号已在其他设备登录"));
    QVERIFY(bar()->isHidden());
}

// ---- the tablets' recording command ---------------------------------------------

void TstToolDispatch::recordingCommand_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("lesson"); // "this", "other" or "none"
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("started");
    QTest::newRow("tablet, this lesson") << "pad" << "this" << true << true;
    QTest::newRow("tablet, no lesson named") << "pad" << "none" << true << true;
    QTest::newRow("the teacher's own message") << "pc" << "this" << true << false;
    QTest::newRow("tablet, another lesson") << "pad" << "other" << true << false;
    QTest::newRow("no recorder installed") << "pad" << "this" << false << false;
    // In this row the source column does not name a sender; it selects the truncated JSON payload
    // further down.
    QTest::newRow("no envelope at all") << "garbage" << "this" << true << false;
}

void TstToolDispatch::recordingCommand()
{
    QFETCH(QString, source);
    QFETCH(QString, lesson);
    QFETCH(bool, installed);
    QFETCH(bool, started);
    begin();
    UserSession *us = UserSession::instance();
    // Quotes and spaces make the password a test of how it is passed on. Built into one command
    // line, it would be split or lose its quotes; as a separate argument it arrives unchanged, and
    // the stub counts two arguments.
    us->loginPassword = QStringLiteral("pw \"secret\" 9");
    const QString out = dir.filePath(QStringLiteral("recorder-%1").arg(rig.lessonNo));
    const QString stub = dir.filePath(QStringLiteral("recorder-%1.sh").arg(rig.lessonNo));
    {
        QFile f(stub);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The stub writes the environment first, then the argument count and the arguments to a
        // .tmp file, and renames that last. A rename makes the file appear complete, so once it
        // exists the test can read both files without catching them half written.
        f.write("#!/bin/sh\nenv > '" + out.toUtf8() + ".env'\nprintf '%s\\n' \"$#\" \"$@\" > '" + out.toUtf8()
                + ".tmp'\nmv '" + out.toUtf8() + ".tmp' '" + out.toUtf8() + "'\n");
        // Linux refuses to run a file that is still open for writing, so it is closed before the
        // program may start it.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    setConfig(QStringLiteral("AppPaths/Tessalux"), installed ? stub : dir.filePath(QStringLiteral("absent")));
    // Set in this process to see that the recorder does not inherit it while the program keeps its
    // own value. It is unset again further down so that later cases are not affected.
    qputenv("QT_SCALE_FACTOR", "1.25");

    QJsonObject data;
    if (lesson == QLatin1String("this"))
        data.insert(QStringLiteral("classroomid"), rig.guid());
    else if (lesson == QLatin1String("other"))
        data.insert(QStringLiteral("classroomid"), QStringLiteral("guid-of-another"));
    auto tablet = rig.lesson.tablet(QStringLiteral("s1"));
    QVERIFY(tablet);
    const QString topic = QStringLiteral("/edu/scr/cmd/") + rig.lesson.teacherUuid();
    // Waits for the message in the program rather than for the tablet's publish. The rows that
    // expect no recorder prove something only after the command has arrived. The topic is compared
    // because other messages may reach the session in between.
    QSignalSpy heard(MqttSession::instance(), &MqttSession::receiveMsg);
    const QByteArray payload = source == QLatin1String("garbage")
        ? QByteArray("{\"type\":\"recording\",")
        : tablet->envelope(QStringLiteral("recording"), QStringLiteral("start"), data, QStringLiteral("android"), source);
    QVERIFY(tablet->publish(topic, payload, 2));
    QTRY_VERIFY(std::any_of(heard.cbegin(), heard.cend(),
                            [&topic](const QList<QVariant> &a) { return a.first().toString() == topic; }));
    // Exactly one such line counts as started, so a command that launched the recorder twice fails
    // as well.
    const bool logged = g_log.filter(QStringLiteral("screen recorder started")).size() == 1;
    QCOMPARE(logged, started);
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("1.25")); // this program keeps its own
    qunsetenv("QT_SCALE_FACTOR");
    setConfig(QStringLiteral("AppPaths/Tessalux"), QVariant());
    if (source == QLatin1String("garbage"))
        QVERIFY(!g_log.filter(QStringLiteral("command without type or action dropped")).isEmpty());
    if (!installed) {
        QVERIFY(CFloatTipsWidget::shared() && CFloatTipsWidget::shared()->isVisible());
        QCOMPARE(CFloatTipsWidget::shared()->text(), QStringLiteral("请安装岚序微课软件后使用"));
    }
    if (!started)
        return;
    QTRY_VERIFY(QFile::exists(out));
    QFile argv(out);
    QVERIFY(argv.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(argv.readAll()),
             QStringLiteral("2\n") + us->user.username + QStringLiteral("\n") + us->loginPassword + QStringLiteral("\n"));
    QFile env(out + QStringLiteral(".env"));
    QVERIFY(env.open(QIODevice::ReadOnly));
    const QByteArray environment = env.readAll();
    QVERIFY(!environment.contains("QT_SCALE_FACTOR="));
    QVERIFY(environment.contains("QT_QPA_PLATFORM=")); // the rest is passed on
    // Neither argument reaches the log.
    for (const QString &line : g_log.filter(QStringLiteral("recorder")))
        QVERIFY2(!line.contains(us->user.username), qPrintable(line));
    // The whole password is looked for first, then just the word inside its quotes. A log line
    // that printed the quotes in escaped form would not match the full text but would still
    // contain that word.
    QVERIFY(g_log.filter(us->loginPassword).isEmpty());
    QVERIFY(g_log.filter(QStringLiteral("secret")).isEmpty());
}

// ---- the idle-lesson monitor ----------------------------------------------------

void TstToolDispatch::idlePeriodRestartedByPresses_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("restarts");
    // Three places times five events make 15 rows. Presses, double clicks and touches count as a
    // sign of the teacher; keys and mere mouse moves do not.
    for (const char *where : {"toolbar", "popup", "other window"}) {
        const QString w = QLatin1String(where);
        QTest::newRow(qPrintable(w + ", press")) << w << int(QEvent::MouseButtonPress) << true;
        QTest::newRow(qPrintable(w + ", double click")) << w << int(QEvent::MouseButtonDblClick) << true;
        QTest::newRow(qPrintable(w + ", touch")) << w << int(QEvent::TouchBegin) << true;
        QTest::newRow(qPrintable(w + ", key")) << w << int(QEvent::KeyPress) << false;
        QTest::newRow(qPrintable(w + ", move")) << w << int(QEvent::MouseMove) << false;
    }
}

void TstToolDispatch::idlePeriodRestartedByPresses()
{
    QFETCH(QString, where);
    QFETCH(int, type);
    QFETCH(bool, restarts);
    begin();
    QTimer *idle = idleTimer();
    QVERIFY(idle && idle->isActive());
    // A window that has nothing to do with the toolbar. Its rows pass only if presses are noticed
    // for the application as a whole and not just on the toolbar and its popups.
    QWidget other;
    other.setAttribute(Qt::WA_AcceptTouchEvents);
    // A touch reaches the widgets that take touches (the buttons); on others
    // the window system makes it a press.
    QWidget *toolbarTarget = type == QEvent::TouchBegin ? static_cast<QWidget *>(button(ToolId::MorePopup)) : bar();
    QWidget *target = where == QLatin1String("toolbar") ? toolbarTarget
                    : where == QLatin1String("popup")   ? static_cast<QWidget *>(bar()->questionPopup)
                                                        : &other;
    // The timer is stopped by hand, so finding it active after the event means that the event
    // restarted it. A running timer would look the same either way.
    idle->stop();
    const QPoint at(5, 5);
    if (type == QEvent::TouchBegin) {
        // Static, so that the touch device is made once and shared by the touch rows instead of
        // adding another for each.
        static QTouchDevice *device = QTest::createTouchDevice();
        QTouchEvent::TouchPoint point(0);
        point.setPos(at);
        point.setState(Qt::TouchPointPressed);
        QTouchEvent e(QEvent::TouchBegin, device, Qt::NoModifier, Qt::TouchPointPressed, {point});
        QApplication::sendEvent(target, &e);
    } else if (type == QEvent::KeyPress) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(target, &e);
    } else {
        const bool move = type == QEvent::MouseMove;
        QMouseEvent e(QEvent::Type(type), at, target->mapToGlobal(at), move ? Qt::NoButton : Qt::LeftButton,
                      move ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers before it returns, passing the application's event filters on the
        // way, so the timer can be checked without a wait.
        QApplication::sendEvent(target, &e);
    }
    QCOMPARE(idle->isActive(), restarts);
    if (restarts)
        QCOMPARE(idle->interval(), 20 * 60000);
}

void TstToolDispatch::idleTimeSetting_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("7 minutes") << QVariant(7) << 7 * 60000 << QVariant(QStringLiteral("7"));
    // Values that are no positive number of minutes give 10 minutes, and the file keeps what it
    // said. An absent key is treated differently: it gives 20 minutes and is written back.
    QTest::newRow("zero") << QVariant(0) << 10 * 60000 << QVariant(QStringLiteral("0"));
    QTest::newRow("negative") << QVariant(-5) << 10 * 60000 << QVariant(QStringLiteral("-5"));
    QTest::newRow("not a number") << QVariant(QStringLiteral("soon")) << 10 * 60000
                                  << QVariant(QStringLiteral("soon"));
    QTest::newRow("missing: written back") << QVariant() << 20 * 60000 << QVariant(QStringLiteral("20"));
    // 40000 minutes overflow 32 bits of milliseconds: held at the longest.
    QTest::newRow("longer than a timer runs") << QVariant(40000) << INT_MAX << QVariant(QStringLiteral("40000"));
}

void TstToolDispatch::idleTimeSetting()
{
    QFETCH(QVariant, setting);
    QFETCH(int, interval);
    QFETCH(QVariant, stored);
    // Written before begin(), because the interval is checked as the lesson's start set it. This
    // also overrides the 20 minutes from init().
    setConfig(QStringLiteral("Domain/noOperatorTime"), setting);
    begin();
    QTimer *idle = idleTimer();
    QVERIFY(idle);
    QVERIFY(idle->isActive());
    QCOMPARE(idle->interval(), interval);
    QCOMPARE(config(QStringLiteral("Domain/noOperatorTime")).toString(), stored.toString());
    if (interval == INT_MAX)
        QVERIFY(!g_log.filter(QStringLiteral("longer than a timer can run")).isEmpty());
}

void TstToolDispatch::idleNobodyAnswers()
{
    setConfig(QStringLiteral("Domain/noOperatorTime"), 1);
    begin();
    // Scaled once the lesson runs: a minute of 30 ms, a second of 1 ms.
    ToolBar::setIdleMinuteMs(30);
    KvNoOperatorMonitorDlg::setTickInterval(1);
    // The new minute length does not touch a period that is already running, so the timer is
    // started again: one idle minute is now 30 ms.
    bar()->restartNoOperatorTimer();
    QStringList countdown;
    QStringList hint;
    int dialogs = 0;
    // Samples the open question every 5 ms while it counts down at 1 ms per step. Exact numbers
    // depend on the machine's load, so the case asks for a falling count and a constant hint of
    // 300, and keeps the largest number of dialogs seen at one time.
    Driver watcher([&] {
        const QList<KvNoOperatorMonitorDlg *> open = shown<KvNoOperatorMonitorDlg>();
        dialogs = qMax(dialogs, int(open.size()));
        for (KvNoOperatorMonitorDlg *d : open) {
            countdown << d->numLabel->text();
            hint << d->label_6->text();
        }
    });
    // Nobody answers, so the countdown itself has to run out and leave the lesson, with the same
    // code as leaving by hand.
    QCOMPARE(rig.runUntilExit(), 1004);
    QCOMPARE(dialogs, 1);
    QVERIFY(!countdown.isEmpty());
    QVERIFY(countdown.size() > 1 && countdown.last().toInt() < countdown.first().toInt());
    hint.removeDuplicates();
    QCOMPARE(hint, QStringList{QStringLiteral("300")});
    QTRY_COMPARE(rig.finishPosts(), 1);
}

void TstToolDispatch::idleCancelWaitsAFullPeriod()
{
    setConfig(QStringLiteral("Domain/noOperatorTime"), 2);
    begin();
    int asked = 0;
    int intervalAfterCancel = -1;
    bool activeAfterCancel = false;
    // Filled in after the Driver is already running. The step does not use it before a question is
    // open, and until the minute is scaled the period is two real minutes, so it is set in time.
    QTimer *idle = nullptr;
    Driver driver([&] {
        const QList<KvNoOperatorMonitorDlg *> open = shown<KvNoOperatorMonitorDlg>();
        if (open.isEmpty() || open.first()->property("answered").toBool())
            return;
        // The dialog may still be visible on the next tick. The mark on the object keeps one
        // question from being answered and counted twice.
        open.first()->setProperty("answered", true);
        ++asked;
        if (asked == 1) {
            QVERIFY(!idle->isActive()); // stopped while the question is open
            QTest::mouseClick(open.first()->cancelBtn, Qt::LeftButton);
            // Read inside the step, right after the click, because the timer may have run out
            // again by the time the exit returns. Two idle minutes of 25 ms give an interval of 50
            // ms.
            activeAfterCancel = idle->isActive();
            intervalAfterCancel = idle->interval();
        } else {
            QTest::mouseClick(open.first()->okBtn, Qt::LeftButton);
        }
    });
    idle = idleTimer();
    QVERIFY(idle);
    ToolBar::setIdleMinuteMs(25);
    bar()->restartNoOperatorTimer();
    QCOMPARE(rig.runUntilExit(), 1004);
    // The second question shows that cancelling started a period that really ran out; confirming
    // that one ends the lesson.
    QCOMPARE(asked, 2);
    QVERIFY(activeAfterCancel);
    QCOMPARE(intervalAfterCancel, 2 * 25);
}

void TstToolDispatch::idleExpiryWhileAskingOpensNoSecondDialog()
{
    setConfig(QStringLiteral("Domain/noOperatorTime"), 1);
    begin();
    QTimer *idle = idleTimer();
    QVERIFY(idle);
    // Connected after the toolbar's own handler, so that handler runs first. The first expiry
    // opens the question inside it and reaches the spy only when the question closes; expiries
    // during the question are counted as they come.
    QSignalSpy expiries(idle, &QTimer::timeout);
    int pressedAt = -1; // the outer expiry is counted only when its question closes
    int most = 0;
    Driver driver([&] {
        const QList<KvNoOperatorMonitorDlg *> open = shown<KvNoOperatorMonitorDlg>();
        most = qMax(most, int(open.size()));
        if (open.isEmpty())
            return;
        // Traced: at counts 0, 1, 2 and 3 the question is pressed once, each press starts a 10 ms
        // period, and its expiry raises the count. At 4 the step confirms. Comparing with
        // pressedAt keeps it from pressing every 5 ms, which would restart the period before it
        // could run out.
        if (expiries.count() < 4) {
            // The teacher touches the question once per period: the idle
            // period starts again and runs out while the question is open.
            if (expiries.count() == pressedAt)
                return;
            pressedAt = expiries.count();
            QTest::mousePress(open.first()->label_2, Qt::LeftButton);
            QTest::mouseRelease(open.first()->label_2, Qt::LeftButton);
            return;
        }
        QTest::mouseClick(open.first()->okBtn, Qt::LeftButton);
    });
    ToolBar::setIdleMinuteMs(10);
    bar()->restartNoOperatorTimer();
    QCOMPARE(rig.runUntilExit(), 1004);
    QVERIFY(expiries.count() >= 4);
    // The largest number of questions open at one time; 2 would mean that an expiry stacked
    // another on the one being answered.
    QCOMPARE(most, 1);
}

// Tool 3 starts the photo collection and, pressed again, ends it while
// photos are still on their way; the fresh session sees none of them.
void TstToolDispatch::photoTool()
{
    begin();
    IconToolButton *b = button(ToolId::PhotoUpload);
    QVERIFY(b);
    // The toolbar has the widget from the lesson's start, hidden until the tool runs. Ending a
    // session deletes it and puts a new one in its place, which is how photos still on their way
    // lose their receiver.
    QPointer<KvPhotoTimeWidget> first = bar()->photoTimeWidget.data();
    QVERIFY(first);
    const QString teacher = rig.lesson.teacherUuid();
    const QString topic = QStringLiteral("/edu/scr/cmd/photograph/") + teacher;
    auto pad = rig.lesson.tablet(QStringLiteral("s-photo"), QStringLiteral("学生"));
    QVERIFY(pad && pad->subscribe(topic, 2));
    // Tells the program's own messages by the source "pc", so what tablets send on a topic is not
    // taken for them.
    const auto pcAction = [](const FakeTablet::Message &m, const char *action) {
        return m.json().value(QStringLiteral("source")).toString() == QLatin1String("pc")
            && m.json().value(QStringLiteral("action")).toString() == QLatin1String(action);
    };
    bar()->helper()->toolClicked(ToolId::PhotoUpload, QJsonObject());
    QTRY_VERIFY(b->isToolChecked());
    QVERIFY(pad->waitForMessage([&](const FakeTablet::Message &m) { return pcAction(m, "start"); }));
    QVERIFY(first->isVisible());

    FakeHttpServer photos;
    QVERIFY(photos.listen(rig.lesson.address));
    for (int i = 0; i < 10; ++i) {
        FakeHttpServer::Reply held = FakeHttpServer::Reply::text(QByteArray(4096, 'j'), "image/jpeg");
        // Each answer is held for half a second, so the downloads are still pending when the
        // collection is ended.
        held.delayMs = 500;
        photos.route("GET", QStringLiteral("/%1.jpg").arg(i), held);
        QVERIFY(pad->publishEnvelope(QStringLiteral("/edu/scr/cmd/") + teacher, QStringLiteral("photograph"),
                                     QStringLiteral("send"), {{"url", photos.url(QStringLiteral("/%1.jpg").arg(i))}}, 1));
    }
    QTRY_COMPARE(first->pendingDownloads(), 10);
    // On their way: the download thread has asked for a photo (each answer
    // is held). Queued downloads it has not started yet are cancelled
    // without a request, so this is waited for before the end, not after.
    QVERIFY(photos.waitForRequests(1));
    // Drops what came with the start, so the counts below cover the ending alone: one "stop" and
    // one "end".
    pad->clearMessages();
    bar()->helper()->toolClicked(ToolId::PhotoUpload, QJsonObject());
    QVERIFY(!b->isToolChecked());
    QVERIFY(!first);
    KvPhotoTimeWidget *fresh = bar()->photoTimeWidget.data();
    QVERIFY(fresh && !fresh->isVisible());
    QVERIFY(pad->waitForMessage([&](const FakeTablet::Message &m) { return pcAction(m, "end"); }));
    int stops = 0, ends = 0;
    for (const FakeTablet::Message &m : pad->messagesOn(topic)) {
        stops += pcAction(m, "stop");
        ends += pcAction(m, "end");
    }
    QCOMPARE(stops, 1);
    QCOMPARE(ends, 1);
    settle();
    QCOMPARE(fresh->photos().size(), 0);
    QVERIFY(!b->isToolChecked());
    bar()->helper()->releaseTools();
    QVERIFY(!bar()->photoTimeWidget);
}

// Until timer stops: the open-files dialog gets the file name of dir, and
// every question its OK (counted in questions when given).
void TstToolDispatch::answerDialogs(QTimer &timer, const QString &fileName, int *questions)
{
    // The file name and the pointer are captured by value, because the timer goes on calling after
    // this function has returned. The counter behind questions has to live as long as the timer
    // runs.
    connect(&timer, &QTimer::timeout, this, [this, fileName, questions] {
        if (QFileDialog *d = PublicUtils::fileDialog; d && d->isVisible()) {
            d->setDirectory(dir.path());
            // In its name field QFileDialog reads quoted text as one name, and several quoted
            // names as several files. The quotes therefore keep a name with spaces in one piece.
            d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QLatin1Char('"') + fileName + QLatin1Char('"'));
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(d, "accept");
        } else if (auto *ask = qobject_cast<AskDlg *>(QApplication::activeModalWidget())) {
            if (questions)
                ++*questions;
            ask->accept();
        }
    });
    timer.start(5);
}

// Tool 4 shows the menu; tool 5 sends local files and checks button 4 with
// the activity bit; tool 4 again ends the distribution without a question.
void TstToolDispatch::dataDistributionTools()
{
    begin();
    IconToolButton *b = button(ToolId::DataDistribution);
    QVERIFY(b && button(ToolId::LocalFiles) && button(ToolId::DemoResources) && button(ToolId::TeachingResources));
    bar()->helper()->toolClicked(ToolId::DataDistribution, QJsonObject());
    QVERIFY(bar()->dataDistributionPopup && bar()->dataDistributionPopup->isVisible());

    rig.lesson.gateway.route("POST", QStringLiteral("/gateway/edu/previewWorkUp/uploadInteractive"),
                             FakeHttpServer::Reply::json(R"({"code":200,"data":[{"fileAccpath":"s/1.txt","fileName":"1.txt"}]})"));
    rig.lesson.classroom.route("POST", QStringLiteral("/classroom/v1/activity/createsendfile"),
                               FakeHttpServer::Reply::json(R"({"code":200,"data":{"url":"http://cdn/l.json"}})"));
    const QString file = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("notes");
    f.close();
    int questions = 0;
    QTimer answer;
    answerDialogs(answer, QStringLiteral("notes.txt"), &questions);
    // The call does not return until the file dialog has been answered, so the timer that answers
    // it has to be running before. The upload and the activity request follow from the loop, which
    // is why the Sent state is waited for.
    bar()->helper()->toolClicked(ToolId::LocalFiles, QJsonObject());
    DataDistributionDlg *dlg = bar()->dataDistributionDlg.data();
    QVERIFY(dlg && dlg->isVisible());
    QVERIFY(!bar()->dataDistributionPopup->isVisible());
    QVERIFY(b->isToolChecked());
    QVERIFY(ClassSession::instance()->activities & ClassSession::DataDistribution);
    QTRY_COMPARE(dlg->sendState(), int(DataDistributionDlg::Sent));
    QCOMPARE(dlg->items(), QStringList{file});

    bar()->helper()->toolClicked(ToolId::DataDistribution, QJsonObject());
    // Ending by tool 4 must not ask. The helper would have accepted a question silently, so the
    // counter is what would reveal one.
    QCOMPARE(questions, 0);
    QVERIFY(!dlg->isVisible());
    QVERIFY(!b->isToolChecked());
    QVERIFY(!(ClassSession::instance()->activities & ClassSession::DataDistribution));
    bar()->helper()->releaseTools();
    QVERIFY(!bar()->dataDistributionDlg && !bar()->dataDistributionPopup);
}

// Local teaching with the classroom server found: the files go to the local
// server and the activity is created there; losing the server mid-send ends
// the distribution without a question and says why.
void TstToolDispatch::localDistributionLosesTheServer()
{
    if (!isolated)
        SKIP_UNLESS_CI(QStringLiteral("local teaching needs a network namespace: ") + whyNotIsolated);
    needLocalServer();
    if (QTest::currentTestFailed())
        return;
    begin(1);
    IconToolButton *b = button(ToolId::DataDistribution);
    QVERIFY(b);
    rig.localServer.route("POST", QStringLiteral("/edu/previewWorkUp/upload"),
                          FakeHttpServer::Reply::json(R"({"code":200,"data":[{"fileAccpath":"l/1.txt","fileName":"1.txt"}]})"));
    FakeHttpServer::Reply held = FakeHttpServer::Reply::json(R"({"code":200,"data":{"url":"http://box/l.json"}})");
    // The request for the activity is never answered, which keeps the sending unfinished for as
    // long as the case needs. The server can then be lost at a known point.
    held.neverAnswer = true;
    rig.localServer.route("POST", QStringLiteral("/classroom/v1/activity/createsendfile"), held);
    const QString file = dir.filePath(QStringLiteral("local.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("local");
    f.close();
    int questions = 0;
    QTimer answer;
    answerDialogs(answer, QStringLiteral("local.txt"), &questions);
    bar()->helper()->toolClicked(ToolId::LocalFiles, QJsonObject());
    DataDistributionDlg *dlg = bar()->dataDistributionDlg.data();
    QVERIFY(dlg && dlg->isLocalSource());
    QVERIFY(rig.localServer.waitForRequests(1, 10000));
    // The second request shows that the upload was answered and the send is now stuck at the held
    // one. Losing the server before that would test a different moment.
    QTRY_COMPARE(rig.localServer.requestsTo(QStringLiteral("/classroom/v1/activity/createsendfile")).size(), 1);
    const FakeHttpServer::Request up = rig.localServer.requestsTo(QStringLiteral("/edu/previewWorkUp/upload")).first();
    QCOMPARE(up.parts.size(), 1);
    // The local server gets the file without the access token, and the activity is marked with
    // actylocal=1.
    QVERIFY(up.header("access_token").isEmpty());
    const FakeHttpServer::Request send =
        rig.localServer.requestsTo(QStringLiteral("/classroom/v1/activity/createsendfile")).first();
    QCOMPARE(send.formValue(QStringLiteral("actylocal")), QStringLiteral("1"));
    QVERIFY(b->isToolChecked());

    g_log.clear();
    // The loss is reported by calling the slot with false instead of stopping the server, so it
    // happens at once and the effects can be checked without waiting for a detection.
    bar()->helper()->slotBoxStatusChanged(false);
    QCOMPARE(questions, 0);
    QVERIFY(!dlg->isVisible());
    QVERIFY(!b->isToolChecked());
    QVERIFY(!(ClassSession::instance()->activities & ClassSession::DataDistribution));
    QVERIFY(CFloatTipsWidget::shared() && CFloatTipsWidget::shared()->isVisible());
    QCOMPARE(CFloatTipsWidget::shared()->text(), QStringLiteral("云盒已断开，请重试"));
}

int main(int argc, char **argv)
{
    // Before any thread exists: the namespace belongs to the thread that enters it.
    QString why;
    const bool isolated = enterPrivateNetwork(&why);
    QApplication app(argc, argv);
    // Made after the application object, since its members include Qt objects, and destroyed
    // before it. It takes over the result of entering the namespace, which is decided once for the
    // whole run.
    TstToolDispatch tc(isolated, why);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_tooldispatch.moc"
