/*
 * Runs KvSilentUpdateController from outside and judges it by what leaves it: the checkFinished
 * signal, the request logged by a local HTTP server, the datagram that reaches a UDP socket, and
 * the arguments passed to pkexec. initTestCase builds the namespace, the server and the socket
 * once. The two tests that call checkUpdate share them, and both point the global SERVER_URL at
 * their target before the check. The version and service tests need none of these fixtures and
 * work on their own temporary folders.
 */
#include "KvSilentUpdateController.h"
#include "KvUdpController.h"
#include "FakeHttpServer.h"
#include "LinuxProcessFunctions.h"
#include "SkipUnlessCi.h"
#include "TestNetNamespace.h"
#include "TestUser.h"
#include "TestSupport.h"
#include "UrlConfig.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

// The silent update of a login: the check against a loopback update server
// and the datagram to the update service's port, inside a network namespace
// of the test's own; the service's start-up over a made-up /proc and a
// stand-in pkexec.
class TestSilentUpdate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void replies_data();
    void replies();
    void portHeldByAUser();
    void isNewerVersion_data();
    void isNewerVersion();
    void serviceRunning_data();
    void serviceRunning();
    void serviceStart_data();
    void serviceStart();

private:
    std::unique_ptr<TestNetNamespace> m_ns;
    std::unique_ptr<FakeHttpServer> m_server;
    // Stands for the update service by holding KvUdpController::Port. portHeldByAUser() gives the
    // port up for a while and binds it again at its end.
    std::unique_ptr<QUdpSocket> m_service;
    QTemporaryDir m_dir;
};

namespace {
// 32 hex digits in both letter cases; replies() expects them in the datagram with their case
// unchanged.
const QString kMd5 = QStringLiteral("0123456789abcdef0123456789ABCDEF");

// Builds the server's JSON answer. The defaults describe an acceptable offer, so a test row
// changes just the field it is about. The default url holds two backslashes once the C++ escapes
// are resolved, and replies() expects a single one in the datagram.
QByteArray reply(const QString &version, const QJsonValue &size = 123, const QString &md5 = kMd5,
                 const QString &url = QStringLiteral("http://127.0.0.1/a\\\\b/setup.exe"), int code = 200,
                 bool hasUpdate = true)
{
    QJsonObject info{{"url", url}, {"app_size", size}, {"app_version_name", version},
                     {"app_upgrage_desc", QStringLiteral("修复 \"引号\"")}};
    // An empty md5 leaves the key out altogether, which is how the "no md5" row gets a reply
    // without the field.
    if (!md5.isEmpty())
        info.insert("md5", md5);
    const QJsonObject data{{"has_update", hasUpdate}, {"update_info", info}};
    return QJsonDocument(QJsonObject{{"code", code}, {"data", data}}).toJson(QJsonDocument::Compact);
}

// Swaps the process lookup for one that reads a given folder in place of /proc, for as long as the
// object lives. The destructor body puts the previous instance back before the member functions is
// destroyed, so no dangling pointer stays installed.
struct ProcessesFrom
{
    explicit ProcessesFrom(const QString &root) : functions(root) { previous = ProcessFunctions::setInstance(&functions); }
    ~ProcessesFrom() { ProcessFunctions::setInstance(previous); }
    LinuxProcessFunctions functions;
    ProcessFunctions *previous = nullptr;
};
} // namespace

void TestSilentUpdate::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Non-ASCII letters, a space, '&' and '=' would break a query string that is not
    // percent-encoded; replies() checks that the name arrives whole.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("课堂 & Co=1"));
    m_ns = std::make_unique<TestNetNamespace>(QStringLiteral("silent"));
    QString why;
    if (!m_ns->create(&why))
        SKIP_UNLESS_CI(qPrintable(QStringLiteral("network namespaces refused here: ") + why));
    QVERIFY2(m_ns->ip({"link", "set", "lo", "up"}, &why), qPrintable(why));
    // A socket belongs to the namespace its thread is in when it is created, so this has to come
    // before the server and the UDP socket are made.
    QVERIFY(m_ns->enter());
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->listen(QStringLiteral("127.0.0.1")));
    m_service = std::make_unique<QUdpSocket>();
    QVERIFY(m_service->bind(QHostAddress(QHostAddress::LocalHost), KvUdpController::Port));
    SERVER_URL = m_server->url();
}

void TestSilentUpdate::cleanupTestCase()
{
    // The sockets go first, then the thread leaves, and the namespace object is released last: the
    // reverse of the set-up.
    m_service.reset();
    m_server.reset();
    TestNetNamespace::leave();
    m_ns.reset();
}

void TestSilentUpdate::replies_data()
{
    QTest::addColumn<QVariant>("answer"); // a body, or a status code for a bare reply, or false: refused
    QTest::addColumn<bool>("sent");
    QTest::addColumn<qint64>("size");

    QTest::newRow("network error: refused") << QVariant(false) << false << qint64(0);
    QTest::newRow("status 500") << QVariant(500) << false << qint64(0);
    // Here the failure is in the body's own code field, while the row above fails at the HTTP
    // level.
    QTest::newRow("code 500") << QVariant(reply("1.0.10", 123, kMd5, "http://127.0.0.1/s.exe", 500)) << false << qint64(0);
    QTest::newRow("has_update false")
        << QVariant(reply("1.0.10", 123, kMd5, "http://127.0.0.1/s.exe", 200, false)) << false << qint64(0);
    QTest::newRow("1.0.9 is the own version") << QVariant(reply("1.0.9")) << false << qint64(0);
    QTest::newRow("1.0.9.9 is no newer") << QVariant(reply("1.0.9.9")) << false << qint64(0);
    QTest::newRow("no md5") << QVariant(reply("1.0.10", 123, QString())) << false << qint64(0);
    QTest::newRow("md5 too short") << QVariant(reply("1.0.10", 123, "abc")) << false << qint64(0);
    QTest::newRow("not http") << QVariant(reply("1.0.10", 123, kMd5, "file:///etc/passwd")) << false << qint64(0);
    // app_size is accepted as a JSON string as well as a number.
    QTest::newRow("1.0.10, size as text") << QVariant(reply("1.0.10", QStringLiteral("123"))) << true << qint64(123);
    // 5,000,000,000 is above 4,294,967,295, so a size squeezed into 32 bits on its way to the
    // datagram would show up here.
    QTest::newRow("1.0.10, 5,000,000,000 bytes")
        << QVariant(reply("1.0.10", 5000000000.0)) << true << qint64(5000000000LL);
}

void TestSilentUpdate::replies()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, sent);
    QFETCH(qint64, size);
    const QString path = QStringLiteral("/classroom/v1/update/getpcupdate");
    // The variant's type picks the case, not its value: a bool means no connection, an int a bare
    // status, and a byte array a JSON body.
    const bool refused = answer.type() == QVariant::Bool;
    // Nothing listens on port 1 inside the namespace.
    SERVER_URL = refused ? QStringLiteral("http://127.0.0.1:1") : m_server->url();
    FakeHttpServer::Reply r;
    if (refused) {
    } else if (answer.type() == QVariant::Int) {
        r = FakeHttpServer::Reply::withStatus(answer.toInt());
    } else {
        r = FakeHttpServer::Reply::json(answer.toByteArray());
    }
    m_server->route("GET", path, r);
    // The log is shared by the rows, so it is emptied for the request count below to cover this
    // row alone.
    m_server->clearLog();

    KvSilentUpdateController *controller = KvSilentUpdateController::instance();
    // The spy must exist before the check starts. wait() counts only signals that arrive while it
    // runs, so the result has to come from the event loop and not from inside checkUpdate().
    QSignalSpy finished(controller, &KvSilentUpdateController::checkFinished);
    controller->checkUpdate(1);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.at(0).at(0).toBool(), sent);

    QCOMPARE(m_server->requestsTo(path).size(), refused ? 0 : 1);
    if (!refused) {
        const FakeHttpServer::Request req = m_server->requestsTo(path).first();
        // Full decoding turns sequences such as %26 and %3D back into '&' and '=' for the
        // comparison.
        QCOMPARE(req.queryItems().queryItemValue("appname", QUrl::FullyDecoded), QStringLiteral("课堂 & Co=1"));
        QCOMPARE(req.queryItems().queryItemValue("versionname"), QStringLiteral("1.0.9"));
        QCOMPARE(req.queryItems().queryItemValue("updatetype"), QStringLiteral("1"));
    }

    // Loopback datagrams are queued before the send returns.
    QCOMPARE(m_service->hasPendingDatagrams(), sent);
    if (!sent)
        return;
    const QJsonObject msg = QJsonDocument::fromJson(m_service->receiveDatagram().data()).object();
    // The one datagram was taken out just above, so an empty queue now proves that the job was
    // sent once.
    QVERIFY(!m_service->hasPendingDatagrams());
    QVERIFY(msg.contains(KvUdpController::TitleKey));
    QCOMPARE(msg.value("installType").toInt(), 1);
    QCOMPARE(msg.value("appName").toString(), QStringLiteral("Pelorin"));
    QCOMPARE(msg.value("url").toString(), QStringLiteral("http://127.0.0.1/a\\b/setup.exe"));
    QCOMPARE(msg.value("version").toString(), QStringLiteral("1.0.10"));
    QCOMPARE(msg.value("context").toString(), QStringLiteral("修复 \"引号\""));
    QCOMPARE(msg.value("md5").toString(), kMd5);
    // JSON numbers are doubles, which hold 5,000,000,000 exactly; toInt() could not return it.
    QCOMPARE(qint64(msg.value("totalSize").toDouble()), size);
    QCOMPARE(msg.value("contextSaveDir").toString(),
             QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

// A user who took the service's port first gets no job: the main program
// sends only to a port that root holds.
void TestSilentUpdate::portHeldByAUser()
{
    if (!TestUser::canCreate())
        SKIP_UNLESS_CI("needs root with useradd to make a test user");
    TestUser user;
    QVERIFY(user.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The helper is copied to a folder that can be opened to other users, as the test user may
    // have no access to the build folder.
    const QString peer = dir.filePath(QStringLiteral("udp_peer"));
    QVERIFY(QFile::copy(QStringLiteral(UDP_PEER_BIN), peer));
    // QTemporaryDir makes its folder for the owner only. These bits are rwx for the owner and r-x
    // for group and others, so the test user can reach and run the copy.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::Permissions(0x7755)));
    QVERIFY(QFile::setPermissions(peer, QFile::Permissions(0x7755)));
    m_service.reset(); // the port is free for the user
    QProcess holder;
    holder.start(QStringLiteral("setpriv"), user.setprivArguments()
                 + QStringList{peer, QStringLiteral("bind"), QStringLiteral("127.0.0.1"), QString::number(KvUdpController::Port)});
    // An early exit of the helper ends the wait too, so a failed start is reported by the next
    // check and not after the full 30 seconds.
    QVERIFY2(TestSupport::waitUntil([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 30000),
             "the port holder did not start within 30 s");
    QCOMPARE(holder.readLine().trimmed(), QByteArray("bound"));

    SERVER_URL = m_server->url();
    // The offer is newer and complete, so a false result comes from who holds the port and not
    // from the reply.
    m_server->route("GET", QStringLiteral("/classroom/v1/update/getpcupdate"), FakeHttpServer::Reply::json(reply("1.0.10")));
    KvSilentUpdateController *controller = KvSilentUpdateController::instance();
    QSignalSpy finished(controller, &KvSilentUpdateController::checkFinished);
    controller->checkUpdate(1);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);

    // The helper is expected to quit when its standard input closes; the port can be bound again
    // only after that.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    m_service = std::make_unique<QUdpSocket>();
    QVERIFY(m_service->bind(QHostAddress(QHostAddress::LocalHost), KvUdpController::Port));
}

void TestSilentUpdate::isNewerVersion_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("newer");
    // Parts compare as numbers: 10 is above 9, although "10" sorts before "9" as text.
    QTest::newRow("1.0.10 > 1.0.9.0") << "1.0.10" << "1.0.9.0" << true;
    QTest::newRow("1.0.9 = 1.0.9.0") << "1.0.9" << "1.0.9.0" << false;
    QTest::newRow("1.0.9.9: the fourth part does not count") << "1.0.9.9" << "1.0.9.0" << false;
    QTest::newRow("older") << "1.0.8" << "1.0.9.0" << false;
    // Fewer than three parts on either side gives false, even though 2 is above 1; the next row
    // has the short version on the other side.
    QTest::newRow("two parts") << "2.0" << "1.0.9.0" << false;
    QTest::newRow("b of two parts") << "1.0.10" << "1.0" << false;
    // "x" is read as 0, so 1.0.1 is compared with 1.0.0 and the third part decides.
    QTest::newRow("no number counts as 0") << "1.x.1" << "1.0.0" << true;
}

void TestSilentUpdate::isNewerVersion()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, newer);
    QCOMPARE(KvSilentUpdateController::isNewerVersion(a, b), newer);
}

void TestSilentUpdate::serviceRunning_data()
{
    QTest::addColumn<QString>("program"); // the exe link's target; empty: unreadable
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("running");
    QTest::newRow("KvUpdateService") << "/opt/s/KvUpdateService" << "KvUpdateService" << true;
    // The file name need not match exactly. Linux cuts the Name field to 15 characters, which is
    // just the length of "KvUpdateService", so the suffix is visible in the exe link alone.
    QTest::newRow("KvUpdateService_old") << "/opt/s/KvUpdateService_old" << "KvUpdateService" << true;
    // Letter case matters.
    QTest::newRow("kvupdateservice") << "/opt/s/kvupdateservice" << "kvupdateservice" << false;
    // Without an exe link, the Name from the status file decides.
    QTest::newRow("root's, exe unreadable") << "" << "KvUpdateService" << true;
    // Only the last part of the path counts, not the folders above it.
    QTest::newRow("a folder of that name") << "/opt/KvUpdateService/run" << "run" << false;
}

void TestSilentUpdate::serviceRunning()
{
    QFETCH(QString, program);
    QFETCH(QString, name);
    QFETCH(bool, running);
    QTemporaryDir proc;
    const QString dir = proc.path() + QStringLiteral("/4242");
    QVERIFY(QDir().mkpath(dir));
    QFile status(dir + QStringLiteral("/status"));
    QVERIFY(status.open(QIODevice::WriteOnly));
    status.write("Name:\t" + name.toUtf8() + "\nUid:\t0\t0\t0\t0\n");
    status.close();
    // The link may dangle: its target text is what matters, and no such program has to exist.
    if (!program.isEmpty())
        QVERIFY(QFile::link(program, dir + QStringLiteral("/exe")));
    ProcessesFrom fake(proc.path());
    QCOMPARE(KvSilentUpdateController::isServiceRunning(), running);
}

void TestSilentUpdate::serviceStart_data()
{
    QTest::addColumn<QString>("entry"); // "" none, "file" an existing program, "missing"
    // Held as int because a scoped enum would need registering as a metatype before QFETCH could
    // use it.
    QTest::addColumn<int>("result");
    QTest::newRow("entry names the program")
        << "file" << int(KvSilentUpdateController::ServiceStart::Started);
    QTest::newRow("no entry") << "" << int(KvSilentUpdateController::ServiceStart::NotInstalled);
    QTest::newRow("no such file") << "missing" << int(KvSilentUpdateController::ServiceStart::NotInstalled);
}

void TestSilentUpdate::serviceStart()
{
    QFETCH(QString, entry);
    QFETCH(int, result);
    QTemporaryDir root;
    const QString serviceDir = root.path() + QStringLiteral("/KvUpdateService_1.0.2.0");
    QVERIFY(QDir().mkpath(serviceDir));
    // An empty file will do, since the program only has to exist and is not run.
    QFile programFile(serviceDir + QStringLiteral("/KvUpdateService"));
    QVERIFY(programFile.open(QIODevice::WriteOnly));
    programFile.close();
    const QString config = root.path() + QStringLiteral("/KvConfig.ini");
    {
        // The inner block destroys the QSettings object, which writes the file to disk before
        // ensureServiceRunning() reads it.
        QSettings s(config, QSettings::IniFormat);
        if (entry == QLatin1String("file"))
            s.setValue("AppPaths/KvUpdateService", programFile.fileName());
        else if (entry == QLatin1String("missing"))
            s.setValue("AppPaths/KvUpdateService", serviceDir + QStringLiteral("/gone"));
    }
    // A stand-in pkexec records what it was asked to run.
    const QString bin = root.path() + QStringLiteral("/bin");
    const QString record = root.path() + QStringLiteral("/pkexec.args");
    QVERIFY(QDir().mkpath(bin));
    QFile pkexec(bin + QStringLiteral("/pkexec"));
    QVERIFY(pkexec.open(QIODevice::WriteOnly));
    // Writes one argument per line, so the check below can look for the script's path as a whole
    // line.
    pkexec.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\n");
    pkexec.close();
    QVERIFY(pkexec.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);

    QTemporaryDir proc; // no process runs
    ProcessesFrom fake(proc.path());
    // Static because a message handler is a plain function pointer and its lambda cannot capture a
    // local. It outlives the row, hence the clear().
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
    const auto started = KvSilentUpdateController::ensureServiceRunning(config);
    // Handler and PATH are put back before the comparisons, so a failure below is reported through
    // the test's own handler.
    qInstallMessageHandler(previous);
    qputenv("PATH", oldPath);

    QCOMPARE(int(started), result);
    if (entry == QLatin1String("file")) {
        QFile args(record);
        QVERIFY(args.open(QIODevice::ReadOnly));
        // What pkexec gets is StartService.sh from the folder of the configured program, not the
        // program itself. The record is read without waiting, so the call must not return before
        // pkexec has run.
        QVERIFY2(args.readAll().split('\n').contains(QFile::encodeName(serviceDir + "/StartService.sh")),
                 qPrintable(record));
    } else {
        // With nothing installed, pkexec must not be called and no message may be logged.
        QVERIFY(!QFile::exists(record));
        QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));
    }
}

QTEST_MAIN(TestSilentUpdate)
#include "tst_silentupdate.moc"
