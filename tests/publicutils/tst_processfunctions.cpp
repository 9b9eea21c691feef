/*
 * Checks finding and ending processes with real ones. Copies of the helper program and a plain
 * system sleep are started through startSleeper(), which records them in m_started so that
 * cleanup() can end them after each test or data row. HelperProcesses makes the code under test
 * look for the helper instead of the test program itself. The last case forks directly, because it
 * needs a child that has exited but is not reaped.
 */
#include "LinuxProcessFunctions.h"

#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PU_HELPER
#error "PU_HELPER: path of the helper program"
#endif

namespace {

// A private copy of the helper: other tests of this build run the helper too.
QString helperCopy()
{
    // Made once and shared by the tests; the folder is removed when the program exits. path is set
    // only after a successful copy, so a failure returns an empty string and the next call tries
    // again.
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty() && dir.isValid()) {
        const QString p = dir.filePath(QStringLiteral("pu_helper"));
        if (QFile::copy(QStringLiteral(PU_HELPER), p))
            path = p;
    }
    return path;
}

// The platform layer, told that the helper program is "this program".
class HelperProcesses : public LinuxProcessFunctions
{
public:
    QString currentExecutable() const override { return helperCopy(); }
};

} // namespace

class TestProcessFunctions : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void listsOwnProcess();
    void othersOfTheSameProgram();
    void terminate_data();
    void terminate();
    void zombieCountsAsEnded();

private:
    QProcess *startSleeper(const QString &program, const QStringList &args);
    QList<QProcess *> m_started;
};

// Returns null if the program does not start or, for the helper, stays silent. The process is
// already in m_started by then, so cleanup() still deletes it.
QProcess *TestProcessFunctions::startSleeper(const QString &program, const QStringList &args)
{
    auto *p = new QProcess(this);
    m_started << p;
    p->start(program, args);
    if (!p->waitForStarted())
        return nullptr;
    // Only the helper prints "ready"; waiting for output from the system's sleep would run into
    // the time-out.
    if (program == helperCopy()) {
        // wait until its signal disposition is set
        if (!p->waitForReadyRead(10000))
            return nullptr;
        p->readAll();
    }
    return p;
}

void TestProcessFunctions::cleanup()
{
    for (QProcess *p : qAsConst(m_started)) {
        if (p->state() != QProcess::NotRunning) {
            // Killed and waited for before the delete, so that no process outlives its test.
            p->kill();
            p->waitForFinished();
        }
        delete p;
    }
    m_started.clear();
}

void TestProcessFunctions::listsOwnProcess()
{
    LinuxProcessFunctions fns;
    const QList<ProcessInfo> all = fns.processes();
    bool found = false;
    for (const ProcessInfo &p : all) {
        if (p.pid == QCoreApplication::applicationPid()) {
            found = true;
            QCOMPARE(p.uid, fns.currentUid());
            QCOMPARE(p.executable, QCoreApplication::applicationFilePath());
            QCOMPARE(p.name, QStringLiteral("tst_processfunc")); // the kernel keeps 15 characters
        }
    }
    QVERIFY(found);
    QCOMPARE(fns.currentExecutable(), QCoreApplication::applicationFilePath());
}

void TestProcessFunctions::othersOfTheSameProgram()
{
    QProcess *a = startSleeper(helperCopy(), {QStringLiteral("sleep")});
    QProcess *b = startSleeper(helperCopy(), {QStringLiteral("sleep")});
    // Has the same argument word as the helpers but another executable, so a match on the command
    // line would wrongly include it.
    QProcess *other = startSleeper(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(a && b && other);

    HelperProcesses fns;
    QList<qint64> others = fns.otherInstances();
    // Both lists are sorted because the order of the processes found is not part of the check.
    std::sort(others.begin(), others.end());
    QList<qint64> expected{a->processId(), b->processId()};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(others, expected);

    // this test program itself has no other instances
    QVERIFY(LinuxProcessFunctions().otherInstances().isEmpty());
}

void TestProcessFunctions::terminate_data()
{
    QTest::addColumn<bool>("ignoreTerm");
    QTest::addColumn<int>("exitStatus");
    QTest::newRow("ends on SIGTERM") << false << int(SIGTERM);
    QTest::newRow("SIGTERM ignored: SIGKILL after the grace time") << true << int(SIGKILL);
}

void TestProcessFunctions::terminate()
{
    QFETCH(bool, ignoreTerm);
    QFETCH(int, exitStatus);

    QStringList args{QStringLiteral("sleep")};
    if (ignoreTerm)
        args << QStringLiteral("ignore-term");
    QProcess *p = startSleeper(helperCopy(), args);
    QVERIFY(p);
    // Connected before the termination, so an end noticed early is still counted; the check below
    // accepts a signal that has already arrived or waits for it.
    QSignalSpy finished(p, SIGNAL(finished(int)));

    HelperProcesses fns;
    QCOMPARE(fns.terminateOtherInstances(200), 1);
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QCOMPARE(p->exitStatus(), QProcess::CrashExit);
    QCOMPARE(p->exitCode(), exitStatus); // QProcess reports the signal number
}

void TestProcessFunctions::zombieCountsAsEnded()
{
    // A child of ours that exited but is not reaped yet must not hold up the wait.
    const pid_t child = fork();
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program.
    if (child == 0)
        _exit(0);
    QVERIFY(child > 0);
    LinuxProcessFunctions fns;
    // Once this holds the child is a zombie: its process id still exists until waitpid() below
    // collects it.
    QTRY_VERIFY(!fns.isAlive(child));
    QCOMPARE(fns.terminate({child}, 5000), 1);
    int status = 0;
    // Succeeds only if nothing before it has reaped the child.
    QCOMPARE(waitpid(child, &status, 0), child);
}

QTEST_GUILESS_MAIN(TestProcessFunctions)
#include "tst_processfunctions.moc"
