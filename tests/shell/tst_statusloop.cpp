// The status loop of the program against the rig: a gateway and a broker in
// this process, the program's start-up and loop in a child process started
// from a private copy of this test (its own program folder, login.ini and
// data folders), whose windows a driver plays with QTest.
#include "FakeHttpServer.h"
#include "FakeTablet.h"
#include "ShellChild.h"
#include "TestBroker.h"
#include "TestNetNamespace.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>
#include "SkipUnlessCi.h"

namespace {
// The account the gateway knows. Rows that log in by argument pass it to the child, the gateway
// returns it as the user name, and the announcement topic is expected to end in it.
const QString kPhone = QStringLiteral("13800000000");
// The one password the gateway accepts. It is also searched for in the child's output, so it must
// stay a text that no other printed line contains.
const QString kPassword = QStringLiteral("demo1234");

// Builds the gateway's JSON envelope. The code is a field of the body, and "data" is left out when
// the value is null or undefined: answer(500) gives {"code":500}, answer(200, "1") gives
// {"code":200,"data":"1"}.
FakeHttpServer::Reply answer(int code, const QJsonValue &data = QJsonValue())
{
    QJsonObject root{{QStringLiteral("code"), code}};
    if (!data.isNull() && !data.isUndefined())
        root.insert(QStringLiteral("data"), data);
    return FakeHttpServer::Reply::json(QJsonDocument(root).toJson(QJsonDocument::Compact));
}
} // namespace

// Gateway, broker and listening client live for the whole test and serve every row, while each row
// gets its own temporary folder and child process. A row goes through runChild, which prepares the
// folder, runs the child and returns a Run; the checks then compare the child's printed lines with
// what the gateway logged, what the broker passed on and what is left on disk.
class TestStatusLoop : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase, before anything listens. The gateway, the broker and the
    // configuration written for each child must all use this same address.
    QString m_address;
    // Its routes stay for all rows, but its request log is emptied before each one, because the
    // order of requests is checked from the first entry.
    FakeHttpServer m_gateway;
    TestBroker m_broker;
    FakeTablet m_otherMachine; // sees the account guard's announcements

    // What remains of a child after it has ended. The paths point into the caller's temporary
    // folder, so they are usable only as long as that QTemporaryDir lives.
    struct Run {
        // The child's stdout in the order printed, one trimmed entry per line.
        QStringList lines;
        QString programDir;
        QString loginIni;
        int exitCode = -1;
    };

    // Registers the answers for a complete login followed by the class list. Only the login route
    // looks at the request; the others give the same reply whatever is sent.
    void addGateway()
    {
        const QString g = QStringLiteral("/gateway");
        m_gateway.route("POST", g + "/user/user/hero/phone/isUse", answer(200, QStringLiteral("1")));
        m_gateway.route("POST", g + "/user/edu/check/deviceType/login", answer(200, QStringLiteral("ok")));
        // Computed per request, since the result depends on the password in the body. A body that
        // is not a JSON object yields an empty password and is refused like a wrong one.
        m_gateway.route("POST", g + "/user/user/login", [](const FakeHttpServer::Request &req) {
            const QJsonObject in = QJsonDocument::fromJson(req.body).object();
            if (in.value(QStringLiteral("password")).toString() != kPassword)
                return answer(500);
            const QJsonObject user{{QStringLiteral("uuid"), QStringLiteral("t-1")},
                                   {QStringLiteral("name"), QStringLiteral("老师")},
                                   {QStringLiteral("username"), kPhone},
                                   {QStringLiteral("sex"), 1}};
            return answer(200, QJsonObject{{QStringLiteral("app_token"), QStringLiteral("tok")},
                                           {QStringLiteral("user"), user}});
        });
        m_gateway.route("POST", g + "/user/edu/query/userById",
                        answer(200, QJsonObject{{QStringLiteral("schoolId"), QStringLiteral("s-1")},
                                                {QStringLiteral("subjectId"), QStringLiteral("1")},
                                                {QStringLiteral("subjectName"), QStringLiteral("数学")},
                                                {QStringLiteral("username"), kPhone}}));
        // Exactly one class is served, which is what the "classes listed 1" lines in the scenario
        // rows count.
        const QJsonObject oneClass{{QStringLiteral("classId"), QStringLiteral("c-1")},
                                   {QStringLiteral("className"), QStringLiteral("一班")},
                                   {QStringLiteral("studentCount"), 2}};
        m_gateway.route("POST", g + "/basic/edu/cloud/queryAllByLimit",
                        answer(200, QJsonObject{{QStringLiteral("list"), QJsonArray{oneClass}}}));
    }

    // Starts the program (a hard link of this test named Pelorin in a fresh
    // folder) with the scenario and waits until it ends, serving the rig.
    Run runChild(const QString &scenario, const QStringList &args, const QByteArray &extraConfig,
                 QTemporaryDir &dir, const QString &netns = QString())
    {
        Run run;
        run.programDir = dir.filePath(QStringLiteral("program"));
        QDir().mkpath(run.programDir);
        const QString program = run.programDir + QStringLiteral("/Pelorin");
        // A hard link keeps the program's own path inside the private folder, whereas a symbolic
        // link would be resolved back to the test's build folder. Linking fails across file
        // systems, so a copy is the fallback.
        const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
        if (::link(self.constData(), QFile::encodeName(program).constData()) != 0)
            QFile::copy(QCoreApplication::applicationFilePath(), program);
        QFile config(run.programDir + QStringLiteral("/KvConfig.ini"));
        config.open(QIODevice::WriteOnly);
        // Both %1 places take the same address. The extra configuration is appended last and after
        // a blank line, so it can open a group of its own, such as [Log].
        config.write(QStringLiteral("[Domain]\nurl=http://%1\ntest=true\n\n[Mqtt]\nurl=%1\n\n"
                                    "[Login]\nreachabilityHost=localhost\n\n[LoginType]\ntype=2\n\n")
                         .arg(m_address).toUtf8() + extraConfig);
        config.close();
        run.loginIni = dir.filePath(QStringLiteral("login.ini"));
        QFile ini(run.loginIni);
        ini.open(QIODevice::WriteOnly);
        // A recognisable entry, so that a later look at the file tells a reset (blank) from a file
        // left alone ("someone 1").
        ini.write("someone 1");
        ini.close();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Every folder the child could take settings, data or its runtime socket from is
        // redirected, so rows do not see each other's state or that of the user running the test.
        for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = dir.filePath(QStringLiteral("home/") + QLatin1String(var));
            QDir().mkpath(path);
            // The runtime folder is expected to be accessible to its owner only, mode 0700; the
            // same mode is simply used for all five.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QLatin1String(var), path);
        }
        child.setProcessEnvironment(env);
        // Only stderr is passed through to the test's own output. Stdout has to stay readable here
        // because it carries the facts to check.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // main looks for --scenario as the first argument and the name as the second, so the
        // program's own arguments have to come after them.
        const QStringList childArgs = QStringList{QStringLiteral("--scenario"), scenario} + args;
        if (netns.isEmpty())
            child.start(program, childArgs);
        else
            child.start(QStringLiteral("ip"), QStringList{"netns", "exec", netns, program} + childArgs);
        // Only complete lines are taken; a partial one stays in the buffer until the rest has
        // arrived.
        QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
            while (child.canReadLine())
                run.lines << QString::fromUtf8(child.readLine()).trimmed();
        });
        // The wait must let events run, as the gateway answering the child lives in this process;
        // a blocking waitForFinished would leave its requests unanswered. A child still running
        // after 100 seconds is killed, and the lines it printed until then are kept for the
        // failure message.
        TestSupport::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 100000);
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
        // Picks up complete lines that were still buffered when the process ended.
        while (child.canReadLine())
            run.lines << QString::fromUtf8(child.readLine()).trimmed();
        run.exitCode = child.exitCode();
        return run;
    }

    // Compares whole lines, so "classes listed 1" is not satisfied by "classes listed 12".
    static bool has(const Run &run, const QString &line) { return run.lines.contains(line); }
    // Picks the "end" lines in order and cuts each to its first three words, so whatever follows
    // "end 1005 settle=1" on the line does not take part in the comparison.
    static QStringList ends(const Run &run)
    {
        QStringList out;
        for (const QString &l : run.lines)
            if (l.startsWith(QLatin1String("end ")))
                out << l.section(QLatin1Char(' '), 0, 2);
        return out;
    }

private slots:
    void initTestCase()
    {
        // The order matters: the address comes first, and the broker must be running before the
        // other machine can connect and subscribe.
        m_address = TestSupport::uniqueLoopbackAddress();
        QVERIFY(m_gateway.listen(m_address, 8081));
        addGateway();
        QVERIFY(m_broker.start(m_address));
        QVERIFY(m_otherMachine.connect(m_address));
        // The wildcard covers every topic below the mutex prefix, so an announcement for a
        // different account would arrive too; the check in scenario() names the exact one.
        QVERIFY(m_otherMachine.subscribe(QStringLiteral("/kvuserlogin/mutex/#"), 2));
    }

    void init()
    {
        // Without this, requests and announcements of an earlier row would count for the next one,
        // and a missing login could pass unnoticed.
        m_gateway.clearLog();
        m_otherMachine.clearMessages();
    }

    void scenario_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("lines");  // each must be printed
        QTest::addColumn<QStringList>("endings"); // every end of a pass, in order

        // In the endings, 1005 marks a pass that ends in a restart and 0 one that quits. The lines
        // column may leave out printed lines; the endings column must be complete.
        QTest::newRow("closing the login window quits")
            << "close" << QStringList()
            << QStringList{"login window shown", "log 退出登录", "log 正常退出客户端"}
            << QStringList{"end 0 settle=1"};
        // Logging out of the class list restarts the program.
        QTest::newRow("password login: guard, class list, log out")
            << "password" << QStringList()
            << QStringList{"login window shown", "log 登录成功-在线", "class list shown", "classes listed 1"}
            << QStringList{"end 1005 settle=1"};
        QTest::newRow("two arguments log in without the window")
            << "auto" << QStringList{kPhone, kPassword}
            << QStringList{"log 登录成功-在线", "class list shown", "classes listed 1"}
            << QStringList{"end 1005 settle=1"};
        // Two arguments, as in the automatic login, but the gateway refuses "wrong99" with code
        // 500. The login window must then appear, which is why this row plays the "close"
        // scenario.
        QTest::newRow("a wrong password shows the window")
            << "close" << QStringList{kPhone, QStringLiteral("wrong99")}
            << QStringList{"login window shown", "log 退出登录"}
            << QStringList{"end 0 settle=1"};
        // The only row with two endings: the first pass restarts with settle=0, and the pass after
        // it quits normally.
        QTest::newRow("the account conflict asks, then restarts at once")
            << "conflict" << QStringList()
            << QStringList{"asked 您的账号已在其他地方登录，请重新登录"}
            << QStringList{"end 1005 settle=0", "end 0 settle=1"};
        QTest::newRow("a missing style sheet is logged")
            << "no-style" << QStringList()
            << QStringList{"log init stylesheet error!"}
            << QStringList{"end 0 settle=1"};
    }

    void scenario()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, args);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, endings);
        QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/statusloop-XXXXXX"));
        const Run run = runChild(scenario, args, QByteArray(), dir);
        // The child's whole output goes into the failure message, since the missing line alone
        // does not show how far the child came.
        for (const QString &line : lines)
            QVERIFY2(has(run, line), qPrintable(line + QStringLiteral("\n--- child:\n") + run.lines.join('\n')));
        // The full list is compared, so an extra pass fails the row just as a missing one does.
        QCOMPARE(ends(run), endings);
        QCOMPARE(run.exitCode, 0);

        // True for the wrong-password row as well, so the checks below look at the scenario name
        // too.
        const bool autoLogin = args.size() == 2;
        if (scenario == QLatin1String("auto"))
            QVERIFY(!has(run, QStringLiteral("login window shown")));
        if (scenario == QLatin1String("password") || scenario == QLatin1String("auto")) {
            // Requests are reduced to the last part of their path: ".../query/userById" becomes
            // "userById", and both the device type check and the login itself become "login".
            QStringList paths;
            for (const FakeHttpServer::Request &r : m_gateway.requests())
                paths << r.path.section(QLatin1Char('/'), -1);
            // A login typed into the window asks isUse and the device type check first, hence two
            // "login" entries. With arguments only one "login" precedes userById.
            const QStringList chain = autoLogin ? QStringList{"login", "userById"}
                                                : QStringList{"isUse", "login", "login", "userById"};
            // Only the beginning of the list is compared, so requests made later in the session do
            // not matter.
            QCOMPARE(paths.mid(0, chain.size()), chain);
            // then the class list window asks for the classes
            QCOMPARE(paths.value(chain.size()), QStringLiteral("queryAllByLimit"));
            // The log was cleared before the row, so the announcement has to come from this child.
            // The topic ends in the account's phone number.
            QVERIFY(m_otherMachine.waitForTopic(QStringLiteral("/kvuserlogin/mutex/Pelorin/") + kPhone, 10000));
            // The password of the command line never reaches the log.
            QVERIFY(!run.lines.join('\n').contains(kPassword));
        }
        {
            // Reset at a start without arguments, or by the log-out; a start
            // with arguments that logs nobody in leaves it.
            QFile ini(run.loginIni);
            QVERIFY(ini.open(QIODevice::ReadOnly));
            // True only for the wrong-password row: two arguments, but scenario "close". The
            // "auto" row also has two arguments, yet its log-out resets the file.
            const bool kept = autoLogin && scenario != QLatin1String("auto");
            // A reset file holds a single blank, which trimming turns into the empty text expected
            // here.
            QCOMPARE(ini.readAll().trimmed(), kept ? QByteArray("someone 1") : QByteArray());
        }
    }

    // Offline mode against the simulator's local classroom server in the
    // discovery tests' layout: the lesson begins at once with the toolbar.
    void offlineLesson_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("ending");
        QTest::newRow("class out restarts") << "offline-classout" << "log 离线下课啦" << "end 1005 settle=1";
        QTest::newRow("exit quits") << "offline-exit" << "log 正常退出客户端" << "end 0 settle=1";
    }
    void offlineLesson()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, log);
        QFETCH(QString, ending);
        // Two namespaces joined by a virtual cable stand for two machines on one network. The
        // rig's gateway and broker listen on this process's loopback, which neither of them can
        // reach, so the lesson has to work without them.
        TestNetNamespace client(QStringLiteral("slc"));
        TestNetNamespace server(QStringLiteral("sls"));
        QString why;
        if (!client.create(&why) || !server.create(&why)) {
            SKIP_UNLESS_CI(qPrintable(QStringLiteral("no network namespaces here: ") + why));
        }
        // Creates both ends of the cable in the client's namespace and moves the peer, slsv, into
        // the server's at once, where it then gets its own address.
        QVERIFY2(client.ip({"link", "add", "slcv", "type", "veth", "peer", "name", "slsv", "netns", server.name()}, &why),
                 qPrintable(why));
        QVERIFY2(client.ip({"addr", "add", "10.232.0.1/24", "brd", "+", "dev", "slcv"}, &why), qPrintable(why));
        QVERIFY2(server.ip({"addr", "add", "10.232.0.2/24", "brd", "+", "dev", "slsv"}, &why), qPrintable(why));
        QVERIFY(client.ip({"link", "set", "slcv", "up"}) && server.ip({"link", "set", "slsv", "up"}));

        QProcess classroom;
        classroom.setProcessChannelMode(QProcess::MergedChannels);
        classroom.start(QStringLiteral("ip"), {"netns", "exec", server.name(), QStringLiteral(PELORIN_SIM), "classroom",
                                               "--address", "10.232.0.2", "--tablets", "5"});
        // Declared outside the handler because it is read three times: for the ready line, in
        // failure messages and for what the tablets saw.
        QByteArray simLog;
        QObject::connect(&classroom, &QProcess::readyRead, [&] { simLog += classroom.readAll(); });
        // The program is started only once the classroom server reports itself ready, so the child
        // never looks for a server that is still starting.
        QVERIFY2(TestSupport::waitUntil([&] { return simLog.contains("ready classroom"); }, 30000), simLog.constData());

        QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/statusloop-XXXXXX"));
        const Run run = runChild(scenario, {}, QByteArray(), dir, client.name());
        // The simulator is stopped only after the child has ended, and its remaining output is
        // read after that; the lesson-end lines may be among the last it writes.
        classroom.terminate();
        classroom.waitForFinished(10000);
        simLog += classroom.readAll();
        const QString all = run.lines.join('\n') + QStringLiteral("\n--- sim:\n") + QString::fromUtf8(simLog);
        QVERIFY2(has(run, QStringLiteral("log 登录成功-离线")), qPrintable(all));
        QVERIFY2(has(run, QStringLiteral("toolbar shown")), qPrintable(all));
        QVERIFY2(has(run, QStringLiteral("a tablet joined")), qPrintable(all));
        QVERIFY2(has(run, QStringLiteral("log 开始上课")), qPrintable(all));
        QVERIFY2(has(run, log), qPrintable(all));
        // Exactly one pass: a lesson that ended twice or restarted into another counted pass would
        // fail here.
        QCOMPARE(ends(run), QStringList{ending});
        // The simulator's tablets saw the lesson begin and end.
        QVERIFY2(simLog.contains("seen lesson-created") && simLog.contains("seen lesson-start")
                     && simLog.contains("seen lesson-end"), simLog.constData());
    }

    // A first start with fresh screen settings asks for a second pass; the
    // second does not reset login.ini again. [Log] missing is written back
    // as false; true installs a time-stamped log file with the last lines.
    void passesAndLog_data()
    {
        QTest::addColumn<QByteArray>("logGroup");
        QTest::addColumn<bool>("logFile");
        QTest::newRow("[Log] missing") << QByteArray() << false;
        QTest::newRow("[Log] enable=true") << QByteArray("[Log]\nenable=true\n") << true;
    }
    void passesAndLog()
    {
        QFETCH(QByteArray, logGroup);
        QFETCH(bool, logFile);
        QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/statusloop-XXXXXX"));
        const Run run = runChild(QStringLiteral("close"), {}, logGroup, dir);
        // One line covers three facts: the loop returned 0, login.ini was reset once, and two
        // passes ran.
        QVERIFY2(has(run, QStringLiteral("returned 0 resets=1 passes=2")), qPrintable(run.lines.join('\n')));
        // Opened only after the child has ended, so it reads the file as the program left it.
        QSettings config(run.programDir + QStringLiteral("/KvConfig.ini"), QSettings::IniFormat);
        QCOMPARE(config.value(QStringLiteral("Log/enable")).toBool(), logFile);
        // A missing logs folder gives an empty list, which counts as no log file.
        const QStringList logs = QDir(run.programDir + QStringLiteral("/logs")).entryList({QStringLiteral("*.log")});
        QCOMPARE(logs.size(), logFile ? 1 : 0);
        if (logFile) {
            // Anchored at both ends: a four-digit year and five two-digit fields joined by
            // hyphens, and nothing else around them.
            QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.log$"))
                        .match(logs.first()).hasMatch());
            QFile log(run.programDir + QStringLiteral("/logs/") + logs.first());
            QVERIFY(log.open(QIODevice::ReadOnly));
            // This is logged as the program quits, so finding it shows that the file was still
            // being written at the very end.
            QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("正常退出客户端")));
        }
    }

    // The silent update of a login, end to end: the update server and the
    // real update service in a network namespace of the test's own, the
    // program's login phase there too.
    void silentUpdateReachesTheService()
    {
        TestNetNamespace ns(QStringLiteral("slu"));
        QString why;
        if (!ns.create(&why))
            SKIP_UNLESS_CI(qPrintable(QStringLiteral("no network namespaces here: ") + why));
        QVERIFY2(ns.ip({"link", "set", "lo", "up"}, &why), qPrintable(why));
        // Has to come before the update server listens and before any process starts: sockets
        // belong to the namespace they are created in, and child processes inherit it. That is why
        // runChild gets no namespace name further down.
        QVERIFY(ns.enter());
        // A failed QVERIFY returns from the method at once, so leaving is tied to a destructor.
        // Being declared after ns, it runs before ns is destroyed, and the servers and processes
        // declared below it are gone by then.
        struct Leave {
            ~Leave() { TestNetNamespace::leave(); }
        } leave;

        // [Domain] url names no port: the check goes to port 80.
        const QByteArray installer(4096, 'i');
        // The checksum is computed from the very bytes served, so the update information and the
        // download agree.
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Md5).toHex());
        FakeHttpServer update;
        // The namespace has its own ports, so port 80 here does not collide with a web server on
        // the machine.
        QVERIFY(update.listen(m_address, 80));
        const QJsonObject info{{"url", update.url("/setup.exe")}, {"app_size", installer.size()},
                               {"app_version_name", "1.0.10"}, {"app_upgrage_desc", "notes"}, {"md5", md5}};
        update.route("GET", "/classroom/v1/update/getpcupdate",
                     answer(200, QJsonObject{{"has_update", true}, {"update_info", info}}));
        update.route("GET", "/setup.exe", FakeHttpServer::Reply::text(installer, "application/octet-stream"));

        QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/statusloop-XXXXXX"));
        // The service folder lies in the same temporary folder that runChild receives later, so it
        // ends up beside the "program" folder and login.ini.
        const QString serviceDir = dir.filePath(QStringLiteral("KvUpdateService_1.0.2.0"));
        QVERIFY(QDir().mkpath(serviceDir));
        const QString service = serviceDir + QStringLiteral("/KvUpdateService");
        QVERIFY(QFile::copy(QStringLiteral(KVUPDATESERVICE_BIN), service));
        {
            QSettings config(serviceDir + QStringLiteral("/Config.ini"), QSettings::IniFormat);
            config.setValue(QStringLiteral("Default/host"), QStringLiteral("http://") + m_address);
            // The application id ships with the installation; without one there is no self-check.
            config.setValue(QStringLiteral("Default/appid"), QStringLiteral("6f1c1c8e-3d0a-4a57-9a53-5d0c1f0b2a11"));
        }
        QProcess daemon;
        QByteArray daemonLog;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Turns on debug messages, as the test follows the service through its log.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        daemon.setProcessEnvironment(env);
        QObject::connect(&daemon, &QProcess::readyReadStandardError, [&] { daemonLog += daemon.readAllStandardError(); });
        daemon.start(service, {QStringLiteral("-e")});
        QVERIFY(daemon.waitForStarted());
        // Ends the service on every early return. Declared after daemon, it runs while the process
        // object still exists; after the normal ending below there is nothing left to kill.
        struct End {
            QProcess &p;
            ~End() { p.kill(); p.waitForFinished(); }
        } end{daemon};
        // Its self-check comes once it listens.
        QVERIFY2(TestSupport::waitUntil(
                     [&] { return !update.requestsTo("/classroom/v1/appmanager/getupdate").isEmpty(); }, 15000),
                 daemonLog.constData());

        // The service is already listening at this point, so the child's login phase can hand the
        // update over to it.
        const Run run = runChild(QStringLiteral("close"), {}, QByteArray(), dir);
        QVERIFY2(has(run, QStringLiteral("log 退出登录")), qPrintable(run.lines.join('\n')));
        QCOMPARE(update.requestsTo("/classroom/v1/update/getpcupdate").size(), 1);

        // The file name comes from app_version_name, "1.0.10", and not from the download path,
        // which is /setup.exe.
        const QString exe = dir.filePath(QStringLiteral("DownloadCache/Silent_Pelorin_1.0.10.exe"));
        // The service downloads in its own process and may finish after the child has ended, hence
        // the wait.
        QVERIFY2(TestSupport::waitUntil([&] { return QFile::exists(exe); }, 20000), daemonLog.constData());
        QFile file(exe);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), installer);
        // The installer is fetched once; a second download would show here.
        QCOMPARE(update.requestsTo("/setup.exe").size(), 1);
        // No session here: the installer waits for one.
        QVERIFY2(TestSupport::waitUntil([&] { return daemonLog.contains("GetCurrentUserToken error."); }, 15000),
                 daemonLog.constData());
        // Asks the service to end with SIGTERM; it has to finish by itself with code 0 before the
        // End guard would kill it.
        daemon.terminate();
        QVERIFY(daemon.waitForFinished(15000));
        QCOMPARE(daemon.exitCode(), 0);
    }
};

// The same executable is both the test and the program under test; the first argument decides
// which role this process plays.
int main(int argc, char **argv)
{
    // Checked before any application object exists, because a process can have only one and the
    // child builds its own. At least three arguments are needed so that the scenario name is
    // there.
    if (argc >= 3 && QByteArray(argv[1]) == "--scenario")
        return ShellChild::run(argc, argv);
    // The parent shows no windows, so a QCoreApplication is enough to run its servers and
    // processes.
    QCoreApplication app(argc, argv);
    TestStatusLoop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statusloop.moc"
