// The single-instance application object, seen from several processes: this
// test program starts copies of itself in "child" roles.
#include "QtSingleApplication.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void out(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// hold <id>: become the instance (or say it runs), print messages, end on a
// line of stdin: "exit" ends normally, "hard" with _exit(0).
// probe <id>: say whether another instance runs; send it "hello".
// passes <id>: build, destroy and build the object again in this process.
int child(int argc, char **argv)
{
    const QByteArray role = argv[2];
    const QString id = QString::fromLocal8Bit(argv[3]);
    int n = 1;
    if (role == "passes") {
        for (int pass = 0; pass < 2; ++pass) {
            QtSingleApplication app(id, n, argv);
            out(app.isRunning() ? "running" : "instance");
        }
        return 0;
    }
    QtSingleApplication app(id, n, argv);
    const bool running = app.isRunning();
    out(running ? "running" : "instance");
    if (role == "probe") {
        if (running && app.sendMessage(QStringLiteral("hello"), 5000))
            out("sent");
        return 0;
    }
    QObject::connect(&app, &QtSingleApplication::messageReceived, [](const QString &m) {
        out(("message " + m).toUtf8().constData());
    });
    QSocketNotifier stdinReady(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinReady, &QSocketNotifier::activated, [&app] {
        char buf[16] = {};
        const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf - 1);
        if (got > 0 && QByteArray(buf).startsWith("hard"))
            ::_exit(0);
        app.quit();
    });
    Q_UNUSED(argc);
    return app.exec();
}
} // namespace

class TestSingleApp : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;
    QString m_id;
    int m_counter = 0;

    QProcess *start(const QString &role)
    {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), role, m_id});
        return p;
    }
    static QByteArray firstLine(QProcess *p)
    {
        for (int i = 0; i < 200 && !p->canReadLine(); ++i)
            p->waitForReadyRead(100);
        return p->readLine().trimmed();
    }
    static QByteArray runToEnd(QProcess *p)
    {
        p->waitForFinished(20000);
        return p->readAllStandardOutput();
    }

private slots:
    void init()
    {
        QVERIFY(m_runtime.isValid());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        // The children and this process look in the same private folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        m_id = QStringLiteral("tst-singleapp-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_counter);
    }

    void secondStartSeesTheFirstAndReachesIt()
    {
        QProcess *first = start(QStringLiteral("hold"));
        QCOMPARE(firstLine(first), QByteArray("instance"));
        QProcess *second = start(QStringLiteral("probe"));
        QCOMPARE(runToEnd(second), QByteArray("running\nsent\n"));
        QCOMPARE(firstLine(first), QByteArray("message hello"));
        first->write("exit\n");
        QVERIFY(first->waitForFinished(10000));
        // After a normal end the next start is the instance again.
        QCOMPARE(runToEnd(start(QStringLiteral("probe"))), QByteArray("instance\n"));
    }

    // A holder that died without cleaning up leaves its lock and socket file.
    void lockOfADeadHolderIsFree_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("_exit") << "hard";
        QTest::newRow("kill -9") << "kill";
    }
    void lockOfADeadHolderIsFree()
    {
        QFETCH(QString, how);
        QProcess *first = start(QStringLiteral("hold"));
        QCOMPARE(firstLine(first), QByteArray("instance"));
        if (how == QLatin1String("hard"))
            first->write("hard\n");
        else
            ::kill(pid_t(first->processId()), SIGKILL);
        QVERIFY(first->waitForFinished(10000));
        QVERIFY(QFile::exists(QtSingleApplication::lockPath(m_id)));
        QProcess *next = start(QStringLiteral("hold"));
        QCOMPARE(firstLine(next), QByteArray("instance"));
        // and it listens: a probe reaches it
        QCOMPARE(runToEnd(start(QStringLiteral("probe"))), QByteArray("running\nsent\n"));
        next->write("exit\n");
        QVERIFY(next->waitForFinished(10000));
    }

    // The lock goes with the object, so a second pass in one process is
    // again the only instance.
    void newObjectInTheSameProcessIsTheInstanceAgain()
    {
        QCOMPARE(runToEnd(start(QStringLiteral("passes"))), QByteArray("instance\ninstance\n"));
    }
};

int main(int argc, char **argv)
{
    if (argc >= 4 && QByteArray(argv[1]) == "--child")
        return child(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleapp.moc"
