/*
 * Runs UpdateMain in this process against a loopback HTTP server and compares its signals, the
 * files it leaves and its settings with the expected ones. A test registers a reply, starts a
 * check that ends with the updateInfo signal, and may then call onStartDown, which ends with
 * downloadFinished. The engine is built anew for each test row, while the server, the timer that
 * closes message boxes and the temporary home last for the whole run, so files in the cache folder
 * can outlive a row. The cache and data variables are set before the first engine exists, which
 * keeps its work inside that home.
 */
#include "ClientVersion.h"
#include "Elevation.h"
#include "FakeHttpServer.h"
#include "TestSupport.h"
#include "UpdateMain.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
QByteArray md5Of(const QByteArray &data)
{
    // The 16 bytes of the hash become 32 lower-case hex digits, the form in which the replies and
    // the file lists carry a checksum.
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

QByteArray checkReply(const QString &version, qint64 size, const QString &url, const QString &md5)
{
    // The values go into the JSON text unescaped, so callers pass strings without quotes or
    // backslashes. %3 stands twice in the template: version 1.0.10 gives both the version name and
    // the description "notes 1.0.10", which later tests look for.
    return QStringLiteral(R"({"code":200,"data":{"has_update":true,"update_info":{"addtime":1700000000,)"
                          R"("url":"%1","app_size":%2,"app_version_name":"%3","app_upgrage_desc":"notes %3","md5":"%4"}}})")
        .arg(url).arg(size).arg(version, md5).toUtf8();
}

// Creates missing parent folders and replaces earlier content, so a row of elevation() can write
// its own pkexec script over that of the row before.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
}
} // namespace

// Catches QDesktopServices::openUrl for http.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// The update engine against a loopback update server: the check, the
// package with its MD5, the staged file list and config/update.ini.
class TestUpdateMain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void versionRule_data();
    void versionRule();
    void query_data();
    void query();
    void replyKeepsEarlierOffer_data();
    void replyKeepsEarlierOffer();
    void package_data();
    void package();
    void fileList();
    void fileListFailure_data();
    void fileListFailure();
    void elevation_data();
    void elevation();

private:
    bool checkWith(UpdateMain &engine, const FakeHttpServer::Reply &reply);
    void stageList(const QVariantList &add, const QString &updateDir = QString());

    // Holds app, cache, data and bin. init() empties app alone; the others keep their files from
    // row to row.
    QTemporaryDir m_home;
    FakeHttpServer m_server;
    UrlCatcher m_catcher;
    QStringList m_boxes; // texts of the message boxes the test closed
    QTimer m_boxCloser;
    std::unique_ptr<UpdateMain> m_engine;
};

void TestUpdateMain::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath("cache")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
    QVERIFY(m_server.listen(TestSupport::uniqueLoopbackAddress()));
    // The handler is registered for https, the scheme of the download page that init() writes, so
    // opening that page adds to m_catcher.urls and starts no browser.
    QDesktopServices::setUrlHandler("https", &m_catcher, "open");
    // Modal boxes run their own loop: close each one as it appears.
    m_boxCloser.setInterval(10);
    // A timer can do this because the box's own loop still delivers timer events. The text is kept
    // as title, bar, message, which is why a test can look for "error|The upgrade failed".
    connect(&m_boxCloser, &QTimer::timeout, this, [this] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            m_boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            box->done(0);
        }
    });
    m_boxCloser.start();
}

void TestUpdateMain::init()
{
    QDir(m_home.filePath("app")).removeRecursively();
    {
        // The installation names the maker's download page.
        QDir().mkpath(m_home.filePath("app/config"));
        // The inner block matters: the destructor of this QSettings writes the file, so the page
        // address is on disk before the engine is pointed at the folder.
        QSettings ini(m_home.filePath("app/config/update.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("exe/downloadPage"), QStringLiteral("https://maker.example/download"));
    }
    m_engine = std::make_unique<UpdateMain>();
    m_engine->setConfigDir(m_home.filePath("app"));
    // Tests compare exact counts of boxes, opened pages and requests, so what an earlier row left
    // in these lists has to go first.
    m_boxes.clear();
    m_catcher.urls.clear();
    m_server.clearRoutes();
    m_server.clearLog();
}

void TestUpdateMain::cleanup()
{
    // The engine goes before the next init() deletes the app folder, so no live engine has its
    // settings file removed beneath it.
    m_engine.reset();
}

// Answers the check with the given reply and returns true once updateInfo has come exactly once,
// or false after 10 seconds. The spy exists before the call, so an early signal is counted too.
// The result says nothing about whether an offer was accepted; callers ask the engine for that.
bool TestUpdateMain::checkWith(UpdateMain &engine, const FakeHttpServer::Reply &reply)
{
    m_server.route("GET", "/classroom/v1/update/getpcupdate", reply);
    QSignalSpy info(&engine, &UpdateMain::updateInfo);
    engine.checkNewUpdate(QStringLiteral("A"), QStringLiteral("1.0.9"), QStringLiteral("2"),
                          m_server.url("/classroom/v1/update/getpcupdate"));
    return TestSupport::waitUntil([&] { return info.count() == 1; }, 10000);
}

// Parts are expected to compare as numbers: 10 is above 9, although as text "1.0.10" sorts before
// "1.0.9". Two parts are too few, so 2.0 is not newer, and a fourth part does not count, so
// neither is 1.0.9.5. The first two rows hold only while CLIENT_VERSION is at least 1.0.9 and
// below 1.0.10, so the table has to move with that constant.
void TestUpdateMain::versionRule_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("newer");
    QTest::newRow("1.0.10") << "1.0.10" << true;
    QTest::newRow("1.0.9") << "1.0.9" << false;
    QTest::newRow("2.0") << "2.0" << false;
    QTest::newRow("1.1.0.0") << "1.1.0.0" << true;
    QTest::newRow("1.0.9.5") << "1.0.9.5" << false;
    QTest::newRow("1.x.9") << "1.x.9" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("01.0.10") << "01.0.10" << true;
    QTest::newRow("0.9.99") << "0.9.99" << false;
}

void TestUpdateMain::versionRule()
{
    QFETCH(QString, version);
    QFETCH(bool, newer);
    QCOMPARE(isVersionNewer(version, CLIENT_VERSION), newer);
    // Through the engine: the offered version against the built-in one.
    QVERIFY(checkWith(*m_engine, FakeHttpServer::Reply::json(checkReply(version, 10, "http://x/p.run", ""))));
    QCOMPARE(m_engine->isNewer(), newer);
}

// The name must arrive as one parameter: & becomes %26 and = becomes %3D, otherwise "a&b=c" would
// add a parameter b. A space is expected as %20, not as a plus sign, and the first character,
// three bytes in UTF-8, as %E5%B2%9A.
void TestUpdateMain::query_data()
{
    QTest::addColumn<QString>("appname");
    QTest::addColumn<QString>("query");
    QTest::newRow("ascii") << "A" << "appname=A&updatetype=2&versionname=1.0.9";
    QTest::newRow("display name")
        << QStringLiteral("岚序PAD教学 a&b=c")
        << "appname=%E5%B2%9A%E5%BA%8FPAD%E6%95%99%E5%AD%A6%20a%26b%3Dc&updatetype=2&versionname=1.0.9";
}

void TestUpdateMain::query()
{
    QFETCH(QString, appname);
    QFETCH(QString, query);
    // A reply without a data object offers nothing, yet updateInfo is still expected once, so a
    // caller waiting for the signal is not left hanging.
    m_server.route("GET", "/classroom/v1/update/getpcupdate", FakeHttpServer::Reply::json(R"({"code":200})"));
    QSignalSpy info(m_engine.get(), &UpdateMain::updateInfo);
    m_engine->checkNewUpdate(appname, QStringLiteral("1.0.9"), QStringLiteral("2"),
                             m_server.url("/classroom/v1/update/getpcupdate"));
    QVERIFY(TestSupport::waitUntil([&] { return info.count() == 1; }));
    QCOMPARE(m_server.requests().last().query, query);
    QCOMPARE(m_server.requests().last().queryValue("appname"), appname);
}

// The numbers are the case labels of the switch in replyKeepsEarlierOffer(), where 5 falls to the
// default branch. A new row needs its own label there.
void TestUpdateMain::replyKeepsEarlierOffer_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("network error") << 0;
    QTest::newRow("time-out") << 1;
    QTest::newRow("code 500") << 2;
    QTest::newRow("HTTP 500") << 3;
    QTest::newRow("has_update false") << 4;
    QTest::newRow("no json") << 5;
}

void TestUpdateMain::replyKeepsEarlierOffer()
{
    QFETCH(int, kind);
    // 3000000000 is above 2147483647, the largest signed 32-bit number, so a size that passes
    // through an int on its way would come back changed.
    QVERIFY(checkWith(*m_engine, FakeHttpServer::Reply::json(
        checkReply("1.0.10", 3000000000LL, "http://x/setup_1.0.10.run", QString(32, 'a')))));
    QVERIFY(m_engine->isNewer());
    QCOMPARE(m_engine->getUpdateInfo().value("totalsize").toLongLong(), 3000000000LL);

    FakeHttpServer::Reply reply;
    switch (kind) {
    case 0: reply = FakeHttpServer::Reply::json("{}"); reply.cutAfter = 0; break;
    // The engine's limit of 200 ms lies far below the 10 seconds the test waits, so the signal
    // that arrives comes from the engine's own time-out.
    case 1: reply.neverAnswer = true; m_engine->setCheckTimeout(200); break;
    case 2: reply = FakeHttpServer::Reply::json(R"({"code":500,"data":{"has_update":true}})"); break;
    // The body is a complete, newer offer and only the HTTP status is bad. An engine that looked
    // at the JSON alone would take version 1.0.11 and size 1, and the comparisons below would
    // fail. Case 2 is the reverse, with the error inside the JSON.
    case 3: reply = FakeHttpServer::Reply::json(checkReply("1.0.11", 1, "http://x/y", ""), 500); break;
    case 4: reply = FakeHttpServer::Reply::json(R"({"code":200,"data":{"has_update":false}})"); break;
    default: reply = FakeHttpServer::Reply::text("<html>", "text/html"); break;
    }
    m_server.route("GET", "/classroom/v1/update/getpcupdate", reply);
    // A second spy, made after the first check, starts from zero; its arguments must still be the
    // size and the notes of the earlier offer.
    QSignalSpy info(m_engine.get(), &UpdateMain::updateInfo);
    m_engine->checkNewUpdate("A", "1.0.9", "2", m_server.url("/classroom/v1/update/getpcupdate"));
    QVERIFY(TestSupport::waitUntil([&] { return info.count() == 1; }, 10000));
    QCOMPARE(info.at(0).at(0).toLongLong(), 3000000000LL);
    QCOMPARE(info.at(0).at(1).toString(), QStringLiteral("notes 1.0.10"));
    QVERIFY(m_engine->isNewer());
    QCOMPARE(m_engine->getUpdateInfo().value("ver").toString(), QStringLiteral("1.0.10"));
    // The time-out row leaves a request unanswered; its connection is dropped here and not carried
    // into the next row.
    m_server.dropConnections();
}

// The columns ok and fetched differ for a mismatch: the package has to be downloaded before its
// sum can be found wrong. A missing or malformed sum, or an unusable address, has to be refused
// before the package is requested.
void TestUpdateMain::package_data()
{
    QTest::addColumn<QString>("md5");     // "good": the package's own
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<QString>("url"); // empty: the server's package
    QTest::newRow("match") << "good" << true << true << "";
    QTest::newRow("mismatch") << QString(32, 'b') << false << true << "";
    QTest::newRow("no md5") << "" << false << false << "";
    QTest::newRow("md5 not hex") << QString(32, 'z') << false << false << "";
    QTest::newRow("file url") << "good" << false << false << "file:///etc/passwd";
    QTest::newRow("no file name") << "good" << false << false << "http://127.0.0.1:1/pkg/..";
}

void TestUpdateMain::package()
{
    QFETCH(QString, md5);
    QFETCH(bool, ok);
    QFETCH(bool, fetched);
    QFETCH(QString, url);
    const QByteArray body = QByteArray("#!/bin/sh\necho installer\n").repeated(1000);
    // The word "good" is resolved here because the sum depends on the body, 25 bytes repeated 1000
    // times, so 25000 bytes.
    if (md5 == QLatin1String("good"))
        md5 = QString::fromLatin1(md5Of(body));
    m_server.route("GET", "/pkg/setup_1.2.3.run", FakeHttpServer::Reply::text(body, "application/octet-stream"));
    QVERIFY(checkWith(*m_engine, FakeHttpServer::Reply::json(
        checkReply("1.2.3", body.size(), url.isEmpty() ? m_server.url("/pkg/setup_1.2.3.run") : url, md5))));
    QVERIFY(m_engine->isPackage());
    // Both values are planted so that the outcome shows: a good package must reset them to 0 and
    // false, a refused one must leave 1 and true.
    m_engine->settings()->setValue("update/need", 1);
    m_engine->settings()->setValue("update/move", true);
    m_engine->settings()->sync();

    const QString target = m_home.filePath("cache") + "/setup_1.2.3.run";
    // The cache folder outlives the row, so the package that the "match" row stored would
    // otherwise still be there and spoil the file count below.
    QFile::remove(target);
    QSignalSpy done(m_engine.get(), &UpdateMain::downloadFinished);
    QSignalSpy percent(m_engine.get(), &UpdateMain::downloadPercent);
    m_engine->onStartDown();
    QVERIFY(TestSupport::waitUntil([&] { return done.count() == 1; }, 20000));
    QCOMPARE(done.at(0).at(0).toBool(), ok);
    QCOMPARE(m_server.requestsTo("/pkg/setup_1.2.3.run").size(), fetched ? 1 : 0);
    QCOMPARE(QFile::exists(target), ok);
    QVERIFY(!QFile::exists(target + ".part"));
    QCOMPARE(QDir(m_home.filePath("cache")).entryList(QDir::Files).size(), ok ? 1 : 0);
    QSettings ini(m_home.filePath("app") + "/config/update.ini", QSettings::IniFormat);
    QCOMPARE(ini.value("update/need").toInt(), ok ? 0 : 1);
    QCOMPARE(ini.value("update/move").toBool(), !ok);
    QCOMPARE(ini.value("update/back").toBool(), false);
    if (ok) {
        QCOMPARE(m_engine->packagePath(), target);
        // The mask has four bits and three are expected: the owner can read, write and run the
        // installer, while the read bit for others must be clear.
        QCOMPARE(QFile(target).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Despite the signal's name its first argument is a byte count, here 25000 at the end, not
        // a value up to 100.
        QCOMPARE(percent.last().at(0).toLongLong(), qint64(body.size()));
    }
}

// Writes a file list straight into the engine's settings, as if an update were known but not yet
// downloaded. total_size is the sum of the entries: the three files of fileList() have 40000,
// 25000 and 60000 bytes, together 125000. An empty updateDir leaves the key unset.
void TestUpdateMain::stageList(const QVariantList &add, const QString &updateDir)
{
    QSettings *ini = m_engine->settings();
    ini->setValue("update/need", 1);
    ini->setValue("update/isDown", false);
    ini->setValue("update/add", add);
    qint64 total = 0;
    for (const QVariant &v : add)
        total += v.toMap().value("size").toLongLong();
    ini->setValue("update/total_size", total);
    if (!updateDir.isEmpty())
        ini->setValue("update/updateDir", updateDir);
    ini->sync();
    QVERIFY(m_engine->isUpdateNeeded());
}

void TestUpdateMain::fileList()
{
    QVariantList add;
    // The body repeats the path, so the files differ in content and checksum, and a file stored
    // under another's name would not match. Two of the paths need sub-folders.
    for (const QString &path : {QStringLiteral("bin/a.so"), QStringLiteral("b.txt"), QStringLiteral("deep/er/c.qm")}) {
        const QByteArray body = path.toUtf8().repeated(5000);
        m_server.route("GET", "/files/" + path, FakeHttpServer::Reply::text(body, "application/octet-stream"));
        add << QVariantMap{{"path", path}, {"url", m_server.url("/files/" + path)},
                           {"md5", QString::fromLatin1(md5Of(body))}, {"size", body.size()}};
    }
    stageList(add);
    // A file of an earlier staging is removed first.
    writeFile(m_engine->stagingDir() + "/old.txt", "old");
    QSignalSpy done(m_engine.get(), &UpdateMain::downloadFinished);
    m_engine->onStartDown();
    QVERIFY(TestSupport::waitUntil([&] { return done.count() == 1; }, 20000));
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(!QFile::exists(m_engine->stagingDir() + "/old.txt"));
    QVERIFY(QFile::exists(m_engine->stagingDir() + "/deep/er/c.qm"));
    QVERIFY(m_engine->checkUpdateFiles());
    QSettings ini(m_home.filePath("app") + "/config/update.ini", QSettings::IniFormat);
    // Unlike a package, a file list is not finished by the download: need stays 1 and move becomes
    // true, which records that the staged files still have to be moved.
    QCOMPARE(ini.value("update/need").toInt(), 1);
    QCOMPARE(ini.value("update/move").toBool(), true);
    QVERIFY(m_engine->isMoveNeeded());
}

// The last two rows are meant to succeed: an updateDir of "/" must not be taken as the staging
// folder, and a link found in staging must be removed without touching its target.
void TestUpdateMain::fileListFailure_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("updateDir");
    QTest::addColumn<bool>("symlink");
    QTest::addColumn<bool>("ok");
    QTest::newRow("404") << "missing.txt" << "" << false << false;
    QTest::newRow("parent path") << "../x" << "" << false << false;
    QTest::newRow("absolute path") << "/tmp/x" << "" << false << false;
    QTest::newRow("updateDir /") << "a.txt" << "/" << false << true;
    QTest::newRow("symlink in staging") << "a.txt" << "" << true << true;
}

void TestUpdateMain::fileListFailure()
{
    QFETCH(QString, path);
    QFETCH(QString, updateDir);
    QFETCH(bool, symlink);
    QFETCH(bool, ok);
    const QString root = m_engine->defaultStagingRoot();
    // This file lies beside the staging root, not in it. Clearing the staging folder must not
    // reach it, neither through the link nor by going up a level.
    const QString sentinel = QFileInfo(root).absolutePath() + "/sentinel/keep.txt";
    writeFile(sentinel, "keep");
    if (symlink) {
        QDir().mkpath(m_engine->stagingDir());
        QVERIFY(QFile::link(QFileInfo(sentinel).absolutePath(), m_engine->stagingDir() + "/link"));
    }
    const QByteArray body("content");
    m_server.route("GET", "/files/a.txt", FakeHttpServer::Reply::text(body, "application/octet-stream"));
    stageList({QVariantMap{{"path", path}, {"url", m_server.url("/files/" + QFileInfo(path).fileName())},
                           {"md5", QString::fromLatin1(md5Of(body))}, {"size", body.size()}}},
              updateDir);
    // The slash at the end keeps a sibling whose name merely begins like the root from passing.
    QCOMPARE(m_engine->stagingDir().startsWith(root + "/"), true);
    QSignalSpy done(m_engine.get(), &UpdateMain::downloadFinished);
    m_engine->onStartDown();
    QVERIFY(TestSupport::waitUntil([&] { return done.count() == 1; }, 20000));
    QCOMPARE(done.at(0).at(0).toBool(), ok);
    QVERIFY(QFile::exists(sentinel));
    QVERIFY(!QFile::exists(m_engine->stagingDir() + "/link"));
    if (!ok) {
        // One failure gives one box and one opened page, and the page is the address that init()
        // wrote to update.ini.
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes.at(0).startsWith("error|The upgrade failed"));
        QCOMPARE(m_catcher.urls.size(), 1);
        QCOMPARE(m_catcher.urls.at(0), QUrl("https://maker.example/download"));
        QVERIFY(!QFile::exists(QDir::cleanPath(m_engine->stagingDir() + "/../x")));
    }
}

void TestUpdateMain::elevation_data()
{
    QTest::addColumn<int>("pkexecStatus"); // -1: pkexec runs the program
    QTest::addColumn<bool>("ok");
    QTest::newRow("runs the program") << -1 << true;
    QTest::newRow("dismissed") << 126 << false;
    QTest::newRow("not authorised") << 127 << false;
}

void TestUpdateMain::elevation()
{
    QFETCH(int, pkexecStatus);
    QFETCH(bool, ok);
    // A stand-in pkexec first on PATH records its arguments; the program
    // records its own.
    const QString bin = m_home.filePath("bin");
    const QString pkexecLog = m_home.filePath("pkexec.args");
    const QString programLog = m_home.filePath("program.args");
    QFile::remove(pkexecLog);
    QFile::remove(programLog);
    // For -1 the script ends in exec "$@" and becomes the program it was given; for 126 it ends in
    // "exit 126" and the program never starts. QString::arg leaves %s alone, since it replaces
    // only a percent sign followed by digits.
    writeFile(bin + "/pkexec", QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n%2\n")
                                   .arg(pkexecLog, pkexecStatus < 0 ? QStringLiteral("exec \"$@\"")
                                                                   : QStringLiteral("exit %1").arg(pkexecStatus))
                                   .toUtf8());
    const QString program = m_home.filePath("app/update");
    // The program writes to a .tmp file and renames it, so once the log exists it is complete and
    // the test cannot read half of it.
    writeFile(program, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                           .arg(programLog).toUtf8());
    QFile::setPermissions(bin + "/pkexec", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
    qputenv("DISPLAY", ":77");
    const bool result = UpdateMain::runApplicationAsAdmin(program, QStringLiteral("--one two"));
    qputenv("PATH", oldPath);
    QCOMPARE(result, ok);
    QVERIFY(TestSupport::waitUntil([&] { return QFile::exists(pkexecLog); }));
    QFile log(pkexecLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> args = log.readAll().trimmed().split('\n');
    QCOMPARE(args.first(), QByteArray("env"));
    QVERIFY(args.contains("DISPLAY=:77"));
    QCOMPARE(args.mid(args.size() - 3),
             (QList<QByteArray>{QFile::encodeName(program), "--one", "two"}));
    // A list of what may be passed on: of the environment, DISPLAY and XAUTHORITY alone are
    // accepted, so an argument such as LANG=C would fail here.
    for (const QByteArray &a : args)
        QVERIFY2(a == "env" || a.startsWith("DISPLAY=") || a.startsWith("XAUTHORITY=") || a.startsWith('/')
                     || a.startsWith("--") || a == "two", a);
    if (ok) {
        QVERIFY(TestSupport::waitUntil([&] { return QFile::exists(programLog); }));
        QFile p(programLog);
        QVERIFY(p.open(QIODevice::ReadOnly));
        QCOMPARE(p.readAll(), QByteArray("--one\ntwo\n"));
    } else {
        QVERIFY(!QFile::exists(programLog));
    }
}

// Message boxes need a QApplication, which this macro creates when widgets are in use.
QTEST_MAIN(TestUpdateMain)
#include "tst_updatemain.moc"
