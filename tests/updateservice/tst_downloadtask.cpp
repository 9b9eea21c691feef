/*
 * Hands download jobs to KvDownloadTask and checks both sides of the transfer: the Range headers
 * the loopback server logged and the files left in the cache folder. A job gathers its bytes in
 * Silent_<app>_<version>.data and ends as the .exe of the same name, announced by
 * sigDownloadFinished. The tests cover fresh and resumed downloads, wrong answers, failures, and
 * jobs refused before a request is made. Cache folder, routes, request log and warnings are shared
 * by the tests, so init resets them before each one.
 */
#include "FakeHttpServer.h"
#include "KvDownloadTask.h"
#include "KvUtility.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Makes bytes that depend on their position: 0, 131, 11, 142 and so on, repeating after 251. As
// 251 does not divide 1 MiB, a piece written one range too early or too late changes the content.
// The product is computed as int, so sizes must stay below about 16 million.
QByteArray payload(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 131) % 251);
    return data;
}

// Gives lower-case hex digits; the "upper case" row of digest relies on that to differ in case
// from what job sets.
QString md5Of(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Does not create the folder, which must exist. QVERIFY leaves only this helper when it fails: the
// test is marked as failed, but its caller runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Global because a Qt message handler is a plain function and cannot carry a test object; init
// empties it.
QStringList warnings;
// While installed, keeps the refusals and swallows every other message.
void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("job refused:")))
        warnings << text;
}

// A task with the test's rules and a record of what it finished.
struct TaskRun
{
    explicit TaskRun(const KvDownloadTask::JobRules &rules) : done(&task, &KvDownloadTask::sigDownloadFinished)
    {
        task.setJobRules(rules);
    }
    // Must stay declared above done: members are built in this order, and the spy connects to the
    // finished task object.
    KvDownloadTask task;
    QSignalSpy done;
};

} // namespace

// The service's installer downloads in 1 MiB ranges against a loopback
// server, into the cache beside this test's folder.
class TestDownloadTask : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void ranges();
    void resumesFromData();
    void completeInstallerNeedsNoRequest();
    void digest_data();
    void digest();
    void sameUrlTwiceDownloadsOnce();
    void badAnswers_data();
    void badAnswers();
    void failureKeepsData_data();
    void failureKeepsData();
    void staleInstallers();
    void jobCheck_data();
    void jobCheck();
    void rulesFromConfig();

private:
    // Describes a valid job for data, which a test then spoils in one field if it needs to. A
    // version other than 1.0.9 also changes the URL, for which serve sets up no route.
    KvDownloadTask::TaskInfo job(const QByteArray &data, const QString &version = QStringLiteral("1.0.9")) const;
    QString cachePath(const QString &name) const { return KvUtility::downloadCacheDir() + QLatin1Char('/') + name; }
    QStringList requestedRanges() const;
    void serve(const QByteArray &data)
    {
        m_server.route("GET", "/pkg/Pelorin_1.0.9.run", FakeHttpServer::Reply::text(data, "application/octet-stream"));
    }

    FakeHttpServer m_server;
    // Only the hosts are set, in initTestCase; the served programs and the size limit stay at the
    // defaults of JobRules, on which several rows of jobCheck depend.
    KvDownloadTask::JobRules m_rules;
};

void TestDownloadTask::initTestCase()
{
    QVERIFY(m_server.listen(TestSupport::uniqueLoopbackAddress()));
    // Possible only after listen, when the server's address and port are known.
    m_rules.downloadHosts = QStringList{m_server.url()};
}

void TestDownloadTask::init()
{
    // A leftover .data or .exe would turn the next test's fresh download into a resumed or an
    // already finished one.
    QDir(KvUtility::downloadCacheDir()).removeRecursively();
    m_server.clearRoutes();
    m_server.clearLog();
    warnings.clear();
}

KvDownloadTask::TaskInfo TestDownloadTask::job(const QByteArray &data, const QString &version) const
{
    KvDownloadTask::TaskInfo t;
    t.installType = 1;
    t.appName = QStringLiteral("Pelorin");
    t.url = m_server.url(QStringLiteral("/pkg/Pelorin_%1.run").arg(version));
    t.md5 = md5Of(data);
    t.version = version;
    t.context = QStringLiteral("notes");
    t.totalSize = data.size();
    return t;
}

// Gives one entry per request in the order of arrival, so the list also shows how many requests
// were made.
QStringList TestDownloadTask::requestedRanges() const
{
    QStringList out;
    for (const FakeHttpServer::Request &r : m_server.requests())
        out << QString::fromLatin1(r.header("range"));
    return out;
}

void TestDownloadTask::ranges()
{
    const QByteArray data = payload(2500000);
    serve(data);
    TaskRun run(m_rules);
    KvDownloadTask &task = run.task;
    QSignalSpy &done = run.done;
    task.addTask(job(data));
    QVERIFY(done.wait(20000));
    // A range ends 1048576 after its start, both ends included, and the next starts one later: 0
    // to 1048576, then 1048577 to 2097153. The third would end at 3145730 and is capped at the
    // total size, 2500000.
    QCOMPARE(requestedRanges(), (QStringList{"bytes=0-1048576", "bytes=1048577-2097153", "bytes=2097154-2500000"}));
    QCOMPARE(m_server.requests().first().header("device_type"), QByteArray("client"));
    const auto finished = done.first().first().value<KvDownloadTask::TaskInfo>();
    QCOMPARE(finished.localPath, cachePath("Silent_Pelorin_1.0.9.exe"));
    QFile exe(finished.localPath);
    QVERIFY(exe.open(QIODevice::ReadOnly));
    QCOMPARE(exe.readAll(), data);
    QVERIFY(!QFile::exists(cachePath("Silent_Pelorin_1.0.9.data")));
    // Group and others must not be able to write the installer, as it is started later.
    QCOMPARE(int(exe.permissions() & (QFile::WriteGroup | QFile::WriteOther)), 0);
}

void TestDownloadTask::resumesFromData()
{
    const QByteArray data = payload(5 * 1048576);
    // 3 of 5 MiB are already there, so the download has to go on at 3 * 1048576 = 3145728 and end
    // its first range at 3145728 + 1048576 = 4194304.
    writeFile(cachePath("Silent_Pelorin_1.0.9.data"), data.left(3 * 1048576));
    serve(data);
    TaskRun run(m_rules);
    KvDownloadTask &task = run.task;
    QSignalSpy &done = run.done;
    task.addTask(job(data));
    QVERIFY(done.wait(20000));
    QCOMPARE(requestedRanges().first(), QStringLiteral("bytes=3145728-4194304"));
}

void TestDownloadTask::completeInstallerNeedsNoRequest()
{
    const QByteArray data = payload(1000);
    writeFile(cachePath("Silent_Pelorin_1.0.9.exe"), data);
    TaskRun run(m_rules);
    KvDownloadTask &task = run.task;
    QSignalSpy &done = run.done;
    task.addTask(job(data));
    // No route is set and nothing is waited for: the file already matches size and digest, so the
    // signal comes from within addTask.
    QCOMPARE(done.size(), 1);
    QCOMPARE(m_server.requestCount(), 0);
}

void TestDownloadTask::digest_data()
{
    QTest::addColumn<QString>("md5");
    QTest::addColumn<bool>("accepted");
    const QByteArray data = payload(70000);
    QTest::newRow("upper case") << md5Of(data).toUpper() << true;
    // A well-formed digest of other data, so the job is accepted and fails only once the download
    // is compared with it.
    QTest::newRow("mismatch") << md5Of("other") << false;
}

void TestDownloadTask::digest()
{
    QFETCH(QString, md5);
    QFETCH(bool, accepted);
    const QByteArray data = payload(70000);
    serve(data);
    TaskRun run(m_rules);
    KvDownloadTask &task = run.task;
    QSignalSpy &done = run.done;
    KvDownloadTask::TaskInfo t = job(data);
    t.md5 = md5;
    task.addTask(t);
    // Waits for the task to become idle and not for the signal, which never comes in the mismatch
    // row.
    QVERIFY(TestSupport::waitUntil([&] { return !task.isBusy(); }, 10000));
    QCOMPARE(done.size(), accepted ? 1 : 0);
    QCOMPARE(QFile::exists(cachePath("Silent_Pelorin_1.0.9.exe")), accepted);
}

void TestDownloadTask::sameUrlTwiceDownloadsOnce()
{
    const QByteArray data = payload(2500000);
    serve(data);
    TaskRun run(m_rules);
    KvDownloadTask &task = run.task;
    QSignalSpy &done = run.done;
    task.addTask(job(data));
    task.addTask(job(data));
    QVERIFY(done.wait(20000));
    // The first signal alone proves little: a second download would still be under way, so wait
    // until idle before counting.
    QVERIFY(TestSupport::waitUntil([&] { return !task.isBusy(); }, 10000));
    QCOMPARE(done.size(), 1);
    // The three ranges of one download of 2500000 bytes, as in ranges; a repeated download would
    // add to them.
    QCOMPARE(m_server.requestCount(), 3);
}

void TestDownloadTask::badAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("200 to a range") << "200";
    QTest::newRow("wrong Content-Range") << "range";
    QTest::newRow("302") << "302";
    QTest::newRow("too many bytes") << "long";
}

// Answers that would corrupt the file: the job and its piece go.
void TestDownloadTask::badAnswers()
{
    QFETCH(QString, answer);
    const QByteArray data = payload(3 * 1048576);
    // With 1 MiB in place the request starts at 1048576, which makes an answer that begins at byte
    // 0 recognisably wrong.
    writeFile(cachePath("Silent_Pelorin_1.0.9.data"), data.left(1048576));
    // The handler refers to local variables, so it must not be called after this function returns;
    // init clears the routes before the next row.
    m_server.route("GET", "/pkg/Pelorin_1.0.9.run", [&](const FakeHttpServer::Request &) {
        FakeHttpServer::Reply r = FakeHttpServer::Reply::text(data, "application/octet-stream");
        // The whole body is meant to go out despite the Range header; the "200" row uses the reply
        // just like this.
        r.acceptRanges = false;
        if (answer == QLatin1String("range")) {
            r.status = 206;
            r.body = data.mid(0, 1048577);
            // Consistent in itself, 1048577 bytes from 0 to 1048576, but not the part that was
            // asked for. Appending it would repeat the start of the file.
            r.headers << qMakePair(QByteArray("Content-Range"), QByteArray("bytes 0-1048576/3145728"));
        } else if (answer == QLatin1String("302")) {
            r = FakeHttpServer::Reply::withStatus(302);
            r.headers << qMakePair(QByteArray("Location"), m_server.url("/elsewhere").toUtf8());
        } else if (answer == QLatin1String("long")) {
            r.status = 206;
            r.body = payload(3 * 1048576);
            // Starts at the right byte, but brings 3145728 bytes where one range was asked for,
            // and names a total of 4194304 against the job's 3145728.
            r.headers << qMakePair(QByteArray("Content-Range"), QByteArray("bytes 1048576-4194303/4194304"));
        }
        return r;
    });
    TaskRun run(m_rules);
    KvDownloadTask &task = run.task;
    QSignalSpy &done = run.done;
    task.addTask(job(data));
    QVERIFY(TestSupport::waitUntil([&] { return !task.isBusy(); }, 10000));
    QCOMPARE(done.size(), 0);
    QVERIFY(!QFile::exists(cachePath("Silent_Pelorin_1.0.9.data")));
    QVERIFY(!QFile::exists(cachePath("Silent_Pelorin_1.0.9.exe")));
    // The redirect must not be followed, as it would lead past the check of the job's URL.
    QCOMPARE(m_server.requestsTo("/elsewhere").size(), 0);
}

void TestDownloadTask::failureKeepsData_data()
{
    QTest::addColumn<bool>("cut");
    QTest::newRow("404") << false;
    QTest::newRow("cut") << true;
}

void TestDownloadTask::failureKeepsData()
{
    QFETCH(bool, cut);
    const QByteArray data = payload(3 * 1048576);
    if (cut) {
        FakeHttpServer::Reply r = FakeHttpServer::Reply::text(data, "application/octet-stream");
        // The connection breaks inside the first range, after part of the body.
        r.cutAfter = 300000;
        m_server.route("GET", "/pkg/Pelorin_1.0.9.run", r);
    } else {
        m_server.route("GET", "/pkg/Pelorin_1.0.9.run", FakeHttpServer::Reply::withStatus(404));
    }
    TaskRun run(m_rules);
    KvDownloadTask &task = run.task;
    QSignalSpy &done = run.done;
    task.addTask(job(data));
    QVERIFY(TestSupport::waitUntil([&] { return !task.isBusy(); }, 10000));
    QCOMPARE(done.size(), 0);
    QVERIFY(QFile::exists(cachePath("Silent_Pelorin_1.0.9.data")));
    // Read from the disk, so that the check fits whatever each failure left: with 300000 bytes
    // kept, the next request has to start with "bytes=300000-".
    const qint64 kept = QFileInfo(cachePath("Silent_Pelorin_1.0.9.data")).size();

    // The same job again goes on from what was kept.
    serve(data);
    m_server.clearLog();
    task.addTask(job(data));
    QVERIFY(done.wait(20000));
    QVERIFY(requestedRanges().first().startsWith(QStringLiteral("bytes=%1-").arg(kept)));
}

void TestDownloadTask::staleInstallers()
{
    writeFile(cachePath("Silent_Pelorin_1.0.8.exe"), "old");
    writeFile(cachePath("Silent_Pelorin_1.0.8.data"), "old");
    // Shares the beginning "Silent_Pelorin" but belongs to another program, so cleaning up has to
    // compare the whole name up to the underscore.
    writeFile(cachePath("Silent_PelorinX_1.0.8.exe"), "other program");
    writeFile(cachePath("notes.txt"), "Pelorin");
    const QByteArray data = payload(1000);
    serve(data);
    TaskRun run(m_rules);
    KvDownloadTask &task = run.task;
    QSignalSpy &done = run.done;
    task.addTask(job(data));
    QVERIFY(done.wait(10000));
    QVERIFY(!QFile::exists(cachePath("Silent_Pelorin_1.0.8.exe")));
    QVERIFY(!QFile::exists(cachePath("Silent_Pelorin_1.0.8.data")));
    QVERIFY(QFile::exists(cachePath("Silent_PelorinX_1.0.8.exe")));
    QVERIFY(QFile::exists(cachePath("notes.txt")));
}

// Each row spoils one field of a valid job. HOST and PORT stand for the server's address and port,
// known only at run time, and are filled in by jobCheck.
void TestDownloadTask::jobCheck_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("appName ../x") << "appName" << QVariant("../x");
    QTest::newRow("appName empty") << "appName" << QVariant("");
    QTest::newRow("appName not served") << "appName" << QVariant("Other");
    QTest::newRow("version 1.0") << "version" << QVariant("1.0");
    QTest::newRow("version ../../1") << "version" << QVariant("../../1");
    QTest::newRow("file url") << "url" << QVariant("file:///etc/shadow");
    QTest::newRow("ftp url") << "url" << QVariant("ftp://HOST/pkg");
    QTest::newRow("another host") << "url" << QVariant("http://127.0.0.1:9/pkg");
    // The origin is scheme, host and port; plain http only where allowed.
    QTest::newRow("https on an http origin") << "url" << QVariant("https://HOST:PORT/pkg");
    QTest::newRow("another port") << "url" << QVariant("http://HOST:1/pkg");
    QTest::newRow("localhost for the address") << "url" << QVariant("http://localhost:PORT/pkg");
    QTest::newRow("version of the installed") << "version" << QVariant("1.2.3");
    QTest::newRow("version older than the installed") << "version" << QVariant("1.2.0");
    // The name is among the served programs, yet job does not set selfUpdate, and without it such
    // a job is refused.
    QTest::newRow("the service's own by datagram") << "appName" << QVariant("KvUpdateService");
    QTest::newRow("md5 missing") << "md5" << QVariant("");
    QTest::newRow("md5 of 31 digits") << "md5" << QVariant(QString(31, 'a'));
    QTest::newRow("totalSize 0") << "totalSize" << QVariant(qint64(0));
    QTest::newRow("totalSize -1") << "totalSize" << QVariant(qint64(-1));
    // One byte over the limit: 2147483648 is still allowed by the rules, 2147483649 is not.
    QTest::newRow("totalSize too big") << "totalSize" << QVariant((qint64(2) << 30) + 1);
    QTest::newRow("installType 7") << "installType" << QVariant(7);
}

void TestDownloadTask::jobCheck()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    const QByteArray data = payload(1000);
    serve(data);
    KvDownloadTask::TaskInfo t = job(data);
    if (field == QLatin1String("appName"))
        t.appName = value.toString();
    else if (field == QLatin1String("version"))
        t.version = value.toString();
    else if (field == QLatin1String("url"))
        t.url = value.toString().replace(QLatin1String("HOST"), m_server.address())
                    .replace(QLatin1String("PORT"), QString::number(QUrl(m_server.url()).port()));
    else if (field == QLatin1String("md5"))
        t.md5 = value.toString();
    else if (field == QLatin1String("totalSize"))
        t.totalSize = value.toLongLong();
    else
        t.installType = value.toInt();
    KvDownloadTask task;
    KvDownloadTask::JobRules rules = m_rules;
    // Needed for the version rows only. In the others the job's 1.0.9 would be refused as older
    // than 1.2.3, and the row would pass without its own field being looked at.
    rules.installed.insert(QStringLiteral("Pelorin"), QStringLiteral("1.2.3"));
    if (field != QLatin1String("version"))
        rules.installed.clear();
    task.setJobRules(rules);
    // Installed just around addTask, so that Qt Test's own handler is back before the checks
    // report anything.
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    task.addTask(t);
    qInstallMessageHandler(previous);
    // Checked without waiting: the refusal is decided within addTask, with one warning, no request
    // and no file created.
    QVERIFY(!task.isBusy());
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(m_server.requestCount(), 0);
    QCOMPARE(QDir(KvUtility::downloadCacheDir()).entryList(QDir::Files), QStringList());
}

// Missing rules are written back: the served programs, the host of "host"
// and 2 GiB.
void TestDownloadTask::rulesFromConfig()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Config.ini");
    {
        // The scope makes QSettings write the file before fromConfig reads it.
        QSettings config(path, QSettings::IniFormat);
        config.setValue("Default/host", "http://updates.example:9000");
    }
    const KvDownloadTask::JobRules rules = KvDownloadTask::JobRules::fromConfig(path);
    QCOMPARE(rules.apps, (QStringList{"Pelorin", "KvUpdateService"}));
    // The installation's own server, as scheme, host and port.
    QCOMPARE(rules.downloadHosts, QStringList{"http://updates.example:9000"});
    QCOMPARE(rules.maxSize, qint64(2) << 30);
    // Opened after fromConfig, to see the values it added to the file and not just those it
    // returned.
    QSettings config(path, QSettings::IniFormat);
    QCOMPARE(config.value("Default/downloadHosts").toStringList(), QStringList{"http://updates.example:9000"});
    QCOMPARE(config.value("Default/maxSize").toLongLong(), qint64(2) << 30);
}

QTEST_GUILESS_MAIN(TestDownloadTask)
#include "tst_downloadtask.moc"
