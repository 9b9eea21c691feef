#include "KvServiceApplicaion.h"
#include "KvUdpController.h"
#include "EndlessHttpServer.h"
#include "FakeHttpServer.h"
#include "SkipUnlessCi.h"
#include "TestNetNamespace.h"
#include "TestSupport.h"
#include "TestUser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <memory>

// The service program itself, copied into a versioned folder of the test's
// own and run in the foreground inside a network namespace of the test's own,
// so that 127.0.0.1:32199 and the servers there are nobody else's.
class TestServiceApplication : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void firstStart_data();
    void firstStart();
    void cleanOldVersions_data();
    void cleanOldVersions();
    void datagramsReachTheDownload();
    void signalsAndControlOptions_data();
    void signalsAndControlOptions();
    void versionOption();
    void installWritesTheUnit();
    void refusedJobs_data();
    void refusedJobs();
    void plantedLinksLeftAlone();
    void cacheKeptUntilNewerVerified();
    void failedDigestNotFetchedAgain();
    void oneApplicationDoesNotHoldBackAnother();
    void portTakenStopsTheService();
    void selfUpdateInstalledAsRoot();

private:
    // A job for the test server's /setup.exe (1000 bytes).
    KvUdpController::UpdateMsg job(const QString &version, const QString &path = QStringLiteral("/setup.exe")) const;
    bool send(const KvUdpController::UpdateMsg &msg);
    // Runs udp_peer as the test user; it keeps its socket until stopped.
    QProcess *peerAsUser(const QStringList &args);
    bool waitForLog(const QString &text) { return TestSupport::waitUntil([&] { return serviceLog().contains(text); }, 30000); }
    QString cacheDir() const { return m_root->path() + QStringLiteral("/DownloadCache"); }
    bool launchService();
    QString appDir() const { return m_root->path() + QStringLiteral("/KvUpdateService_1.0.2.0"); }
    QString program() const { return appDir() + QStringLiteral("/KvUpdateService"); }
    QString configPath() const { return appDir() + QStringLiteral("/Config.ini"); }
    void writeConfig(const QMap<QString, QVariant> &values) const;
    QVariant configValue(const QString &key) const;
    // Starts "KvUpdateService -e" and waits until it listens.
    bool startService();
    bool stopService();
    QString serviceLog() const { return QString::fromLocal8Bit(m_errors); }
    QByteArray runOption(const QStringList &args, int *exitCode, const QProcessEnvironment &env = {});
    static bool portBound(QString *entries);

    std::unique_ptr<TestNetNamespace> m_ns;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<QProcess> m_service;
    QByteArray m_errors;
    std::unique_ptr<TestUser> m_user;
    std::unique_ptr<QTemporaryDir> m_peerDir;
    std::unique_ptr<QUdpSocket> m_sender;
    QList<QProcess *> m_peers;
    QByteArray m_installer{1000, 'x'};
};

void TestServiceApplication::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(KVUPDATESERVICE_BIN)));
    m_ns = std::make_unique<TestNetNamespace>(QStringLiteral("svc"));
    QString why;
    if (!m_ns->create(&why))
        SKIP_UNLESS_CI(qPrintable(QStringLiteral("network namespaces refused here: ") + why));
    QVERIFY2(m_ns->ip({"link", "set", "lo", "up"}, &why), qPrintable(why));
    QVERIFY(m_ns->enter());
    if (TestUser::canCreate()) {
        m_user = std::make_unique<TestUser>();
        // The peer program where the test user can run it.
        m_peerDir = std::make_unique<QTemporaryDir>();
        QVERIFY(QFile::copy(QStringLiteral(UDP_PEER_BIN), m_peerDir->filePath(QStringLiteral("udp_peer"))));
        QVERIFY(::chmod(QFile::encodeName(m_peerDir->path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(m_peerDir->filePath(QStringLiteral("udp_peer"))).constData(), 0755) == 0);
    }
}

void TestServiceApplication::cleanupTestCase()
{
    TestNetNamespace::leave();
    m_ns.reset();
}

void TestServiceApplication::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir().mkpath(appDir()));
    QVERIFY(QFile::copy(QStringLiteral(KVUPDATESERVICE_BIN), program()));
    QVERIFY(QFile::setPermissions(program(), QFile::permissions(program()) | QFile::ExeOwner));
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->listen(QStringLiteral("127.0.0.1")));
    m_errors.clear();
    m_sender = std::make_unique<QUdpSocket>();
    m_server->route("GET", QStringLiteral("/setup.exe"), FakeHttpServer::Reply::text(m_installer, "application/octet-stream"));
}

void TestServiceApplication::cleanup()
{
    for (QProcess *peer : qAsConst(m_peers)) {
        peer->closeWriteChannel();
        if (!peer->waitForFinished(10000))
            peer->kill();
        peer->waitForFinished();
        delete peer;
    }
    m_peers.clear();
    m_sender.reset();
    if (m_service && m_service->state() != QProcess::NotRunning) {
        m_service->kill();
        m_service->waitForFinished();
    }
    m_service.reset();
    m_server.reset();
    m_root.reset();
}

void TestServiceApplication::writeConfig(const QMap<QString, QVariant> &values) const
{
    QSettings config(configPath(), QSettings::IniFormat);
    config.beginGroup(QStringLiteral("Default"));
    for (auto it = values.begin(); it != values.end(); ++it)
        config.setValue(it.key(), it.value());
}

QVariant TestServiceApplication::configValue(const QString &key) const
{
    QSettings config(configPath(), QSettings::IniFormat);
    return config.value(QStringLiteral("Default/") + key);
}

bool TestServiceApplication::portBound(QString *entries)
{
    QFile udp(QStringLiteral("/proc/net/udp"));
    if (!udp.open(QIODevice::ReadOnly))
        return false;
    QStringList found;
    for (const QByteArray &line : udp.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 2 && fields.at(1).endsWith(":7DC7"))
            found.append(QString::fromLatin1(fields.at(1)));
    }
    if (entries)
        *entries = found.join(QLatin1Char(','));
    return !found.isEmpty();
}

bool TestServiceApplication::startService()
{
    if (!launchService())
        return false;
    return TestSupport::waitUntil([this] { return serviceLog().contains(QLatin1String("KvServiceApplicaion::start done")); },
                                  30000)
        && portBound(nullptr);
}

bool TestServiceApplication::launchService()
{
    m_service = std::make_unique<QProcess>();
    m_service->setProgram(program());
    m_service->setArguments({QStringLiteral("-e")});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    m_service->setProcessEnvironment(env);
    connect(m_service.get(), &QProcess::readyReadStandardError, this,
            [this] { m_errors += m_service->readAllStandardError(); });
    m_service->start();
    return m_service->waitForStarted();
}

bool TestServiceApplication::stopService()
{
    ::kill(pid_t(m_service->processId()), SIGTERM);
    return m_service->waitForFinished(15000);
}

QByteArray TestServiceApplication::runOption(const QStringList &args, int *exitCode, const QProcessEnvironment &env)
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program(), args);
    if (!p.waitForFinished(15000))
        return "time-out";
    *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

void TestServiceApplication::firstStart_data()
{
    QTest::addColumn<bool>("withConfig");
    QTest::newRow("no Config.ini") << false;
    QTest::newRow("log on, host on the test server") << true;
}

void TestServiceApplication::firstStart()
{
    QFETCH(bool, withConfig);
    if (withConfig)
        writeConfig({{QStringLiteral("host"), m_server->url()}, {QStringLiteral("log"), true},
                     {QStringLiteral("appid"), QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e")}});
    // Its start clears out the older of three versions and its own installers.
    const QString older = m_root->path() + QStringLiteral("/KvUpdateService_1.0.1.0");
    const QString newer = m_root->path() + QStringLiteral("/KvUpdateService_1.0.3.0");
    QVERIFY(QDir().mkpath(older) && QDir().mkpath(newer));
    const QString cache = m_root->path() + QStringLiteral("/DownloadCache");
    QVERIFY(QDir().mkpath(cache));
    // Its own installer of the running version goes; a newer one still
    // waits for its installation and stays.
    QFile ownInstaller(cache + QStringLiteral("/Silent_KvUpdateService_1.0.2.exe"));
    QVERIFY(ownInstaller.open(QIODevice::WriteOnly));
    ownInstaller.close();
    QFile newerInstaller(cache + QStringLiteral("/Silent_KvUpdateService_1.0.3.exe"));
    QVERIFY(newerInstaller.open(QIODevice::WriteOnly));
    newerInstaller.close();
    QVERIFY(startService());
    QVERIFY(!QFileInfo::exists(older));
    QVERIFY(QFileInfo::exists(newer));
    QVERIFY(!ownInstaller.exists());
    QVERIFY(newerInstaller.exists());
    QVERIFY(TestSupport::waitUntil([this] { return configValue(QStringLiteral("checkUpdateTime")).isValid(); }));
    QCOMPARE(configValue(QStringLiteral("checkUpdateTime")).toInt(), 60);
    QCOMPARE(configValue(QStringLiteral("log")).toBool(), withConfig);
    // No server is made up: without one the file names none.
    QCOMPARE(configValue(QStringLiteral("host")).toString(), withConfig ? m_server->url() : QString());
    if (withConfig) {
        // The self-check is asked at once, on the configured host (the log
        // uploader asks there too).
        QVERIFY(TestSupport::waitUntil(
            [this] { return !m_server->requestsTo(QStringLiteral("/classroom/v1/appmanager/getupdate")).isEmpty(); },
            15000));
        QVERIFY(TestSupport::waitUntil([this] {
            return !QDir(appDir() + QStringLiteral("/logs")).entryList(QDir::Files).isEmpty();
        }));
    } else {
        QVERIFY(!QDir(appDir() + QStringLiteral("/logs")).exists());
    }
    QVERIFY(stopService());
}

void TestServiceApplication::cleanOldVersions_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("own");
    QTest::addColumn<QStringList>("removed");

    const QString a = QStringLiteral("KvUpdateService_1.0.1.0");
    const QString b = QStringLiteral("KvUpdateService_1.0.2.0");
    const QString c = QStringLiteral("KvUpdateService_1.0.3.0");
    const QString d = QStringLiteral("KvUpdateService_1.0.10.0");
    QTest::newRow("three: the oldest goes") << QStringList{a, b, c} << b << QStringList{a};
    QTest::newRow("two: nothing goes") << QStringList{a, b} << a << QStringList{};
    QTest::newRow("own the oldest of four: kept, the oldest other goes")
        << QStringList{a, b, c, d} << a << QStringList{b};
    QTest::newRow("other names untouched")
        << QStringList{b, c, QStringLiteral("KvUpdateService_beta"), QStringLiteral("Other_1.0.0.0"),
                       QStringLiteral("KvUpdateService_1.0"), QStringLiteral("xKvUpdateService_0.0.1")}
        << c << QStringList{};
    QTest::newRow("equal versions: one of them goes")
        << QStringList{c, QStringLiteral("KvUpdateService_1.0.3.1"), d} << d << QStringList{QStringLiteral("?")};
}

void TestServiceApplication::cleanOldVersions()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, own);
    QFETCH(QStringList, removed);
    QTemporaryDir root;
    for (const QString &f : folders)
        QVERIFY(QDir(root.path()).mkpath(f + QStringLiteral("/sub")));
    const QString cache = root.path() + QStringLiteral("/DownloadCache");
    QVERIFY(QDir().mkpath(cache));
    const QStringList cacheFiles{QStringLiteral("Silent_KvUpdateService_1.0.3.exe"),
                                 QStringLiteral("Silent_KvUpdateService_1.0.3.data"),
                                 QStringLiteral("Silent_Pelorin_1.0.10.exe"), QStringLiteral("KvUpdateService")};
    for (const QString &f : cacheFiles) {
        QFile file(cache + QLatin1Char('/') + f);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    KvServiceApplicaion::cleanOldVersions(root.path() + QLatin1Char('/') + own, QStringLiteral("KvUpdateService"),
                                          cache);

    QStringList left = QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    left.removeOne(QStringLiteral("DownloadCache"));
    QVERIFY(left.contains(own));
    if (removed == QStringList{QStringLiteral("?")}) {
        QCOMPARE(left.size(), folders.size() - 1);
    } else {
        QStringList expected = folders;
        for (const QString &f : removed)
            expected.removeOne(f);
        expected.sort();
        left.sort();
        QCOMPARE(left, expected);
    }
    QCOMPARE(QDir(cache).entryList(QDir::Files), QStringList{QStringLiteral("Silent_Pelorin_1.0.10.exe")});
}

void TestServiceApplication::datagramsReachTheDownload()
{
    const QByteArray installer(1000, 'x');
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Md5).toHex());
    m_server->route("GET", QStringLiteral("/setup.exe"), FakeHttpServer::Reply::text(installer, "application/octet-stream"));
    writeConfig({{QStringLiteral("host"), m_server->url()}});
    QVERIFY(startService());

    // Bound to 127.0.0.1 only, and for this process alone.
    QString entries;
    QVERIFY(portBound(&entries));
    QCOMPARE(entries, QStringLiteral("0100007F:7DC7"));
    QUdpSocket rival;
    QVERIFY(!rival.bind(QHostAddress(QHostAddress::LocalHost), KvUdpController::Port,
                        QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));

    KvUdpController::UpdateMsg msg;
    msg.appName = QStringLiteral("Pelorin");
    msg.version = QStringLiteral("1.2.3");
    msg.md5 = md5;
    msg.totalSize = installer.size();
    msg.contextSaveDir = m_root->path();
    QUdpSocket sender;
    auto send = [&](const QString &path, const QString &address) {
        msg.url = m_server->url(path);
        const QByteArray data = KvUdpController::encode(msg);
        return sender.writeDatagram(data, QHostAddress(address), KvUdpController::Port) == data.size();
    };
    QVERIFY(send(QStringLiteral("/elsewhere.exe"), QStringLiteral("127.0.0.2")));
    msg.md5 = QStringLiteral("not-a-digest");
    QVERIFY(send(QStringLiteral("/invalid.exe"), QStringLiteral("127.0.0.1")));
    msg.md5 = md5;
    QVERIFY(send(QStringLiteral("/setup.exe"), QStringLiteral("127.0.0.1")));
    QVERIFY(send(QStringLiteral("/setup.exe"), QStringLiteral("127.0.0.1")));

    const QString exe = m_root->path() + QStringLiteral("/DownloadCache/Silent_Pelorin_1.2.3.exe");
    QVERIFY(TestSupport::waitUntil([&] { return QFile::exists(exe); }, 15000));
    QFile file(exe);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), installer);
    QVERIFY2(serviceLog().contains(QStringLiteral("not-a-digest")), qPrintable(serviceLog()));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/setup.exe")).size(), 1);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/invalid.exe")).size(), 0);
    QCOMPARE(m_server->requestsTo(QStringLiteral("/elsewhere.exe")).size(), 0);
    QVERIFY(stopService());
}

void TestServiceApplication::signalsAndControlOptions_data()
{
    QTest::addColumn<bool>("fromSecondInvocation");
    QTest::newRow("signals") << false;
    QTest::newRow("-p, -r, -t") << true;
}

void TestServiceApplication::signalsAndControlOptions()
{
    QFETCH(bool, fromSecondInvocation);
    writeConfig({{QStringLiteral("host"), m_server->url()}});
    QVERIFY(startService());
    const pid_t pid = pid_t(m_service->processId());
    auto control = [&](int signo, const QString &option) {
        if (!fromSecondInvocation)
            return ::kill(pid, signo) == 0;
        int code = -1;
        runOption({option}, &code);
        return code == 0;
    };
    auto logged = [this](const char *text) {
        return TestSupport::waitUntil([&] { return serviceLog().contains(QLatin1String(text)); });
    };
    QVERIFY(control(SIGUSR1, QStringLiteral("-p")));
    QVERIFY(logged("KvServiceApplicaion::pause"));
    if (fromSecondInvocation) {
        // A command code reaches the loop, not the signal's default end.
        int code = -1;
        runOption({QStringLiteral("-c"), QStringLiteral("7")}, &code);
        QCOMPARE(code, 0);
        runOption({QStringLiteral("-c"), QStringLiteral("seven")}, &code);
        QCOMPARE(code, 2);
    }
    QVERIFY(control(SIGUSR2, QStringLiteral("-r")));
    QVERIFY(logged("KvServiceApplicaion::resume"));
    QVERIFY(control(SIGTERM, QStringLiteral("-t")));
    QVERIFY(m_service->waitForFinished(15000));
    QCOMPARE(m_service->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_service->exitCode(), 0);
    m_errors += m_service->readAllStandardError();
    QVERIFY2(serviceLog().contains(QStringLiteral("KvServiceApplicaion::stop")), qPrintable(serviceLog()));

    // Nothing left to control.
    int code = 0;
    runOption({QStringLiteral("-t")}, &code);
    QCOMPARE(code, 1);
}

void TestServiceApplication::versionOption()
{
    int code = -1;
    QByteArray out = runOption({QStringLiteral("-v")}, &code);
    QCOMPARE(code, 0);
    QVERIFY2(out.contains("1.0.2") && out.contains("is not running"), out);
    writeConfig({{QStringLiteral("host"), m_server->url()}});
    QVERIFY(startService());
    out = runOption({QStringLiteral("-v")}, &code);
    QVERIFY2(out.contains("1.0.2") && out.contains("is running"), out);
    QVERIFY(stopService());
}

void TestServiceApplication::installWritesTheUnit()
{
    const QString units = m_root->path() + QStringLiteral("/units");
    const QString bin = m_root->path() + QStringLiteral("/bin");
    const QString record = m_root->path() + QStringLiteral("/systemctl.txt");
    QVERIFY(QDir().mkpath(bin));
    {
        QFile fake(bin + QStringLiteral("/systemctl"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\necho \"$@\" >> '" + record.toLocal8Bit() + "'\n");
    }
    QVERIFY(QFile::setPermissions(bin + QStringLiteral("/systemctl"), QFile::ReadOwner | QFile::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SERVICE_UNIT_DIR"), units);
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    const bool booted = QFileInfo(QStringLiteral("/run/systemd/system")).isDir();
    const QString unit = units + QStringLiteral("/KvUpdateService.service");

    int code = -1;
    QByteArray out = runOption({QStringLiteral("-i")}, &code, env);
    QCOMPARE(code, 0);
    QFile file(unit);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    QVERIFY2(text.contains("ExecStart=\"" + program().toLocal8Bit() + "\" -e\n"), text);
    QVERIFY(text.contains("Restart=on-failure\n"));
    QVERIFY(text.contains("WantedBy=multi-user.target\n"));
    QVERIFY(!text.contains("User="));

    out = runOption({QStringLiteral("-i"), QStringLiteral("teacher"), QStringLiteral("s3cret-word")}, &code, env);
    QCOMPARE(code, 0);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray withUser = file.readAll();
    file.close();
    QVERIFY2(withUser.contains("User=teacher\n"), withUser);
    QVERIFY(!withUser.contains("s3cret-word") && !out.contains("s3cret-word"));

    out = runOption({QStringLiteral("-u")}, &code, env);
    QCOMPARE(code, 0);
    QVERIFY(!QFile::exists(unit));
    out = runOption({QStringLiteral("-u")}, &code, env);
    QCOMPARE(code, 1);

    QFile calls(record);
    if (booted) {
        QVERIFY(calls.open(QIODevice::ReadOnly));
        QVERIFY(calls.readAll().contains("enable KvUpdateService.service"));
    } else {
        QVERIFY2(!calls.exists(), "systemctl ran without systemd");
    }
}

KvUdpController::UpdateMsg TestServiceApplication::job(const QString &version, const QString &path) const
{
    KvUdpController::UpdateMsg msg;
    msg.appName = QStringLiteral("Pelorin");
    msg.version = version;
    msg.url = m_server->url(path);
    msg.md5 = QString::fromLatin1(QCryptographicHash::hash(m_installer, QCryptographicHash::Md5).toHex());
    msg.totalSize = m_installer.size();
    msg.contextSaveDir = m_root->path();
    return msg;
}

bool TestServiceApplication::send(const KvUdpController::UpdateMsg &msg)
{
    const QByteArray data = KvUdpController::encode(msg);
    return m_sender->writeDatagram(data, QHostAddress(QHostAddress::LocalHost), KvUdpController::Port) == data.size();
}

QProcess *TestServiceApplication::peerAsUser(const QStringList &args)
{
    auto *p = new QProcess;
    m_peers << p;
    p->start(QStringLiteral("setpriv"), m_user->setprivArguments() + QStringList{m_peerDir->filePath(QStringLiteral("udp_peer"))} + args);
    return p;
}

void TestServiceApplication::refusedJobs_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no host: a job on a localhost port") << "no host" << "no download host is configured";
    QTest::newRow("a bare host allows https only") << "bare localhost" << "is not an allowed download origin";
    QTest::newRow("downgrade") << "installed 1.2.3, job 1.2.0" << "is not newer than the installed 1.2.3";
    QTest::newRow("replay of the installed version") << "installed 1.2.3, job 1.2.3" << "is not newer than the installed";
    QTest::newRow("the service's own update by datagram") << "own app" << "the service's own updates come only from its own check";
    QTest::newRow("Config.ini writable by others") << "config 0666" << "is writable by others";
    QTest::newRow("the folder writable by others") << "folder 0777" << "is writable by others";
    QTest::newRow("from another user's process") << "other user" << "neither root nor the session's user";
}

// Each job is refused with one log line saying why; nothing is fetched and
// nothing lands in the cache.
void TestServiceApplication::refusedJobs()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    KvUdpController::UpdateMsg msg = job(QStringLiteral("1.2.3"));
    if (setup == QLatin1String("no host")) {
        msg.url = QStringLiteral("http://localhost:%1/setup.exe").arg(QUrl(m_server->url()).port());
    } else if (setup == QLatin1String("bare localhost")) {
        writeConfig({{QStringLiteral("downloadHosts"), QStringList{QStringLiteral("localhost")}}});
        msg.url = QStringLiteral("http://localhost:%1/setup.exe").arg(QUrl(m_server->url()).port());
    } else {
        writeConfig({{QStringLiteral("host"), m_server->url()}});
    }
    if (setup.startsWith(QLatin1String("installed"))) {
        QSettings config(configPath(), QSettings::IniFormat);
        config.setValue(QStringLiteral("Installed/Pelorin"), QStringLiteral("1.2.3"));
        msg.version = setup.section(QLatin1Char(' '), -1);
    }
    if (setup == QLatin1String("own app"))
        msg.appName = QStringLiteral("KvUpdateService");
    if (setup == QLatin1String("config 0666"))
        QVERIFY(::chmod(QFile::encodeName(configPath()).constData(), 0666) == 0);
    if (setup == QLatin1String("folder 0777"))
        QVERIFY(::chmod(QFile::encodeName(appDir()).constData(), 0777) == 0);
    const bool otherUser = setup == QLatin1String("other user");
    if (otherUser && !m_user)
        SKIP_UNLESS_CI("needs root with useradd to make a test user");
    QVERIFY(startService());

    if (otherUser) {
        const QString file = m_root->path() + QStringLiteral("/job.json");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(KvUdpController::encode(msg));
        f.close();
        QVERIFY(::chmod(QFile::encodeName(m_root->path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        QProcess *peer = peerAsUser({QStringLiteral("send"), QStringLiteral("127.0.0.1"),
                                     QString::number(KvUdpController::Port), file});
        QVERIFY2(TestSupport::waitUntil([&] { return peer->canReadLine() || peer->state() == QProcess::NotRunning; }, 30000),
                 "the peer did not send within 30 s");
        QCOMPARE(peer->readLine().trimmed(), QByteArray("sent"));
    } else {
        QVERIFY(send(msg));
    }
    QVERIFY2(waitForLog(QStringLiteral("job refused:")), qPrintable(serviceLog()));
    QVERIFY2(waitForLog(reason), qPrintable(serviceLog()));
    QVERIFY2(serviceLog().contains(msg.url), qPrintable(serviceLog()));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/setup.exe")).size(), 0);
    QCOMPARE(QDir(cacheDir()).entryList(QDir::Files | QDir::System), QStringList());
}

void TestServiceApplication::plantedLinksLeftAlone()
{
    // Beside the service: two real older versions and a link to a folder.
    const QString victimDir = m_root->path() + QStringLiteral("/victim");
    QVERIFY(QDir().mkpath(victimDir));
    QFile keep(victimDir + QStringLiteral("/keep.txt"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("keep");
    keep.close();
    for (const char *v : {"1.0.0.0", "1.0.1.0"})
        QVERIFY(QDir().mkpath(m_root->path() + QStringLiteral("/KvUpdateService_") + QLatin1String(v)));
    const QString link = m_root->path() + QStringLiteral("/KvUpdateService_0.0.1");
    QVERIFY(QFile::link(victimDir, link));
    // In the cache: a link where the job's partial download goes, and an
    // older installer that is a link.
    QVERIFY(QDir().mkpath(cacheDir()));
    const QString victimFile = m_root->path() + QStringLiteral("/victim.txt");
    const QString victimFile2 = m_root->path() + QStringLiteral("/victim2.txt");
    for (const QString &f : {victimFile, victimFile2}) {
        QFile v(f);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("precious");
        v.close();
        QVERIFY(::chmod(QFile::encodeName(f).constData(), 0600) == 0);
    }
    QVERIFY(QFile::link(victimFile, cacheDir() + QStringLiteral("/Silent_Pelorin_1.2.3.data")));
    QVERIFY(QFile::link(victimFile2, cacheDir() + QStringLiteral("/Silent_Pelorin_1.0.0.exe")));
    writeConfig({{QStringLiteral("host"), m_server->url()}});
    QVERIFY(startService());

    QVERIFY(send(job(QStringLiteral("1.2.3"))));
    QVERIFY2(waitForLog(QStringLiteral("is not a plain file; left alone")), qPrintable(serviceLog()));
    QVERIFY(send(job(QStringLiteral("1.2.4"))));
    // Handed to the install task once verified, after the older ones went.
    QVERIFY2(waitForLog(QStringLiteral("install job \"") + cacheDir() + QStringLiteral("/Silent_Pelorin_1.2.4.exe")),
             qPrintable(serviceLog()));

    // The older entries, links, went as links.
    QVERIFY(!QFileInfo(cacheDir() + QStringLiteral("/Silent_Pelorin_1.0.0.exe")).isSymLink());
    QVERIFY(!QFileInfo(cacheDir() + QStringLiteral("/Silent_Pelorin_1.2.3.data")).isSymLink());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QDir(victimDir).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
    QVERIFY(!QFileInfo::exists(m_root->path() + QStringLiteral("/KvUpdateService_1.0.0.0")));
    for (const QString &f : {victimFile, victimFile2}) {
        QFile v(f);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("precious"));
        QCOMPARE(QFileInfo(f).permissions() & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
    }
    QCOMPARE(m_server->requestsTo(QStringLiteral("/setup.exe")).size(), 1);
}

void TestServiceApplication::cacheKeptUntilNewerVerified()
{
    QVERIFY(QDir().mkpath(cacheDir()));
    for (const char *name : {"Silent_Pelorin_1.3.0.exe", "Silent_Pelorin_1.1.0.exe", "Silent_Pelorin_1.1.0.data"}) {
        QFile f(cacheDir() + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    writeConfig({{QStringLiteral("host"), m_server->url()}});
    QVERIFY(startService());
    QVERIFY(send(job(QStringLiteral("1.2.5"))));
    // Handed to the install task once verified, after the older ones went.
    QVERIFY2(waitForLog(QStringLiteral("install job \"") + cacheDir() + QStringLiteral("/Silent_Pelorin_1.2.5.exe")),
             qPrintable(serviceLog()));
    QStringList left = QDir(cacheDir()).entryList(QDir::Files);
    left.sort();
    // The newer one that waits stays; the older ones go.
    QCOMPARE(left, (QStringList{QStringLiteral("Silent_Pelorin_1.2.5.exe"), QStringLiteral("Silent_Pelorin_1.3.0.exe")}));
}

void TestServiceApplication::failedDigestNotFetchedAgain()
{
    writeConfig({{QStringLiteral("host"), m_server->url()}});
    QVERIFY(startService());
    KvUdpController::UpdateMsg msg = job(QStringLiteral("1.2.3"));
    msg.md5 = QString(32, QLatin1Char('a'));
    QVERIFY(send(msg));
    QVERIFY2(waitForLog(QStringLiteral("does not match its md5")), qPrintable(serviceLog()));
    QVERIFY(send(msg));
    QVERIFY2(waitForLog(QStringLiteral("failed recently")), qPrintable(serviceLog()));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/setup.exe")).size(), 1);
    QCOMPARE(QDir(cacheDir()).entryList(QDir::Files), QStringList());
}

// A server that accepts and never answers holds back only its own
// application: the other one's installer arrives while it still hangs.
void TestServiceApplication::oneApplicationDoesNotHoldBackAnother()
{
    EndlessHttpServer silent;
    QVERIFY(silent.listen(QStringLiteral("127.0.0.1")));
    silent.setDrip(3600 * 1000);
    writeConfig({{QStringLiteral("host"), m_server->url()},
                 {QStringLiteral("apps"), QStringList{QStringLiteral("Pelorin"), QStringLiteral("Other")}},
                 {QStringLiteral("downloadHosts"), QStringList{m_server->url(), silent.url(QString())}}});
    QVERIFY(startService());
    KvUdpController::UpdateMsg hanging = job(QStringLiteral("2.0.0"));
    hanging.appName = QStringLiteral("Other");
    hanging.url = silent.url(QStringLiteral("/hang.exe"));
    QVERIFY(send(hanging));
    QVERIFY2(TestSupport::waitUntil([&] { return silent.openConnections() == 1; }, 30000), "no request reached the silent server");
    QVERIFY(send(job(QStringLiteral("1.2.3"))));
    QVERIFY2(waitForLog(QStringLiteral("install job \"") + cacheDir() + QStringLiteral("/Silent_Pelorin_1.2.3.exe")),
             qPrintable(serviceLog()));
    QCOMPARE(silent.openConnections(), 1);
}

// Whoever holds the port first would get the jobs: the service stops with
// an error instead of running deaf.
void TestServiceApplication::portTakenStopsTheService()
{
    if (!m_user)
        SKIP_UNLESS_CI("needs root with useradd to make a test user");
    QProcess *holder = peerAsUser({QStringLiteral("bind"), QStringLiteral("127.0.0.1"), QString::number(KvUdpController::Port)});
    QVERIFY2(TestSupport::waitUntil([&] { return holder->canReadLine() || holder->state() == QProcess::NotRunning; }, 30000),
             "the port holder did not start within 30 s");
    QCOMPARE(holder->readLine().trimmed(), QByteArray("bound"));
    writeConfig({{QStringLiteral("host"), m_server->url()}});
    QVERIFY(launchService());
    QVERIFY2(m_service->waitForFinished(60000), "the service still runs after 60 s with its port taken");
    m_errors += m_service->readAllStandardError();
    QCOMPARE(m_service->exitStatus(), QProcess::NormalExit);
    QVERIFY(m_service->exitCode() != 0);
    QVERIFY2(serviceLog().contains(QStringLiteral("cannot bind")), qPrintable(serviceLog()));
}

// The service's own update, offered by its own check, is installed by the
// service itself as root and then counts as installed.
void TestServiceApplication::selfUpdateInstalledAsRoot()
{
    const QString record = m_root->path() + QStringLiteral("/self.rec");
    const QByteArray installer = QStringLiteral("#!/bin/sh\n{ id -u; printf '%s\\n' \"$@\"; } > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                                     .arg(record).toUtf8();
    m_server->route("GET", QStringLiteral("/self.run"), FakeHttpServer::Reply::text(installer, "application/octet-stream"));
    const QJsonObject info{{"app_url", m_server->url(QStringLiteral("/self.run"))}, {"app_version", "1.0.3"},
                           {"app_update_desc", "notes"},
                           {"md5", QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Md5).toHex())},
                           {"app_size", installer.size()}};
    const QJsonObject answer{{"code", 200}, {"data", QJsonObject{{"has_update", true}, {"update_info", info}}}};
    m_server->route("GET", QStringLiteral("/classroom/v1/appmanager/getupdate"),
                    FakeHttpServer::Reply::json(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    writeConfig({{QStringLiteral("host"), m_server->url()},
                 {QStringLiteral("appid"), QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e")}});
    QVERIFY(startService());
    QVERIFY2(waitForLog(QStringLiteral("installed: KvUpdateService 1.0.3")), qPrintable(serviceLog()));
    QFile f(record);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("0\n/S\n"));
    // Kept before the line above was logged: the same offer is no longer newer.
    QSettings config(configPath(), QSettings::IniFormat);
    QCOMPARE(config.value(QStringLiteral("Installed/KvUpdateService")).toString(), QStringLiteral("1.0.3"));
    QCOMPARE(m_server->requestsTo(QStringLiteral("/classroom/v1/appmanager/getupdate")).first().queryValue("appid"),
             QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e"));
}

QTEST_GUILESS_MAIN(TestServiceApplication)
#include "tst_serviceapplication.moc"
