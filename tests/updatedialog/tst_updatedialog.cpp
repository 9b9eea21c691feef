/*
 * Drives the update dialog the way a user would, by clicking its buttons, and judges it by its
 * page, its buttons, the message boxes, the server's log and config/update.ini. Each test first
 * writes a staged update with stage and only then creates the dialog, which takes the update from
 * that file. The loopback server and the package are made once; routes, ini file and noted boxes
 * are reset for each test. A repeating timer closes message boxes, so that a modal box cannot
 * stall the run.
 */
#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "UpdateDialog.h"
#include "UpdateMain.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The updater's dialog with a staged package on a loopback server; the
// staged update lives in config/update.ini beside this test program.
class TestUpdateDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void forcedHasNoIgnore_data();
    void forcedHasNoIgnore();
    void ignoreRemembersVersion();
    void failureThenFromZero();

private:
    QString iniPath() const { return QCoreApplication::applicationDirPath() + "/config/update.ini"; }
    void stage(int need, const QString &md5);
    QPushButton *button(UpdateDialog &dialog, const char *name) { return dialog.findChild<QPushButton *>(name); }

    QTemporaryDir m_home;
    FakeHttpServer m_server;
    QByteArray m_package;
    QStringList m_boxes;
    QTimer m_boxCloser;
};

void TestUpdateDialog::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Set before the first dialog exists, so that paths following the XDG variables land in the
    // temporary home and not in that of whoever runs the test.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath("cache")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
    QVERIFY(m_server.listen(TestSupport::uniqueLoopbackAddress()));
    m_package = QByteArray(256 * 1024, 'u');
    // A modal box runs its own event loop inside the code that opened it. The timer still fires in
    // that loop: it notes "title|text" for later checks, then ends the box with result 0 so that
    // the blocked code can go on.
    connect(&m_boxCloser, &QTimer::timeout, this, [this] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            m_boxes << box->windowTitle() + '|' + box->text();
            box->done(0);
        }
    });
    m_boxCloser.start(5);
}

void TestUpdateDialog::init()
{
    QFile::remove(iniPath());
    m_server.clearLog();
    m_boxes.clear();
    // failureThenFromZero swaps this route for an error reply, so the good one is put back before
    // each test.
    m_server.route("GET", "/pkg/setup.run", FakeHttpServer::Reply::text(m_package, "application/octet-stream"));
}

void TestUpdateDialog::cleanup()
{
    QFile::remove(iniPath());
}

// Writes the staged update that the dialog picks up. Tests that download nothing pass an empty
// md5; the download test passes the package's real digest. versionCode 12 is the number
// ignoreRemembersVersion expects back as ignoreCode.
void TestUpdateDialog::stage(int need, const QString &md5)
{
    QDir().mkpath(QFileInfo(iniPath()).absolutePath());
    QSettings ini(iniPath(), QSettings::IniFormat);
    ini.setValue("update/need", need);
    ini.setValue("update/move", false);
    ini.setValue("update/isDown", true);
    ini.setValue("update/downUrl", m_server.url("/pkg/setup.run"));
    ini.setValue("update/downMd5", md5);
    ini.setValue("update/versionName", "1.0.10");
    ini.setValue("update/versionContent", "notes");
    ini.setValue("update/versionCode", 12);
    ini.sync();
}

void TestUpdateDialog::forcedHasNoIgnore_data()
{
    QTest::addColumn<int>("need");
    QTest::addColumn<bool>("ignoreShown");
    QTest::newRow("need 1") << 1 << true;
    QTest::newRow("need 2, forced") << 2 << false;
}

void TestUpdateDialog::forcedHasNoIgnore()
{
    QFETCH(int, need);
    QFETCH(bool, ignoreShown);
    stage(need, QString());
    UpdateDialog dialog;
    dialog.setUpdateInfo({{"ver", "1.0.10"}, {"content", "notes"}});
    dialog.show();
    // isVisible is true only for a child of a shown window, so show must come first.
    QCOMPARE(button(dialog, "btnIgnore")->isVisible(), ignoreShown);
    QCOMPARE(dialog.findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 0);
}

void TestUpdateDialog::ignoreRemembersVersion()
{
    stage(1, QString());
    {
        // The inner scope ends the dialog before the file is read back and a second engine starts,
        // as closing the program would.
        UpdateDialog dialog;
        dialog.setUpdateInfo({{"ver", "1.0.10"}, {"content", "notes"}});
        dialog.show();
        QTest::mouseClick(button(dialog, "btnIgnore"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    QSettings ini(iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("update/ignoreCode").toInt(), 12);
    // The next start finds nothing to show.
    UpdateMain engine;
    // The file still says need 1; it is ignoreCode 12 matching versionCode 12 that keeps the
    // update from being offered.
    engine.setConfigDir(QCoreApplication::applicationDirPath());
    QVERIFY(!engine.isUpdateNeeded());
    QVERIFY(!engine.isMoveNeeded());
}

void TestUpdateDialog::failureThenFromZero()
{
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(m_package, QCryptographicHash::Md5).toHex());
    m_server.route("GET", "/pkg/setup.run", FakeHttpServer::Reply::withStatus(500));
    stage(1, md5);
    UpdateDialog dialog;
    dialog.setUpdateInfo({{"ver", "1.0.10"}, {"content", "notes"}});
    dialog.show();
    auto *stack = dialog.findChild<QStackedWidget *>("stackedWidget");
    // Connected before the click, so that a quick answer cannot be missed.
    QSignalSpy finished(dialog.engine(), &UpdateMain::downloadFinished);
    QTest::mouseClick(button(dialog, "btnUpdate"), Qt::LeftButton);
    QCOMPARE(stack->currentIndex(), 1);
    QVERIFY(finished.wait(10000));
    // The signal and the box are separate events: wait until the timer has noted the box before
    // looking at the page.
    QVERIFY(TestSupport::waitUntil([&] { return !m_boxes.isEmpty(); }));
    QCOMPARE(stack->currentIndex(), 0); // the information page again
    QCOMPARE(m_boxes.first(), QStringLiteral("错误|升级失败，请去官网进行下载"));

    // "升级" again: the whole package from its first byte.
    m_server.route("GET", "/pkg/setup.run", FakeHttpServer::Reply::text(m_package, "application/octet-stream"));
    m_server.clearLog();
    // Otherwise finished.first() below would still be the signal of the failed try.
    finished.clear();
    QTest::mouseClick(button(dialog, "btnUpdate"), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), true);
    const QList<FakeHttpServer::Request> gets = m_server.requestsTo("/pkg/setup.run");
    // A single request with no start offset shows that nothing was resumed from the failed try.
    QCOMPARE(gets.size(), 1);
    QVERIFY(gets.first().header("range").isEmpty() || gets.first().header("range") == "bytes=0-");
    QVERIFY(button(dialog, "btnReboot")->isVisible());
    // Downloaded and verified: back stays false, so "升级" would fetch again;
    // readUpdateFlags holds once the list says the download is complete.
    dialog.engine()->settings()->setValue("update/back", true);
    QVERIFY(dialog.engine()->readUpdateFlags());
    // A package whose digest is not the staged one is not taken as complete.
    dialog.engine()->settings()->setValue("update/downMd5", QString(32, 'a'));
    // The result is dropped on purpose: the call belongs between storing the other digest and
    // reading the flags, so keep this order.
    dialog.engine()->isUpdateNeeded();
    QVERIFY(!dialog.engine()->readUpdateFlags());
}

QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
