// One instance per user, with copies of the real program: a running
// instance and a second start, each with private data folders on the
// offscreen platform, for every row of the rules; the question is answered
// in-process.
#include "QtSingleApplication.h"
#include "SingleInstanceRule.h"
#include "StartUpQuestion.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <unistd.h>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
    QProcessEnvironment m_env;

    QString loginIni() const { return m_dir->filePath(QStringLiteral("login.ini")); }
    void writeLoginIni(const QByteArray &entry)
    {
        QFile f(loginIni());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(entry);
    }
    QByteArray readLoginIni() const
    {
        QFile f(loginIni());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QProcess *start(const QStringList &args)
    {
        auto *p = new QProcess(this);
        p->setProcessEnvironment(m_env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(m_program, args);
        return p;
    }
    // Whether some instance listens on the program's socket.
    static bool instanceListens()
    {
        QLocalSocket s;
        s.connectToServer(QtSingleApplication::serverName(QStringLiteral("Pelorin")));
        const bool ok = s.waitForConnected(500);
        s.abort();
        return ok;
    }
    // The instance lives in another process: nothing here wakes the loop
    // when it starts listening, so look again every few milliseconds.
    static bool waitForInstance(int timeoutMs = 60000)
    {
        QTimer tick;
        tick.start(50);
        return TestSupport::waitUntil(instanceListens, timeoutMs);
    }
    // A start without arguments empties login.ini once it is the instance.
    bool waitForReset(int timeoutMs = 60000)
    {
        QTimer tick;
        tick.start(50);
        return TestSupport::waitUntil([this] { return readLoginIni() == " "; }, timeoutMs);
    }
    static void end(QProcess *p)
    {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(10000);
        }
    }

private slots:
    void init()
    {
        // A private copy of the program (same file for both starts, so one
        // can find the other), its own program folder, login.ini and data.
        m_dir = std::make_unique<QTemporaryDir>(QDir::currentPath() + QStringLiteral("/single-XXXXXX"));
        QVERIFY(m_dir->isValid());
        const QString folder = m_dir->filePath(QStringLiteral("program"));
        QDir().mkpath(folder);
        m_program = folder + QStringLiteral("/Pelorin");
        const QString built = QStringLiteral(PELORIN_PROGRAM);
        if (::link(QFile::encodeName(built).constData(), QFile::encodeName(m_program).constData()) != 0)
            QVERIFY(QFile::copy(built, m_program));
        // Nothing answers there: a command-line login fails and shows the window.
        QFile config(folder + QStringLiteral("/KvConfig.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("[Domain]\nurl=http://%1\ntest=true\n[Mqtt]\nurl=%1\n[Login]\nreachabilityHost=localhost\n")
                         .arg(TestSupport::uniqueLoopbackAddress()).toUtf8());
        config.close();

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (::geteuid() == 0)
            m_env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = m_dir->filePath(QStringLiteral("home/") + QLatin1String(var));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            m_env.insert(QLatin1String(var), path);
        }
        qputenv("XDG_RUNTIME_DIR", m_env.value(QStringLiteral("XDG_RUNTIME_DIR")).toLocal8Bit());
    }

    void cleanup()
    {
        for (QProcess *p : findChildren<QProcess *>()) {
            end(p);
            delete p;
        }
        m_dir.reset();
    }

    void rules_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("entry");
        QTest::addColumn<int>("action");
        using R = SingleInstanceRule;
        const QStringList none;
        const QStringList acc{"13800000000", "pw123456"};
        QTest::newRow("alone, no arguments") << false << none << QStringList{"x", "1"} << int(R::NormalStart);
        QTest::newRow("alone, arguments") << false << acc << QStringList{"x", "1"} << int(R::TakeOver);
        QTest::newRow("running, no arguments") << true << none << QStringList() << int(R::Leave);
        QTest::newRow("running, empty entry") << true << acc << QStringList{"", ""} << int(R::TakeOver);
        QTest::newRow("running, other account") << true << acc << QStringList{"13900000000", "0"} << int(R::Ask);
        QTest::newRow("running, same account in a lesson") << true << acc << QStringList{"13800000000", "1"} << int(R::Leave);
        QTest::newRow("running, same account, no flag") << true << acc << QStringList{"13800000000", ""} << int(R::Leave);
        QTest::newRow("running, same account logged in") << true << acc << QStringList{"13800000000", "0"} << int(R::TakeOver);
        QTest::newRow("running, one argument, same account") << true << QStringList{"13800000000"}
                                                             << QStringList{"13800000000", "0"} << int(R::TakeOver);
    }
    void rules()
    {
        QFETCH(bool, running);
        QFETCH(QStringList, args);
        QFETCH(QStringList, entry);
        QFETCH(int, action);
        QCOMPARE(int(SingleInstanceRule::decide(running, args, entry)), action);
    }

    // The question, answered in this process.
    void question_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accept") << "okBtn" << true;
        QTest::newRow("cancel") << "cancelBtn" << false;
    }
    void question()
    {
        QFETCH(QString, button);
        QFETCH(bool, accepted);
        QString shown;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget *dlg = QApplication::activeModalWidget();
            if (!dlg)
                return;
            for (QLabel *l : dlg->findChildren<QLabel *>())
                if (!l->text().isEmpty())
                    shown = l->text();
            if (auto *b = dlg->findChild<QPushButton *>(button))
                QTest::mouseClick(b, Qt::LeftButton);
        });
        answer.start(20);
        QCOMPARE(StartUpQuestion::askNewAccount(), accepted);
        QCOMPARE(shown, QStringLiteral("是否要使用新账号重新登录？"));
    }

    // A second start against a running first one.
    void secondStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("firstEnds");
        const QStringList acc{"13800000000", "pw123456"};
        QTest::newRow("no arguments: returns, login.ini kept") << QStringList() << QByteArray("13800000000 1") << false;
        QTest::newRow("empty entry: takes over") << acc << QByteArray(" ") << true;
        QTest::newRow("same account in a lesson: returns") << acc << QByteArray("13800000000 1") << false;
        QTest::newRow("same account without flag: returns") << acc << QByteArray("13800000000") << false;
        QTest::newRow("same account logged in: takes over") << acc << QByteArray("13800000000 0") << true;
    }
    void secondStart()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, entry);
        QFETCH(bool, firstEnds);
        writeLoginIni("someone 0");
        QProcess *first = start({});
        QVERIFY(waitForInstance());
        QVERIFY(waitForReset());
        writeLoginIni(entry);

        QProcess *second = start(args);
        if (firstEnds) {
            QVERIFY(first->waitForFinished(30000));
            // The second goes on as the instance.
            QVERIFY(waitForInstance(30000));
            // Its start may not have been seen yet by this busy event loop.
            second->waitForStarted(30000);
            QCOMPARE(second->state(), QProcess::Running);
        } else {
            QVERIFY(second->waitForFinished(60000));
            QCOMPARE(second->exitStatus(), QProcess::NormalExit);
            QCOMPARE(second->exitCode(), 0);
            QCOMPARE(first->state(), QProcess::Running);
            // Refused: the running lesson's entry is left as it was.
            QCOMPARE(readLoginIni(), entry);
        }
    }

    // Without another instance: no arguments resets login.ini; arguments
    // leave it and go on (there is nobody to end).
    void firstStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("no arguments") << QStringList() << QByteArray(" ");
        QTest::newRow("arguments") << QStringList{"13800000000", "pw123456"} << QByteArray("someone 1");
    }
    void firstStart()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, after);
        writeLoginIni("someone 1");
        QProcess *p = start(args);
        QVERIFY(waitForInstance());
        if (args.isEmpty())
            QVERIFY(waitForReset());
        QCOMPARE(p->state(), QProcess::Running);
        QCOMPARE(readLoginIni(), after);
    }

    // A first instance killed hard leaves its lock behind; the next start runs.
    void restartAfterKill()
    {
        QProcess *first = start({});
        QVERIFY(waitForInstance());
        ::kill(pid_t(first->processId()), SIGKILL);
        QVERIFY(first->waitForFinished(10000));
        QProcess *next = start({});
        QVERIFY(waitForInstance());
        QCOMPARE(next->state(), QProcess::Running);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
