/*
 * Tests the update dialog by itself and the version-check manager around it, with one loopback
 * HTTP server answering both the version lookup and the package download. Before every test the
 * server gets a reply offering 1.0.10 and a package whose MD5 matches; a test that needs another
 * outcome replaces a route. Manager tests see their modal window come up while the test body sits
 * in a wait, so a timer-driven watcher acts on it from inside the event loop. Signal spies are set
 * up before the action that emits. CLASSROOM_URL is a global shared by the tests, so a test that
 * changes it has to put it back.
 */
#include "ClassSession.h"
#include "ClientVersion.h"
#include "FakeHttpServer.h"
#include "FontHelper.h"
#include "HttpSession.h"
#include "KvLatestVersionWidget.h"
#include "KvVersionUpgradeManager.h"
#include "LoginSettings.h"
#include "TestSupport.h"
#include "UpdateDownloader.h"
#include "UpdateMain.h"
#include "UpdateProgramDialog.h"
#include "UrlConfig.h"
#include "WidgetGrab.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>

namespace {

// The url is filled in first and the later arg() calls scan the text again, so a url must not
// contain something that looks like a placeholder, such as %3. The default app_size of 1048576 is
// not the length of the 3145728-byte package, so the download tests run with the announced and the
// served size differing.
QByteArray checkReply(const QString &version, const QString &url, const QByteArray &md5, qint64 size = 1048576)
{
    return QStringLiteral(R"({"code":200,"data":{"has_update":true,"update_info":{"addtime":0,)"
                          R"("url":"%1","app_size":%2,"app_version_name":"%3","app_upgrage_desc":"修复了一些问题","md5":"%4"}}})")
        .arg(url).arg(size).arg(version, QString::fromLatin1(md5))
        .toUtf8();
}

// The names are the object names set in the windows, so renaming a widget there means changing the
// tests too. findChild gives null when type or name does not match, and callers use the result
// directly.
template <typename W> W *child(QWidget *parent, const char *name)
{
    return parent->findChild<W *>(QLatin1String(name));
}

// Runs action on each modal window the event loop shows, until it returns.
class ModalWatcher : public QObject
{
public:
    // Polling starts here, so a watcher has to exist before the check that opens the window. The
    // action runs inside the timer's slot and may itself spin the event loop.
    explicit ModalWatcher(std::function<void(QWidget *)> action) : m_action(std::move(action))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible() && !m_seen.contains(modal)) {
                // Recorded before the action runs, so that an action which waits in the event loop
                // is not started a second time for the same window.
                m_seen << modal;
                ++shown;
                m_action(modal);
            } else if (!modal) {
                // With no modal window left, the list is emptied, so a window object that is
                // closed and later shown again counts as a new showing.
                m_seen.clear();
            }
        });
        m_timer.start(5);
    }
    // Counts windows handed to the action; tests compare it with 1 to prove that exactly one
    // window came up.
    int shown = 0;

private:
    std::function<void(QWidget *)> m_action;
    QTimer m_timer;
    // Entries are compared by address and never dereferenced, since a window may be gone by the
    // next tick.
    QList<QWidget *> m_seen;
};

// Stands in for the lesson session's dialog and keeps the states it got.
class NetworkRecorder : public QObject
{
    Q_OBJECT
public:
    QList<bool> states;
public slots:
    void setNetworkConnectStatus(bool online) { states << online; }
};

} // namespace

// The new-version dialog and the teacher's version check against a loopback
// update server, on a real X server.
class TestVersionUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void sizeAndDate_data();
    void sizeAndDate();
    void progressWithoutTotal();
    void downloadThenInstallPage();
    void failedDownloadRetries();
    void check_data();
    void check();
    void closingEmitsOnce_data();
    void closingEmitsOnce();
    void twoChecksOneWindow();
    void networkBackResumes();
    void lessonSessionForwardsNetwork();

private:
    QTemporaryDir m_home;
    FakeHttpServer m_server;
    // init() derives the announced MD5 from these bytes, so they have to stay unchanged while a
    // test runs.
    QByteArray m_package;
};

void TestVersionUpgrade::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Sends cache and data paths into the temporary directory, so that a test run leaves the
    // user's own directories alone.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath("cache")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
    // In test mode QStandardPaths uses its own locations and ignores the XDG variables set above.
    QStandardPaths::setTestModeEnabled(false);
    FontHelper::installApplicationFont();
    QVERIFY(m_server.listen(TestSupport::uniqueLoopbackAddress()));
    // Needs the server listening already, since the url names the address it listens on.
    CLASSROOM_URL = m_server.url();
    // The retry button looks this host up first; localhost resolves without an outside name
    // server.
    REACHABILITY_HOST = QStringLiteral("localhost");
    // 3145728 bytes, well past the 1 MiB at which networkBackResumes() cuts the connection, so a
    // remainder is left to resume.
    m_package = QByteArray(3 * 1024 * 1024, 'p');
    QGuiApplication::setApplicationDisplayName(QStringLiteral("岚序PAD教学"));
    // Before the lesson session is first made (the up-to-date window asks it
    // for the build date).
    ClassSession::setUpdateDialogFactory([] { return new NetworkRecorder; });
}

// QtTest runs this before each test function and each data row, so a route replaced by one row
// does not reach the next, and request counts start from zero.
void TestVersionUpgrade::init()
{
    m_server.clearRoutes();
    m_server.clearLog();
    const QByteArray md5 = QCryptographicHash::hash(m_package, QCryptographicHash::Md5).toHex();
    m_server.route("GET", PATH_PC_UPDATE, FakeHttpServer::Reply::json(checkReply("1.0.10", m_server.url("/pkg/setup.bin"), md5)));
    m_server.route("GET", "/pkg/setup.bin", FakeHttpServer::Reply::text(m_package, "application/octet-stream"));
}

// The label shows whole MiB, cut off and not rounded: 52428799 / 1048576 is just below 50 and
// gives 49M, one byte more gives 50M. 5368709120 bytes are 5120 MiB and do not fit in 32 bits.
void TestVersionUpgrade::sizeAndDate_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("size");
    QTest::newRow("just under 50 MiB") << qint64(52428799) << "49M";
    QTest::newRow("50 MiB") << qint64(52428800) << "50M";
    QTest::newRow("5 GiB, past 32 bits") << qint64(5368709120) << "5120M";
}

void TestVersionUpgrade::sizeAndDate()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, size);
    UpdateProgramDialog dialog;
    dialog.showUpdateInfo({{"totalsize", bytes}, {"addtime", qint64(0)}, {"ver", "1.0.10"}, {"content", "notes"}});
    QCOMPARE(child<QLabel>(&dialog, "sizelabel")->text(), size);
    // Second 0 of the epoch in local time, with month and day unpadded but hour and minute in two
    // digits. The test does not set the zone itself, and another one would shift the text.
    QCOMPARE(child<QLabel>(&dialog, "datelabel")->text(), QStringLiteral("1970-1-1 00:00")); // TZ=UTC
    QCOMPARE(child<QLabel>(&dialog, "versionlabel")->text(), QStringLiteral("1.0.10"));
}

void TestVersionUpgrade::progressWithoutTotal()
{
    UpdateProgramDialog dialog;
    dialog.setDownloadPercent(50, 200);
    auto *bar = child<QProgressBar>(&dialog, "progressBar");
    // The bar holds the raw amount, 50, while the label holds the ratio, 50 of 200 = 25%.
    QCOMPARE(bar->value(), 50);
    QCOMPARE(child<QLabel>(&dialog, "valuelabel")->text(), QStringLiteral("25%"));
    // A total of 0 gives no ratio, so the call has to leave bar and label as they were.
    dialog.setDownloadPercent(70, 0);
    QCOMPARE(bar->value(), 50);
    QCOMPARE(child<QLabel>(&dialog, "valuelabel")->text(), QStringLiteral("25%"));
    // Sizes past 2 GiB keep their ratio.
    dialog.setDownloadPercent(qint64(3) << 31, qint64(6) << 31);
    // 6442450944 of 12884901888 is 50%. Both exceed an int, which is what QProgressBar stores, so
    // only the label is compared.
    QCOMPARE(child<QLabel>(&dialog, "valuelabel")->text(), QStringLiteral("50%"));
}

void TestVersionUpgrade::downloadThenInstallPage()
{
    UpdateProgramDialog dialog;
    QSignalSpy answered(dialog.updateMain(), &UpdateMain::updateInfo);
    dialog.checkUpdate({{"appname", "岚序PAD教学"}, {"versionname", "1.0.9"}, {"updatetype", "1"},
                        {"url", CLASSROOM_URL + PATH_PC_UPDATE}});
    QVERIFY(answered.wait(10000));
    // 1.0.10 against 1.0.9 needs a comparison by number: as plain text "1.0.10" sorts before
    // "1.0.9".
    QVERIFY(dialog.updateMain()->isNewer());
    dialog.showUpdateInfo(dialog.updateMain()->getUpdateInfo());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *stack = child<QStackedWidget>(&dialog, "stackedWidget");
    WidgetGrab::grabTo(&dialog, "update_dialog_info");
    QCOMPARE(stack->currentIndex(), 0);

    QSignalSpy finished(dialog.updateMain(), &UpdateMain::downloadFinished);
    QTest::mouseClick(child<QPushButton>(&dialog, "acceptBtn"), Qt::LeftButton);
    // No wait comes between the click and this line, so the page has to change within the click
    // itself. Pages run 0 for the information, 1 for progress, 2 for installing.
    QCOMPARE(stack->currentIndex(), 1);
    WidgetGrab::grabTo(&dialog, "update_dialog_progress");
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(stack->currentIndex(), 2);
    QVERIFY(QFile::exists(dialog.updateMain()->packagePath()));
    WidgetGrab::grabTo(&dialog, "update_dialog_install");
}

void TestVersionUpgrade::failedDownloadRetries()
{
    m_server.route("GET", "/pkg/setup.bin", FakeHttpServer::Reply::withStatus(404));
    UpdateProgramDialog dialog;
    QSignalSpy answered(dialog.updateMain(), &UpdateMain::updateInfo);
    dialog.checkUpdate({{"appname", "a"}, {"versionname", "1.0.9"}, {"updatetype", "1"},
                        {"url", CLASSROOM_URL + PATH_PC_UPDATE}});
    QVERIFY(answered.wait(10000));
    dialog.showUpdateInfo(dialog.updateMain()->getUpdateInfo());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy finished(dialog.updateMain(), &UpdateMain::downloadFinished);
    QTest::mouseClick(child<QPushButton>(&dialog, "acceptBtn"), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    // A second stack around the pages of the normal course: index 0 shows those, index 1 the
    // failure page.
    auto *outer = child<QStackedWidget>(&dialog, "stackedWidget_2");
    QCOMPARE(outer->currentIndex(), 1); // "更新失败", "重试"
    WidgetGrab::grabTo(&dialog, "update_dialog_retry");

    // "重试" after the lookup of the reachability host: from byte 0 again.
    m_server.route("GET", "/pkg/setup.bin", FakeHttpServer::Reply::text(m_package, "application/octet-stream"));
    m_server.clearLog();
    // Drops the emission of the failed try; otherwise first() below would read that one.
    finished.clear();
    QTest::mouseClick(child<QPushButton>(&dialog, "retryBtn"), Qt::LeftButton);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), true);
    const QList<FakeHttpServer::Request> gets = m_server.requestsTo("/pkg/setup.bin");
    QCOMPARE(gets.size(), 1);
    // No Range header and "bytes=0-" both ask for the whole package, so either form is accepted.
    QVERIFY(gets.first().header("range").isEmpty() || gets.first().header("range") == "bytes=0-");
    QCOMPARE(outer->currentIndex(), 0);
}

void TestVersionUpgrade::check_data()
{
    QTest::addColumn<int>("reply"); // 0 version below, 1 code 500, 2 no answer
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("newer");
    QTest::newRow("1.0.10: the update dialog") << 0 << "1.0.10" << true;
    QTest::newRow("1.0.9: up to date") << 0 << "1.0.9" << false;
    QTest::newRow("code 500: up to date") << 1 << "" << false;
    QTest::newRow("no answer: up to date") << 2 << "" << false;
}

// Only a version above 1.0.9 opens the update dialog; an equal one, an error code and a refused
// connection all end in the up-to-date window, and each ends with closeWidget.
void TestVersionUpgrade::check()
{
    QFETCH(int, reply);
    QFETCH(QString, version);
    QFETCH(bool, newer);
    // The MD5 in this reply matches nothing, which does not matter here: the window is closed
    // without a download.
    if (reply == 0)
        m_server.route("GET", PATH_PC_UPDATE, FakeHttpServer::Reply::json(checkReply(version, m_server.url("/pkg/setup.bin"), "0123456789abcdef0123456789abcdef")));
    else if (reply == 1)
        m_server.route("GET", PATH_PC_UPDATE, FakeHttpServer::Reply::json(R"({"code":500})"));
    const QString saved = CLASSROOM_URL;
    if (reply == 2)
        CLASSROOM_URL = QStringLiteral("http://127.0.0.1:1"); // refused at once

    KvVersionUpgradeManager manager;
    QSignalSpy closed(&manager, &KvVersionUpgradeManager::closeWidget);
    QString seen;
    ModalWatcher watcher([&](QWidget *w) {
        seen = QString::fromLatin1(w->metaObject()->className());
        if (auto *latest = qobject_cast<KvLatestVersionWidget *>(w)) {
            seen += QLatin1Char('|') + child<QLabel>(latest, "versionLabel")->text();
            WidgetGrab::grabTo(latest, "latest_version");
        }
        w->close();
    });
    QVERIFY(manager.checkUpdate(true));
    QVERIFY(closed.wait(10000));
    // Put back ahead of the comparisons, because a failing QCOMPARE returns from the function at
    // once and later tests would keep the dead address.
    CLASSROOM_URL = saved;
    QCOMPARE(watcher.shown, 1);
    // The version label starts with two spaces, which belong to the expected text.
    QCOMPARE(seen, newer ? QStringLiteral("UpdateProgramDialog") : QStringLiteral("KvLatestVersionWidget|  1.0.9"));
    if (reply == 0) {
        const FakeHttpServer::Request request = m_server.requestsTo(PATH_PC_UPDATE).last();
        QCOMPARE(request.queryValue("updatetype"), QStringLiteral("1"));
        QCOMPARE(request.queryValue("versionname"), QStringLiteral("1.0.9"));
        QCOMPARE(request.queryValue("appname"), QStringLiteral("岚序PAD教学"));
    }
}

void TestVersionUpgrade::closingEmitsOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "closeBtn";
    QTest::newRow("我知道了") << "knowBtn";
    QTest::newRow("window manager") << "system";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("dialog ignore") << "ignoreBtn";
    QTest::newRow("dialog close") << "closeButton";
}

void TestVersionUpgrade::closingEmitsOnce()
{
    QFETCH(QString, how);
    // These two buttons are in the update dialog, which needs the newer version that init()
    // announces. The other ways close the up-to-date window and need a reply without an update.
    const bool dialog = how == QLatin1String("ignoreBtn") || how == QLatin1String("closeButton");
    if (!dialog)
        m_server.route("GET", PATH_PC_UPDATE, FakeHttpServer::Reply::json(R"({"code":200,"data":{"has_update":false}})"));
    KvVersionUpgradeManager manager;
    QSignalSpy closed(&manager, &KvVersionUpgradeManager::closeWidget);
    ModalWatcher watcher([&](QWidget *w) {
        if (how == QLatin1String("system")) {
            // What a window manager's close arrives as.
            QCloseEvent event;
            QApplication::sendEvent(w->windowHandle(), &event);
        }
        else if (how == QLatin1String("escape"))
            QTest::keyClick(w, Qt::Key_Escape);
        else
            QTest::mouseClick(child<QPushButton>(w, how.toLatin1().constData()), Qt::LeftButton);
    });
    manager.checkUpdate(false);
    QVERIFY(closed.wait(10000));
    // Gives a second, queued emission the chance to arrive before the count is taken.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(closed.size(), 1);
    QCOMPARE(watcher.shown, 1);
}

void TestVersionUpgrade::twoChecksOneWindow()
{
    KvVersionUpgradeManager manager;
    QSignalSpy closed(&manager, &KvVersionUpgradeManager::closeWidget);
    QSignalSpy answers(manager.updateDialog()->updateMain(), &UpdateMain::updateInfo);
    bool bothAnswered = false;
    ModalWatcher watcher([&](QWidget *w) {
        // Closed only once both answers are in: the second finds it up.
        TestSupport::waitUntil([&] { return answers.size() == 2; }, 10000);
        QCoreApplication::processEvents();
        // Kept in a variable and checked after the wait, since QVERIFY in here would only return
        // from the lambda.
        bothAnswered = answers.size() == 2;
        w->close();
    });
    manager.checkUpdate(true);
    manager.checkUpdate(true);
    QVERIFY(closed.wait(10000));
    QCoreApplication::processEvents();
    QVERIFY(bothAnswered);
    QCOMPARE(watcher.shown, 1);
    QCOMPARE(closed.size(), 1);
}

void TestVersionUpgrade::networkBackResumes()
{
    FakeHttpServer::Reply cut = FakeHttpServer::Reply::text(m_package, "application/octet-stream");
    // 1048576 of the 3145728 bytes go out before the connection drops.
    cut.cutAfter = 1024 * 1024;
    m_server.route("GET", "/pkg/setup.bin", cut);
    KvVersionUpgradeManager manager;
    UpdateProgramDialog *dialog = manager.updateDialog();
    QSignalSpy closed(&manager, &KvVersionUpgradeManager::closeWidget);
    QSignalSpy finished(dialog->updateMain(), &UpdateMain::downloadFinished);
    QList<FakeHttpServer::Request> resumed;
    bool cutSeen = false;
    // All of it while the dialog runs modally, as the teacher sees it.
    ModalWatcher watcher([&](QWidget *w) {
        QTest::mouseClick(child<QPushButton>(w, "acceptBtn"), Qt::LeftButton);
        UpdateDownloader *downloader = dialog->updateMain()->packageDownloader();
        // A dropped connection has to leave the download interrupted, not reported as finished;
        // both are read before the network comes back.
        cutSeen = TestSupport::waitUntil([&] { return downloader->isInterrupted(); }, 10000) && finished.isEmpty();
        // The full reply has to be in place before the signal below, or the resumed request would
        // be cut as well.
        m_server.route("GET", "/pkg/setup.bin", FakeHttpServer::Reply::text(m_package, "application/octet-stream"));
        m_server.clearLog();
        emit HttpSession::instance()->networkChanged(true);
        if (TestSupport::waitUntil([&] { return !finished.isEmpty(); }, 20000))
            resumed = m_server.requestsTo("/pkg/setup.bin");
        w->close();
    });
    manager.checkUpdate(true);
    // Longer than the 10 and 20 second waits inside the watcher's action together, as those run
    // while this one is pending.
    QVERIFY(closed.wait(40000));
    QVERIFY(cutSeen);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(resumed.size(), 1);
    QVERIFY(resumed.first().header("range").startsWith("bytes="));
    // The resumed request has to start past byte 0; if the whole first 1 MiB was kept, the header
    // reads bytes=1048576-.
    QVERIFY(resumed.first().header("range") != "bytes=0-");
}

void TestVersionUpgrade::lessonSessionForwardsNetwork()
{
    auto *recorder = qobject_cast<NetworkRecorder *>(ClassSession::instance()->updateDialog);
    QVERIFY(recorder);
    // The recorder belongs to the session and outlives single tests, so changes noted earlier have
    // to go first.
    recorder->states.clear();
    emit HttpSession::instance()->networkChanged(false);
    emit HttpSession::instance()->networkChanged(true);
    // No event loop runs between the signals and this line, so the session has to forward them
    // directly, in order and once each.
    QCOMPARE(recorder->states, (QList<bool>{false, true}));
}

QTEST_MAIN(TestVersionUpgrade)
#include "tst_versionupgrade.moc"
