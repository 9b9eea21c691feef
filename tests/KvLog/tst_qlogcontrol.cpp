// installLog seen from outside: where the log file and the crash folder go,
// what the handler writes, and that nothing is lost from many threads, at
// exit() or before a fatal message aborts the process.
#include "ChildSandbox.h"

#include <QtTest>

#include <csignal>
#include <vector>

// Each test runs a child program in its own sandbox, waits for it to end and then examines its
// exit status, its error output and the files it left. A separate process is needed because some
// scenarios end in exit() or abort(), which would take the test down too. The first argument picks
// the scenario, and the variables KVLOG_DIR and KVLOG_SHOW change the log folder and the debugger
// output. The run result is checked before the log is read, so that a failed child is reported
// with its own error output where possible.
class TestQLogControl : public QObject
{
    Q_OBJECT

private slots:
    void defaultFolderAndName();
    void logDirIsCreated();
    void messagesAndFilters();
    void debuggerOutput_data();
    void debuggerOutput();
    void withoutInstallLog();
    void manyThreadsLoseNothing();
    void lastLineBeforeExit();
    void fatalLineIsWritten();

private:
    // Splits at LF and removes one CR from the end of each piece. The empty piece after the final
    // line end is dropped, so "a\r\nb\r\n" gives two entries.
    static QList<QByteArray> lines(const QByteArray &content)
    {
        QList<QByteArray> out;
        for (const QByteArray &l : content.split('\n'))
            if (!l.isEmpty())
                out.append(l.endsWith('\r') ? l.left(l.size() - 1) : l);
        return out;
    }
};

// Matches a complete name such as 2024-01-31-08-05-09.log, date and time down to the second with
// nothing before or after.
static const QRegularExpression kFileName(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.log$"));

void TestQLogControl::defaultFolderAndName()
{
    ChildSandbox box;
    QVERIFY(box.isValid());
    const auto r = box.run({QStringLiteral("messages")});
    QVERIFY(r.finished);
    QVERIFY2(!r.crashed && r.code == 0, r.err.constData());

    const QString logs = box.appDir() + QStringLiteral("/logs");
    const QStringList files = ChildSandbox::logFiles(logs);
    QCOMPARE(files.size(), 1);
    QVERIFY2(kFileName.match(files.first()).hasMatch(), qPrintable(files.first()));
    QVERIFY(QFileInfo(logs + QStringLiteral("/crashes")).isDir());
}

void TestQLogControl::logDirIsCreated()
{
    ChildSandbox box;
    QTemporaryDir elsewhere;
    // Two levels are missing, so the parent folder has to be created as well.
    const QString logDir = elsewhere.path() + QStringLiteral("/not/yet");
    const auto r = box.run({QStringLiteral("messages")}, {{QStringLiteral("KVLOG_DIR"), logDir}});
    QVERIFY2(r.finished && !r.crashed && r.code == 0, r.err.constData());

    const QStringList files = ChildSandbox::logFiles(logDir);
    QCOMPARE(files.size(), 1);
    QVERIFY(kFileName.match(files.first()).hasMatch());
    // The crash folder stays under the base folder.
    QVERIFY(QFileInfo(box.appDir() + QStringLiteral("/logs/crashes")).isDir());
    QVERIFY(!QFileInfo::exists(logDir + QStringLiteral("/crashes")));
    // With another log folder set, no log file may be left in the default one.
    QVERIFY(ChildSandbox::logFiles(box.appDir() + QStringLiteral("/logs")).isEmpty());
}

void TestQLogControl::messagesAndFilters()
{
    ChildSandbox box;
    const auto r = box.run({QStringLiteral("messages")});
    QVERIFY2(r.finished && !r.crashed && r.code == 0, r.err.constData());
    const QByteArray content = ChildSandbox::onlyLog(box.appDir() + QStringLiteral("/logs"));
    const QList<QByteArray> all = lines(content);

    // Every entry is one line ending in CR LF.
    QCOMPARE(content.count("\r\n"), content.count('\n'));

    // The source path may have any folders before kvlog_child.cpp, and the function field only has
    // to contain "main", so the pattern doesn't depend on the build folder or the exact signature.
    const QString head = QStringLiteral("\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d-\\d{3}\\]"
                                        "\\[[^\\]]*kvlog_child\\.cpp\\]\\[\\d+\\]\\[[^\\]]*main[^\\]]*\\]");
    const QStringList expected = {
        QStringLiteral("^\\[Debug\\]") + head + QStringLiteral("debug text$"),
        QStringLiteral("^") + head + QStringLiteral("info text$"),
        QStringLiteral("^\\[Warning\\]") + head + QStringLiteral("warning text$"),
        QStringLiteral("^\\[Critical\\]") + head + QStringLiteral("critical text$"),
        QStringLiteral("^\\[Debug\\]") + head
            + QStringLiteral("libpng warning: iCCP: known incorrect sRGB profile$"),
    };
    // Compared before the loop, which would otherwise index past the end of a short log. It also
    // catches a filtered message that slipped through as an extra line.
    QCOMPARE(all.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QRegularExpression re(expected.at(i));
        QVERIFY2(re.match(QString::fromUtf8(all.at(i))).hasMatch(), all.at(i).constData());
    }
    QVERIFY(!content.contains("QPainter::setRenderHint"));
}

void TestQLogControl::debuggerOutput_data()
{
    QTest::addColumn<bool>("show");
    QTest::newRow("shown") << true;
    QTest::newRow("hidden") << false;
}

void TestQLogControl::debuggerOutput()
{
    QFETCH(bool, show);
    ChildSandbox box;
    const auto r = box.run({QStringLiteral("messages")},
                           {{QStringLiteral("KVLOG_SHOW"), show ? QStringLiteral("1") : QStringLiteral("0")}});
    QVERIFY2(r.finished && !r.crashed && r.code == 0, r.err.constData());
    // Comparing with show tests both directions: the text must be there when shown and absent when
    // hidden.
    QCOMPARE(r.err.contains("]warning text\r\n"), show);
    // Dropped messages never reach the debugger output: only the debug libpng line does.
    QCOMPARE(r.err.count("libpng warning"), show ? 1 : 0);
    QVERIFY(!r.err.contains("QPainter::setRenderHint"));
    // The file is written either way.
    QVERIFY(ChildSandbox::onlyLog(box.appDir() + QStringLiteral("/logs")).contains("]warning text"));
}

void TestQLogControl::withoutInstallLog()
{
    ChildSandbox box;
    const auto r = box.run({QStringLiteral("nolog")});
    QVERIFY2(r.finished && !r.crashed && r.code == 0, r.err.constData());
    QVERIFY(!QFileInfo::exists(box.appDir() + QStringLiteral("/logs")));
    // The uploader is still made, and with it the device id.
    const QByteArray id = ChildSandbox::readAll(box.homeDir() + QStringLiteral("/.loguuid"));
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(QString::fromUtf8(id)).hasMatch(),
             id.constData());
}

void TestQLogControl::manyThreadsLoseNothing()
{
    const int threads = 8;
    const int perThread = 100000;
    ChildSandbox box;
    const auto r = box.run({QStringLiteral("lines"), QString::number(threads), QString::number(perThread)});
    QVERIFY2(r.finished && !r.crashed && r.code == 0, r.err.constData());

    const QByteArray content = ChildSandbox::onlyLog(box.appDir() + QStringLiteral("/logs"));
    // Holds the line number due next for each thread. Lines of different threads may mix freely,
    // but within one thread they must run 0, 1, 2 and so on.
    std::vector<int> next(threads, 0);
    int total = 0;
    const char marker[] = "]thread ";
    int from = 0;
    for (;;) {
        const int at = content.indexOf(marker, from);
        if (at < 0)
            break;
        const int end = content.indexOf('\r', at);
        // Fails if the last line was cut off before its CR.
        QVERIFY(end > at);
        // A whole line: it starts right after the previous one with its tag.
        const int start = content.lastIndexOf('\n', at) + 1;
        QVERIFY2(start == from + (from > 0 ? 2 : 0) && content.mid(start, 8) == "[Debug][",
                 content.mid(start, at - start + 20).constData());
        const QList<QByteArray> parts = content.mid(at + 8, end - at - 8).split(' ');
        // "<t> line <i>"
        QCOMPARE(parts.size(), 3);
        const int t = parts.at(0).toInt();
        QVERIFY(t >= 0 && t < threads);
        const int i = parts.at(2).toInt();
        // A lost, repeated or reordered line shows up here as the first number that isn't the one
        // due.
        if (i != next[t])
            QFAIL(qPrintable(QStringLiteral("thread %1: line %2 where %3 was due").arg(t).arg(i).arg(next[t])));
        ++next[t];
        ++total;
        from = end;
    }
    // Needed as well, because lines missing from the end of a thread leave no gap for the check
    // above. The full count is 800000.
    QCOMPARE(total, threads * perThread);
}

void TestQLogControl::lastLineBeforeExit()
{
    ChildSandbox box;
    const auto r = box.run({QStringLiteral("exit")});
    QVERIFY(r.finished);
    QVERIFY(!r.crashed);
    // The child has to end through its own exit call with code 3, so a normal return with 0 would
    // fail here.
    QCOMPARE(r.code, 3);
    const QList<QByteArray> all = lines(ChildSandbox::onlyLog(box.appDir() + QStringLiteral("/logs")));
    QVERIFY(!all.isEmpty());
    // The line must be the last in the file, so nothing logged just before exit() may be lost or
    // overtaken.
    QVERIFY2(all.last().endsWith("]last line before exit"), all.last().constData());
}

void TestQLogControl::fatalLineIsWritten()
{
    ChildSandbox box;
    const auto r = box.run({QStringLiteral("fatal")});
    QVERIFY(r.finished);
    QVERIFY(r.crashed);
    // Logging a fatal message must still abort the process; for a crashed child the code is the
    // signal number.
    QCOMPARE(r.code, SIGABRT);
    const QByteArray content = ChildSandbox::onlyLog(box.appDir() + QStringLiteral("/logs"));
    // The group at the front accepts the start of the file or of a later line, as ^ alone matches
    // only the former. File and function may be empty, but the time and the line number may not,
    // and the closing CR LF proves that the line was written whole before the abort.
    QVERIFY2(QRegularExpression(QStringLiteral("(^|\\n)\\[Fatal\\]\\[[^\\]]+\\]\\[[^\\]]*\\]\\[\\d+\\]\\[[^\\]]*\\]fatal line 42\\r\\n"))
                 .match(QString::fromUtf8(content)).hasMatch(),
             content.constData());
}

QTEST_GUILESS_MAIN(TestQLogControl)
#include "tst_qlogcontrol.moc"
