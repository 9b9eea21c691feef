/*
 * Tests the text that xop::Logger builds, its length limit, its function names and its two sinks,
 * a callback and a file, and also that Timestamp never runs backwards. The logger is a single
 * shared instance, so init() empties the captured lines and installs capture() before each test or
 * data row, and cleanup() removes the callback and closes the file again. Without that, a sink set
 * by one test would still be active in the next.
 */
#include <QtTest>

#include <mutex>
#include <string>
#include <vector>

#include "Logger.h"
#include "Timestamp.h"

namespace {
// Held by capture() and lastLine() while they touch g_lines.
std::mutex g_mutex;
std::vector<std::pair<int, std::string>> g_lines;

void capture(int level, std::string line)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The level is stored beside the text so that lineFormat() can check what the callback was
    // told as well as the label in the line.
    g_lines.emplace_back(level, std::move(line));
}

std::string lastLine()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Returns a copy made under the lock, or an empty string if nothing was logged.
    return g_lines.empty() ? std::string() : g_lines.back().second;
}
}  // namespace

namespace probe {
// A static member inside a namespace, so that the name the macro reports has both a namespace and
// a class to keep.
struct Caller
{
    static void call(int x) { LOG_ERROR("x=%d\n", x); }
};
}  // namespace probe

class TestLogger : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        g_lines.clear();
        xop::Logger::Instance().SetLogCallback(&capture);
    }
    void cleanup()
    {
        xop::Logger::Instance().SetLogCallback(nullptr);
        xop::Logger::Instance().CloseLogFile();
    }

    void lineFormat_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        // The rows differ in level and label alone. The final newline belongs to the message; the
        // callback receives it unchanged.
        QTest::newRow("debug") << 0 << "[DEBUG][a.cpp:xop::F:7] <socket=3> listen failed.\n";
        QTest::newRow("config") << 1 << "[CONFIG][a.cpp:xop::F:7] <socket=3> listen failed.\n";
        QTest::newRow("info") << 2 << "[INFO][a.cpp:xop::F:7] <socket=3> listen failed.\n";
        QTest::newRow("warning") << 3 << "[WARNING][a.cpp:xop::F:7] <socket=3> listen failed.\n";
        QTest::newRow("error") << 4 << "[ERROR][a.cpp:xop::F:7] <socket=3> listen failed.\n";
    }
    void lineFormat()
    {
        QFETCH(int, level);
        QFETCH(QString, expected);
        xop::Logger::Instance().Log(level, "a.cpp", "xop::F", 7, "<socket=%d> listen failed.\n", 3);
        QCOMPARE(QString::fromStdString(lastLine()), expected);
        QCOMPARE(g_lines.back().first, level);
    }

    // The prefix plus the message never exceeds the 2,048-byte line, and
    // nothing beyond it is kept, whichever side is too long.
    void truncation_data()
    {
        QTest::addColumn<int>("fileLength");
        QTest::addColumn<int>("messageLength");
        QTest::newRow("fits") << 10 << 100;
        // The fixed part of the prefix has 14 characters and the file name 10, so the message gets
        // 2047 - 14 - 10 = 2023 and the full line is exactly 2047 long.
        QTest::newRow("exactly full") << 10 << 2047 - int(std::string("[ERROR][:f:1] ").size()) - 10;
        QTest::newRow("message too long") << 10 << 5000;
        // Here the prefix alone has 3014 characters, so the cut falls inside the file name and
        // none of the message is left.
        QTest::newRow("prefix alone too long") << 3000 << 10;
    }
    void truncation()
    {
        QFETCH(int, fileLength);
        QFETCH(int, messageLength);
        const std::string file(size_t(fileLength), 'f');
        const std::string message(size_t(messageLength), 'm');
        xop::Logger::Instance().Log(4, file.c_str(), "f", 1, "%s", message.c_str());
        const std::string expectedFull = "[ERROR][" + file + ":f:1] " + message;
        const std::string line = lastLine();
        QCOMPARE(line.size(), std::min<size_t>(expectedFull.size(), 2047));
        // What is kept must be the beginning of the untruncated line, not just text of the right
        // length.
        QCOMPARE(line, expectedFull.substr(0, line.size()));
    }

    void macroNamesTheQualifiedFunction()
    {
        probe::Caller::call(5);
        const QString line = QString::fromStdString(lastLine());
        // The file name and line number are left out of the check, as they change with the build
        // and with edits to this file.
        QVERIFY2(line.startsWith("[ERROR][") && line.contains(":probe::Caller::call:")
                     && line.endsWith("] x=5\n"),
                 qPrintable(line));
    }

    void functionNames_data()
    {
        QTest::addColumn<QString>("pretty");
        QTest::addColumn<QString>("expected");
        // The expected name loses the return type in front and the parameter list behind, but
        // keeps every qualifier.
        QTest::newRow("member") << "bool xop::TcpSocket::Bind(const string&, uint16_t)" << "xop::TcpSocket::Bind";
        QTest::newRow("pointer result") << "char* xop::A::B(int)" << "xop::A::B";
        QTest::newRow("constructor") << "xop::Pipe::Pipe()" << "xop::Pipe::Pipe";
        QTest::newRow("no parenthesis") << "odd" << "odd";
    }
    void functionNames()
    {
        QFETCH(QString, pretty);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(xop::Logger::FunctionName(pretty.toStdString().c_str())), expected);
    }

    void withoutSinksLogIsSilent()
    {
        // Undoes what init() installed; no file is open either, so the logger has nowhere to
        // write. init() also emptied g_lines, so any line found there would come from this call.
        xop::Logger::Instance().SetLogCallback(nullptr);
        xop::Logger::Instance().Log(4, "a.cpp", "f", 1, "%s", "nothing to see");
        QVERIFY(g_lines.empty());
    }

    void fileLinesCarryDateAndTheLineAsPassed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("castrel.log");
        QVERIFY(xop::Logger::Instance().SetLogFile(path.toStdString()));
        xop::Logger::Instance().Log(4, "a.cpp", "f", 9, "<socket=%d> connect failed.\n", 12);
        xop::Logger::Instance().Write("plain");
        // Closed before reading, so that both lines are in the file.
        xop::Logger::Instance().CloseLogFile();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The file adds a newline to whatever it is given: the first message brings its own and so
        // ends in two, while "plain" ends in one. Write() adds the date but no level or location.
        const QRegularExpression re(
            "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]\\[ERROR\\]\\[a.cpp:f:9\\] <socket=12> connect failed.\\n\\n"
            "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\]plain\\n$");
        QVERIFY2(re.match(text).hasMatch(), qPrintable(text));
    }

    void stopwatchNeverGoesBackwards()
    {
        xop::Timestamp t;
        t.Reset();
        int64_t previous = t.Elapsed();
        QVERIFY(previous >= 0);
        for (int i = 0; i < 1000; ++i) {
            int64_t now = t.Elapsed();
            // Equal readings are allowed, since two calls can fall within one tick of the clock.
            QVERIFY(now >= previous);
            previous = now;
        }
    }
};

QTEST_APPLESS_MAIN(TestLogger)
#include "tst_logger.moc"
