// Where the lesson's tool windows open, under a real window manager
// (openbox) with the always-on-top toolbar at the right edge: the
// screenshot question and the question bank beside the toolbar at its
// centre, the random pick, the photo list and the question bank's page
// centred on the toolbar's screen; none of them under the toolbar.
#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include "CFloatTipsWidget.h"
#include "KvPhotoListWidget.h"
#include "KvPhotoTimeWidget.h"
#include "KvRandomWidget.h"
#include "PublicUtils.h"
#include "QuestionDBDlg.h"
#include "QuestionGrabDlg.h"
#include "RandomSession.h"
#include "SkipUnlessCi.h"
#include "TestSupport.h"
#include "ToolBar.h"
#include "ToolBarHelper.h"
#include "ToolBarRig.h"
#include "ToolId.h"
#include "ToolWindowPlacement.h"
#include "UserSession.h"

// Runs the real tool handlers against a live window manager and compares where each window ends up
// with the rectangle the placement code asks for. The pure geometry rule is checked first with
// fixed numbers, without opening any tool window. For the live rows, toolWindows() begins a lesson
// on the shared rig, openTool() clicks its way to one window, and cleanup() ends the lesson before
// the next row. The window manager and rig are started once in initTestCase(), in that order, and
// every live row depends on both.
class TstToolPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void centredAwayFrom_data();
    void centredAwayFrom();
    void toolWindows_data();
    void toolWindows();

private:
    ToolBar *bar() const { return rig.bar(); }
    QWidget *openTool(const QString &tool);

    ToolBarRig rig;
    QTemporaryDir dir;
    // Must outlive its installation, because the application keeps only a pointer to it.
    QTranslator translator;
    QProcess windowManager;
};

void TstToolPlacement::initTestCase()
{
    // Sends the standard writable locations to test directories, so a run leaves the user's own
    // settings alone.
    QStandardPaths::setTestModeEnabled(true);
    CFloatTipsWidget::installAsFloatTips();
    QVERIFY(dir.isValid());
    PublicUtils::setLoginIniPath(dir.filePath(QStringLiteral("login.ini")));
    useAdapterMac(QStringLiteral("02:50:45:4C:00:0a"));
    QVERIFY(translator.load(QStringLiteral(":/Translator/src/resources/Pelorin_zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    // Rows open and close windows in one process; with the default setting, closing the last one
    // would ask the application to quit.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        SKIP_UNLESS_CI("openbox is missing");
    windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // Started means only that the process exists, not that it manages windows yet, hence the
    // polling that follows.
    QVERIFY(windowManager.waitForStarted());
    // Hang guard: openbox takes the display within a second or two.
    QVERIFY(TestSupport::waitUntil([] {
        return QProcess::execute(QStringLiteral("sh"),
                                 {QStringLiteral("-c"), QStringLiteral("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window")})
               == 0;
    }, 20000));
    QString why;
    QVERIFY2(rig.start(&why), qPrintable(why));
}

void TstToolPlacement::cleanupTestCase()
{
    windowManager.terminate();
    windowManager.waitForFinished();
}

// Runs after every data row, including the pure geometry rows that never called rig.begin(), so
// rig.end() has to cope with that too.
void TstToolPlacement::cleanup()
{
    QString why;
    QVERIFY2(rig.end(&why), qPrintable(why));
    // Objects released with deleteLater() normally wait for the event loop; delivering those
    // events here destroys them before the next row starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestSupport::waitUntil([this] { return rig.lesson.brokerState == 0; }, 5000);
}

// The rule on its own: centred, and moved beside a toolbar it would lie under.
void TstToolPlacement::centredAwayFrom_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("toolBar");
    QTest::addColumn<QRect>("expected");
    // Centring gives x = (1920 - 400) / 2 = 760 and y = (1080 - 300) / 2 = 390. The window ends at
    // x 1159, well short of the toolbar at 1800, so it stays there.
    QTest::newRow("small: centred, clear of the toolbar") << QSize(400, 300) << QRect(1800, 178, 110, 724)
                                                          << QRect(760, 390, 400, 300);
    // Centred at x 305 it would reach 1614 and cover the toolbar at 1500. Moved left it starts at
    // 171 and ends 19 pixels short of the toolbar; y stays centred at 165.
    QTest::newRow("wide: left of the toolbar") << QSize(1310, 750) << QRect(1500, 178, 110, 724)
                                               << QRect(171, 165, 1310, 750);
    // Only 300 pixels are free on the left, so the window goes right: the toolbar ends at 300 +
    // 110 = 410, and the same 19 pixel gap gives 429.
    QTest::newRow("toolbar near the left: right of it") << QSize(1310, 750) << QRect(300, 178, 110, 724)
                                                           << QRect(429, 165, 1310, 750);
    QTest::newRow("no toolbar: centred") << QSize(1310, 750) << QRect() << QRect(305, 165, 1310, 750);
    // Plain centring would give -40, -60; the position is held at the screen's origin and the size
    // is not reduced.
    QTest::newRow("larger than the screen: top-left") << QSize(2000, 1200) << QRect() << QRect(0, 0, 2000, 1200);
}

void TstToolPlacement::centredAwayFrom()
{
    QFETCH(QSize, size);
    QFETCH(QRect, toolBar);
    QFETCH(QRect, expected);
    QCOMPARE(ToolWindowPlacement::centredAwayFrom(size, QRect(0, 0, 1920, 1080), toolBar), expected);
}

// Returns the window the named tool opened, or nullptr if a step failed or the name is unknown;
// the caller's QVERIFY turns that into a failure. The names must match the rows in
// toolWindows_data().
QWidget *TstToolPlacement::openTool(const QString &tool)
{
    ToolBarHelper *helper = bar()->helper();
    if (tool == QLatin1String("screenshot question")) {
        helper->toolClicked(ToolId::QuestionPopup, QJsonObject());
        helper->toolClicked(ToolId::ScreenshotQuestion, QJsonObject());
        return helper->grabQuestionDialog();
    }
    if (tool == QLatin1String("question bank")) {
        helper->toolClicked(ToolId::QuestionPopup, QJsonObject());
        helper->toolClicked(ToolId::QuestionBank, QJsonObject());
        return bar()->questionDBDlg;
    }
    if (tool == QLatin1String("random pick")) {
        auto tablet = rig.lesson.tablet(QStringLiteral("s-place"), QStringLiteral("学生"));
        // The pick is clicked only once the tablet's join message has made exactly one student
        // online. A student left over from an earlier lesson would make the count 2 and time this
        // out.
        if (!tablet
            || !tablet->publishEnvelope(QStringLiteral("/edu/scr/status/1/s-place"), QStringLiteral("status"),
                                        QStringLiteral("join"), {{"classid", "1"}}, 1)
            || !TestSupport::waitUntil([] { return UserSession::instance()->onlineStudents().size() == 1; }, 20000))
            return nullptr;
        helper->toolClicked(ToolId::RandomPick, QJsonObject());
        return RandomSession::instance()->window();
    }
    if (tool == QLatin1String("photo list")) {
        KvPhotoTimeWidget *timer = bar()->photoTimeWidget;
        if (!timer)
            return nullptr;
        // Calls the slot by name, so a rename still compiles and shows up only at run time. On the
        // same thread it runs directly, before listWidget() is read.
        QMetaObject::invokeMethod(timer, "on_okBtn_clicked");
        return timer->listWidget();
    }
    return nullptr;
}

void TstToolPlacement::toolWindows_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("besideToolBar"); // else centred on the toolbar's screen
    QTest::newRow("screenshot question") << "screenshot question" << true;
    QTest::newRow("question bank") << "question bank" << true;
    QTest::newRow("random pick") << "random pick" << false;
    QTest::newRow("photo list") << "photo list" << false;
}

void TstToolPlacement::toolWindows()
{
    QFETCH(QString, tool);
    QFETCH(bool, besideToolBar);
    QString why;
    QVERIFY2(rig.begin(2, &why), qPrintable(why));
    QVERIFY(QTest::qWaitForWindowExposed(bar()));
    UserSession::instance()->token = QStringLiteral("tok-%1").arg(rig.lessonNo);
    QCoreApplication::processEvents();
    QWidget *window = openTool(tool);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect toolBar = bar()->frameGeometry();
    const QRect area = QGuiApplication::screenAt(toolBar.center())->availableGeometry();
    // Computed once from the size the window has now, so a window that resizes itself later will
    // not match.
    const QRect expected = besideToolBar
        ? bar()->popupRect(bar()->geometry().center().y(), window->size(), Qt::AlignVCenter)
        : ToolWindowPlacement::centredAwayFrom(window->frameGeometry().size(), area, toolBar);
    // Where the window manager has it (hang guard only).
    const bool placed = TestSupport::waitUntil([&] { return window->frameGeometry() == expected; }, 20000);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // The copy keeps the spaces in the tool name for the failure message; "question bank" is saved
    // as placement-question-bank.png.
    if (qEnvironmentVariableIsSet("PELORIN_GRAB_DIR"))
        shot.save(qEnvironmentVariable("PELORIN_GRAB_DIR") + QStringLiteral("/placement-%1.png").arg(QString(tool).replace(' ', '-')));
    QVERIFY2(placed, qPrintable(QStringLiteral("%1 at %2,%3 %4x%5, expected %6,%7 (toolbar %8,%9 %10x%11)")
                                    .arg(tool)
                                    .arg(window->frameGeometry().x())
                                    .arg(window->frameGeometry().y())
                                    .arg(window->frameGeometry().width())
                                    .arg(window->frameGeometry().height())
                                    .arg(expected.x())
                                    .arg(expected.y())
                                    .arg(toolBar.x())
                                    .arg(toolBar.y())
                                    .arg(toolBar.width())
                                    .arg(toolBar.height())));
    // The expected rectangle comes from the placement code itself, so this check and the next one
    // test the outcome independently of it.
    QVERIFY(!window->frameGeometry().intersects(toolBar));
    QVERIFY(area.contains(window->frameGeometry()));
    // QRect::center() rounds down: a toolbar covering y 178 to 901 and a window covering 165 to
    // 914 both give 539.
    if (besideToolBar)
        QCOMPARE(window->frameGeometry().center().y(), toolBar.center().y());
}

QTEST_MAIN(TstToolPlacement)
#include "tst_toolplacement.moc"
