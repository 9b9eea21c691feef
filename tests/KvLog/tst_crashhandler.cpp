// Crashes of a real program: each leaves one dump named by a UUID that reads
// back as a minidump of the crashing thread, the log line, the program's
// callback marker, and the process still dies by its signal. A debugger opens
// one of the dumps. The dump folder itself is checked in this process.
#include "ChildSandbox.h"
#include "MinidumpReader.h"
#include "QBreakpadHandler.h"

#include <QtTest>

#include <csignal>
#include "SkipUnlessCi.h"

class TestCrashHandler : public QObject
{
    Q_OBJECT

private slots:
    void crashes_data();
    void crashes();
    void failedDumpStillDiesBySignal();
    void debuggerOpensDump();
    void unusableDumpPath();
    void relativeDumpPath();

private:
    struct Crash
    {
        ChildSandbox::Result result;
        QStringList dumps;
        QByteArray log;
        QByteArray marker;
    };
    static Crash crash(const ChildSandbox &box, const QString &kind,
                       const QMap<QString, QString> &extraEnv = {});
};

static const QRegularExpression kDumpName(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.dmp$"));

TestCrashHandler::Crash TestCrashHandler::crash(const ChildSandbox &box, const QString &kind,
                                                const QMap<QString, QString> &extraEnv)
{
    QMap<QString, QString> env = extraEnv;
    env.insert(QStringLiteral("KVLOG_MARKER"), box.homeDir() + QStringLiteral("/marker"));
    Crash c;
    c.result = box.run({QStringLiteral("crash"), kind}, env);
    const QString crashes = box.appDir() + QStringLiteral("/logs/crashes");
    c.dumps = QDir(crashes).entryList(QDir::Files);
    for (QString &d : c.dumps)
        d = crashes + QLatin1Char('/') + d;
    c.log = ChildSandbox::onlyLog(box.appDir() + QStringLiteral("/logs"));
    c.marker = ChildSandbox::readAll(box.homeDir() + QStringLiteral("/marker"));
    return c;
}

void TestCrashHandler::crashes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("faultInProgram"); // the faulting instruction is the program's own

    QTest::newRow("null dereference in a worker thread") << "null-thread" << int(SIGSEGV) << true;
    QTest::newRow("abort") << "abort" << int(SIGABRT) << false;
    QTest::newRow("pure virtual call") << "pure-virtual" << int(SIGABRT) << false;
    QTest::newRow("stack overflow") << "overflow" << int(SIGSEGV) << true;
    QTest::newRow("integer division by zero") << "fpe" << int(SIGFPE) << true;
}

void TestCrashHandler::crashes()
{
    QFETCH(QString, kind);
    QFETCH(int, signal);
    QFETCH(bool, faultInProgram);

    ChildSandbox box;
    QVERIFY(box.isValid());
    const Crash c = crash(box, kind);

    QVERIFY(c.result.finished);
    QVERIFY2(c.result.crashed, c.result.err.constData());
    QCOMPARE(c.result.code, signal);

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
    QVERIFY(reader.hasStream(0x47670009)); // the memory map

    const QList<MinidumpReader::Thread> threads = reader.threads();
    QCOMPARE(threads.size(), 1);
    const MinidumpReader::Thread &thread = threads.first();
    QCOMPARE(thread.id, reader.exceptionThreadId());
    QCOMPARE(thread.contextSize, quint32(1232));
    QVERIFY(thread.stackSize > 0);
    QVERIFY(reader.memoryListCovers(thread.stackStart, thread.stackSize));
    // The stack holds the stack pointer, or sits right above it after an overflow.
    QVERIFY(thread.rsp + 64 * 1024 >= thread.stackStart);
    QVERIFY(thread.rsp < thread.stackStart + thread.stackSize);

    const QList<MinidumpReader::Module> modules = reader.modules();
    const MinidumpReader::Module *program = nullptr;
    for (const auto &m : modules)
        if (m.name == box.program())
            program = &m;
    QVERIFY2(program, "the program is in the module list");
    QVERIFY(!program->buildId.isEmpty());
    const bool ripInProgram = thread.rip >= program->base && thread.rip < program->base + program->size;
    if (faultInProgram)
        QVERIFY(ripInProgram);
    if (signal == SIGSEGV && kind == QLatin1String("null-thread"))
        QCOMPARE(reader.exceptionAddress(), quint64(0));
}

void TestCrashHandler::failedDumpStillDiesBySignal()
{
    ChildSandbox box;
    const Crash c = crash(box, QStringLiteral("abort"), {{QStringLiteral("KVLOG_REMOVE_CRASHES"), QStringLiteral("1")}});
    QVERIFY(c.result.finished);
    // Never a clean exit when the dump could not be written.
    QVERIFY(c.result.crashed);
    QCOMPARE(c.result.code, int(SIGABRT));
    QVERIFY(c.dumps.isEmpty());
    QVERIFY2(c.log.contains("Failed to write minidump, dump path: "), c.log.constData());
    QVERIFY(c.marker.isEmpty()); // the program is told only of written dumps
}

void TestCrashHandler::debuggerOpensDump()
{
    const QString lldb = QStandardPaths::findExecutable(QStringLiteral("lldb-14"));
    if (lldb.isEmpty())
        SKIP_UNLESS_CI("lldb-14 is not installed");
    ChildSandbox box;
    const Crash c = crash(box, QStringLiteral("null-thread"));
    QCOMPARE(c.dumps.size(), 1);
    const MinidumpReader reader(ChildSandbox::readAll(c.dumps.first()));

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(lldb, {QStringLiteral("--batch"), QStringLiteral("--no-lldbinit"),
                         QStringLiteral("-c"), c.dumps.first(),
                         QStringLiteral("-o"), QStringLiteral("thread list"),
                         QStringLiteral("-o"), QStringLiteral("bt")});
    QVERIFY(process.waitForFinished(180000));
    const QString out = QString::fromUtf8(process.readAll());
    QVERIFY2(out.contains(QStringLiteral("tid = %1").arg(reader.exceptionThreadId())), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("stop reason = signal SIGSEGV")), qPrintable(out));
    // Frame 0 is the program's own code, with its source line.
    QVERIFY2(QRegularExpression(QStringLiteral("frame #0: 0x[0-9a-f]+ kvlog_child`.* at kvlog_child\\.cpp:\\d+"))
                 .match(out).hasMatch(),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("crashNullInWorker")), qPrintable(out));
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
