// Crashes of a real program: each leaves one dump named by a UUID that reads
// back as a minidump of every thread of the process, the log line and the
// program's callback marker, and the process still dies by its signal. A
// debugger opens every dump and names the crashing function and the frames
// of the other threads. The dump folder itself is checked in this process.
#include "ChildSandbox.h"
#include "MinidumpReader.h"
#include "QBreakpadHandler.h"
#include "SkipUnlessCi.h"

#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

class TestCrashHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void crashes_data();
    void crashes();
    void twentyThreads();
    void withoutTracing_data();
    void withoutTracing();
    void callbackNeedsItsThread();
    void failedDumpStillDiesBySignal();
    void unusableDumpPath();
    void relativeDumpPath();

private:
    struct Crash
    {
        ChildSandbox::Result result;
        QStringList dumps;
        QByteArray log;
        QByteArray marker;
        quint32 crashingTid = 0;
        QSet<quint32> threads; // every thread just before the crash
        QList<quint32> parked;
    };
    static Crash crash(const ChildSandbox &box, const QString &kind, const QString &place,
                       const QMap<QString, QString> &extraEnv = {});
    static QString runLldb(const QString &dump);

    QString m_lldb;
    bool m_mayTrace = false;
};

static const QRegularExpression kDumpName(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.dmp$"));

// Whether a child may trace its parent here, as the crash handler's helper
// does (Yama's scope, a container's seccomp rules or a tracer already there
// can forbid it).
static bool childMayTraceParent()
{
    int go[2];
    if (pipe(go) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        char c;
        if (read(go[0], &c, 1) != 1)
            _exit(2);
        // Ending the child detaches it again.
        _exit(ptrace(PTRACE_SEIZE, getppid(), nullptr, nullptr) == 0 ? 0 : 1);
    }
    close(go[0]);
    if (child < 0) {
        close(go[1]);
        return false;
    }
    prctl(PR_SET_PTRACER, child, 0, 0, 0);
    const bool written = write(go[1], "g", 1) == 1;
    close(go[1]);
    int status = 0;
    waitpid(child, &status, 0);
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void TestCrashHandler::initTestCase()
{
    m_lldb = QStandardPaths::findExecutable(QStringLiteral("lldb-14"));
    m_mayTrace = childMayTraceParent();
}

TestCrashHandler::Crash TestCrashHandler::crash(const ChildSandbox &box, const QString &kind,
                                                const QString &place,
                                                const QMap<QString, QString> &extraEnv)
{
    QMap<QString, QString> env = extraEnv;
    env.insert(QStringLiteral("KVLOG_MARKER"), box.homeDir() + QStringLiteral("/marker"));
    // Under AddressSanitizer: its runtime gives the threads it starts an
    // alternate signal stack of its own, which would hide whether the log
    // library gives every thread one; without it, only the library's stacks
    // let a thread whose stack ran out reach the handler.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("use_sigaltstack=0"));
    Crash c;
    c.result = box.run({QStringLiteral("crash"), kind, place}, env);
    const QString crashes = box.appDir() + QStringLiteral("/logs/crashes");
    c.dumps = QDir(crashes).entryList(QDir::Files);
    for (QString &d : c.dumps)
        d = crashes + QLatin1Char('/') + d;
    c.log = ChildSandbox::onlyLog(box.appDir() + QStringLiteral("/logs"));
    c.marker = ChildSandbox::readAll(box.homeDir() + QStringLiteral("/marker"));
    for (const QByteArray &line : c.result.out.split('\n')) {
        QList<QByteArray> words = line.split(' ');
        const QByteArray key = words.takeFirst();
        if (key == "crashing" && !words.isEmpty())
            c.crashingTid = words.first().toUInt();
        for (const QByteArray &w : words) {
            if (key == "threads")
                c.threads.insert(w.toUInt());
            else if (key == "parked")
                c.parked.append(w.toUInt());
        }
    }
    return c;
}

QString TestCrashHandler::runLldb(const QString &dump)
{
    const QString lldb = QStandardPaths::findExecutable(QStringLiteral("lldb-14"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(lldb, {QStringLiteral("--batch"), QStringLiteral("--no-lldbinit"), QStringLiteral("-c"),
                         dump, QStringLiteral("-o"), QStringLiteral("thread list"), QStringLiteral("-o"),
                         QStringLiteral("bt all")});
    if (!process.waitForFinished(180000))
        process.kill();
    return QString::fromUtf8(process.readAll());
}

// The frames of one thread in "bt all": from its heading to the next one.
static QString framesOf(const QString &btAll, int index)
{
    const QRegularExpression heading(QStringLiteral("^[ *] thread #%1(,|\\n|$)").arg(index),
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = heading.match(btAll);
    if (!m.hasMatch())
        return QString();
    const int end = btAll.indexOf(QRegularExpression(QStringLiteral("\\n[ *] thread #")), m.capturedEnd());
    return btAll.mid(m.capturedStart(), end < 0 ? -1 : end - m.capturedStart());
}

void TestCrashHandler::crashes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("function"); // the program's frame the debugger must name
    QTest::addColumn<bool>("faultInProgram"); // the faulting instruction is the program's own

    const struct {
        const char *kind;
        int signal;
        const char *function;
        bool faultInProgram;
    } kinds[] = {
        {"null", SIGSEGV, "writeThroughNull", true},
        {"abort", SIGABRT, "callAbort", false},
        {"overflow", SIGSEGV, "overflowStack", true},
    };
    for (const auto &k : kinds)
        for (const char *place : {"main", "std-thread", "qthread"})
            QTest::addRow("%s on %s", k.kind, place)
                << k.kind << place << k.signal << k.function << k.faultInProgram;
    QTest::newRow("pure virtual call") << "pure-virtual" << "main" << int(SIGABRT) << "Base::callHook" << false;
    QTest::newRow("integer division by zero") << "fpe" << "std-thread" << int(SIGFPE) << "divide" << true;
}

void TestCrashHandler::crashes()
{
    QFETCH(QString, kind);
    QFETCH(QString, place);
    QFETCH(int, signal);
    QFETCH(QString, function);
    QFETCH(bool, faultInProgram);

    ChildSandbox box;
    QVERIFY(box.isValid());
    const Crash c = crash(box, kind, place);

    QVERIFY(c.result.finished);
    QVERIFY2(c.result.crashed, c.result.err.constData());
    QCOMPARE(c.result.code, signal);
    QVERIFY2(c.crashingTid != 0 && c.threads.contains(c.crashingTid), c.result.out.constData());

    QCOMPARE(c.dumps.size(), 1);
    const QString dump = c.dumps.first();
    QVERIFY2(kDumpName.match(QFileInfo(dump).fileName()).hasMatch(), qPrintable(dump));
    QVERIFY2(c.log.contains("Succeed to write minidump, dump path: " + dump.toUtf8()), c.log.constData());
    QCOMPARE(QString::fromUtf8(c.marker), dump);

    const MinidumpReader reader(ChildSandbox::readAll(dump));
    QVERIFY(reader.isValid());
    QCOMPARE(reader.processorArchitecture(), quint16(9));
    QCOMPARE(reader.platformId(), quint32(0x8201));
    QCOMPARE(reader.exceptionCode(), quint32(signal));
    QCOMPARE(reader.exceptionThreadId(), c.crashingTid);
    QVERIFY(reader.hasStream(0x47670009)); // the memory map
    if (kind == QLatin1String("null"))
        QCOMPARE(reader.exceptionAddress(), quint64(0));

    const QList<MinidumpReader::Module> modules = reader.modules();
    const MinidumpReader::Module *program = nullptr;
    const MinidumpReader::Module *library = nullptr;
    for (const auto &m : modules) {
        if (m.name == box.program())
            program = &m;
        if (QFileInfo(m.name).fileName().startsWith(QLatin1String("libKvLog.so")))
            library = &m;
    }
    QVERIFY2(program && library, "the program and the log library are in the module list");
    QVERIFY(!program->buildId.isEmpty());
    QVERIFY(!library->buildId.isEmpty());

    // Every thread with registers and the stack its stack pointer is in (or
    // right above it, after an overflow).
    QSet<quint32> dumped;
    for (const MinidumpReader::Thread &thread : reader.threads()) {
        dumped.insert(thread.id);
        QCOMPARE(thread.contextSize, quint32(1232));
        QVERIFY(thread.stackSize > 0);
        QVERIFY(reader.stack(thread).count('\0') < int(thread.stackSize)); // read, not left blank
        QVERIFY(reader.memoryListCovers(thread.stackStart, thread.stackSize));
        QVERIFY(thread.rsp + 64 * 1024 >= thread.stackStart);
        QVERIFY(thread.rsp < thread.stackStart + thread.stackSize);
        if (thread.id == c.crashingTid && faultInProgram)
            QVERIFY(thread.rip >= program->base && thread.rip < program->base + program->size);
    }
    QVERIFY(dumped.contains(c.crashingTid));
    if (!m_mayTrace)
        SKIP_UNLESS_CI("a child may not trace its parent here: only the crashing thread is dumped");
    QCOMPARE(dumped, c.threads);

    if (m_lldb.isEmpty())
        SKIP_UNLESS_CI("lldb-14 is not installed");
    const QString out = runLldb(dump);
    QMap<quint32, int> indexOfTid;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("thread #(\\d+): tid = (\\d+)")).globalMatch(out);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        indexOfTid.insert(m.captured(2).toUInt(), m.captured(1).toInt());
    }
    QCOMPARE(QSet<quint32>(indexOfTid.keyBegin(), indexOfTid.keyEnd()), c.threads);
    const QString signalName = signal == SIGSEGV ? "SIGSEGV" : signal == SIGABRT ? "SIGABRT" : "SIGFPE";
    QVERIFY2(QRegularExpression(QStringLiteral("\\* thread #%1: tid = %2, .*stop reason = signal %3")
                                    .arg(indexOfTid.value(c.crashingTid))
                                    .arg(c.crashingTid)
                                    .arg(signalName))
                 .match(out)
                 .hasMatch(),
             qPrintable(out));

    // The crashing function, symbolised with its source line, on the crashing thread.
    const QString crashed = framesOf(out, indexOfTid.value(c.crashingTid));
    QVERIFY2(QRegularExpression(QStringLiteral("kvlog_child`[^\\n]*%1[^\\n]* at kvlog_child\\.cpp:\\d+")
                                    .arg(QRegularExpression::escape(function)))
                 .match(crashed)
                 .hasMatch(),
             qPrintable(out));
    // The other threads unwind too, through our code in the program and the library.
    QVERIFY(c.parked.size() >= 2);
    for (quint32 tid : c.parked)
        QVERIFY2(framesOf(out, indexOfTid.value(tid)).contains(QLatin1String("parkedWorker")), qPrintable(out));
    // (The library's source lines show only in builds with debug information.)
    QVERIFY2(QRegularExpression(QStringLiteral("libKvLog\\.so[.0-9]*`LogFileObject::run\\("))
                 .match(out)
                 .hasMatch(),
             qPrintable(out));
}

void TestCrashHandler::twentyThreads()
{
    if (!m_mayTrace)
        SKIP_UNLESS_CI("a child may not trace its parent here: only the crashing thread is dumped");
    ChildSandbox box;
    QVERIFY(box.isValid());
    const Crash c = crash(box, QStringLiteral("null"), QStringLiteral("main"),
                          {{QStringLiteral("KVLOG_THREADS"), QStringLiteral("20")}});
    QVERIFY(c.result.crashed);
    QCOMPARE(c.threads.size(), 20);
    QCOMPARE(c.dumps.size(), 1);
    const MinidumpReader reader(ChildSandbox::readAll(c.dumps.first()));
    QVERIFY(reader.isValid());
    QSet<quint32> dumped;
    for (const MinidumpReader::Thread &thread : reader.threads()) {
        dumped.insert(thread.id);
        QVERIFY(thread.stackSize > 0);
        QVERIFY(thread.rsp >= thread.stackStart && thread.rsp < thread.stackStart + thread.stackSize);
    }
    QCOMPARE(reader.threads().size(), 20);
    QCOMPARE(dumped, c.threads);
}

void TestCrashHandler::withoutTracing_data()
{
    QTest::addColumn<QString>("deny");
    // The helper runs but may neither trace nor read memory the usual way.
    QTest::newRow("ptrace denied") << "ptrace";
    // No helper process at all: the crashed process writes the dump itself.
    QTest::newRow("no helper process") << "clone";
}

// Where nothing may trace the crashed process the dump still holds the
// crashing thread, with its real stack.
void TestCrashHandler::withoutTracing()
{
    QFETCH(QString, deny);
    ChildSandbox box;
    QVERIFY(box.isValid());
    const Crash c = crash(box, QStringLiteral("null"), QStringLiteral("std-thread"),
                          {{QStringLiteral("KVLOG_DENY"), deny}});
    QVERIFY2(c.result.crashed, c.result.err.constData());
    QCOMPARE(c.result.code, int(SIGSEGV));
    QCOMPARE(c.dumps.size(), 1);
    QCOMPARE(QString::fromUtf8(c.marker), c.dumps.first());
    const MinidumpReader reader(ChildSandbox::readAll(c.dumps.first()));
    QVERIFY(reader.isValid());
    QCOMPARE(reader.exceptionThreadId(), c.crashingTid);
    const QList<MinidumpReader::Thread> threads = reader.threads();
    QCOMPARE(threads.size(), 1);
    QCOMPARE(threads.first().id, c.crashingTid);
    QVERIFY(threads.first().stackSize > 0);
    QVERIFY(reader.stack(threads.first()).count('\0') < int(threads.first().stackSize));
    bool programWithBuildId = false;
    for (const auto &m : reader.modules())
        programWithBuildId = programWithBuildId || (m.name == box.program() && !m.buildId.isEmpty());
    QVERIFY(programWithBuildId);

    if (m_lldb.isEmpty())
        SKIP_UNLESS_CI("lldb-14 is not installed");
    const QString out = runLldb(c.dumps.first());
    QVERIFY2(QRegularExpression(QStringLiteral("frame #0: 0x[0-9a-f]+ kvlog_child`[^\\n]*writeThroughNull[^\\n]* at kvlog_child\\.cpp:\\d+"))
                 .match(out)
                 .hasMatch(),
             qPrintable(out));
}

// The program's callback takes locks and allocates: with no thread of its own
// to run on it is left out, never run inside the signal handler.
void TestCrashHandler::callbackNeedsItsThread()
{
    ChildSandbox box;
    QVERIFY(box.isValid());
    const Crash c = crash(box, QStringLiteral("null"), QStringLiteral("main"),
                          {{QStringLiteral("KVLOG_DENY"), QStringLiteral("threads")}});
    QVERIFY2(c.result.crashed, c.result.err.constData());
    QCOMPARE(c.result.code, int(SIGSEGV));
    QCOMPARE(c.dumps.size(), 1);
    QVERIFY(c.marker.isEmpty());
    QVERIFY2(c.result.err.contains("no callback thread, the dump callback is not run"), c.result.err.constData());
    const MinidumpReader reader(ChildSandbox::readAll(c.dumps.first()));
    QVERIFY(reader.isValid());
    QCOMPARE(reader.exceptionThreadId(), c.crashingTid);
}

void TestCrashHandler::failedDumpStillDiesBySignal()
{
    ChildSandbox box;
    const Crash c = crash(box, QStringLiteral("abort"), QStringLiteral("main"),
                          {{QStringLiteral("KVLOG_REMOVE_CRASHES"), QStringLiteral("1")}});
    QVERIFY(c.result.finished);
    // Never a clean exit when the dump could not be written.
    QVERIFY(c.result.crashed);
    QCOMPARE(c.result.code, int(SIGABRT));
    QVERIFY(c.dumps.isEmpty());
    QVERIFY2(c.log.contains("Failed to write minidump, dump path: "), c.log.constData());
    QVERIFY(c.marker.isEmpty()); // the program is told only of written dumps
}

void TestCrashHandler::unusableDumpPath()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir.filePath(QStringLiteral("file/crashes"));
    QTest::ignoreMessage(QtDebugMsg,
                         qPrintable(QStringLiteral("Failed to set dump path which not exists: ") + path));
    QBreakpadHandler::instance()->setDumpPath(path, nullptr, nullptr);
    QVERIFY(!QBreakpadHandler::instance()->isInstalled());
}

void TestCrashHandler::relativeDumpPath()
{
    // Resolved against the program's folder, not the working folder.
    QTemporaryDir cwd;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    const QString relative = QStringLiteral("logs/crashes-%1").arg(QCoreApplication::applicationPid());
    QBreakpadHandler::instance()->setDumpPath(relative, nullptr, nullptr);
    QDir::setCurrent(previous);

    const QString expected = QCoreApplication::applicationDirPath() + QLatin1Char('/') + relative;
    QCOMPARE(QBreakpadHandler::instance()->dumpPath(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    QVERIFY(!QFileInfo::exists(cwd.filePath(relative)));
    QVERIFY(QBreakpadHandler::instance()->isInstalled());
    QDir(expected).removeRecursively();
}

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
