// The writer thread: order, nothing lost at shutdown, appending to a file that
// exists, writing on demand before the process goes down, waking for every
// line, and a full queue that drops lines and says how many.
#include "LogFileObject.h"

#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

class TestLogFileObject : public QObject
{
    Q_OBJECT

private slots:
    void appendsToExistingFile();
    void linesQueuedAtStopAreWritten();
    void concurrentLinesKeepOrderPerThread_data();
    void concurrentLinesKeepOrderPerThread();
    void flushWritesFromCallingThread();
    void unopenableFileStillDrainsQueue();
    void everyLineWakesTheWriter();
    void endedThreadsLoseNothing();
    void manyThreadsAtOnceDropNothing();
    void fullQueueWritesDropCount();
    void lineLargerThanQueueIsCounted();

private:
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

void TestLogFileObject::appendsToExistingFile()
{
    // Two starts within the same second get the same file name.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2024-01-31-08-05-09.log"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("first run\r\n");
    }
    {
        LogFileObject writer;
        writer.startLog(path);
        writer.append(QStringLiteral("second run\r\n"));
    }
    QCOMPARE(readFile(path), QByteArray("first run\r\nsecond run\r\n"));
}

void TestLogFileObject::linesQueuedAtStopAreWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stop.log"));
    const int count = 20000;
    {
        LogFileObject writer;
        writer.startLog(path);
        QTRY_VERIFY(QFile::exists(path)); // the writer is idle in its loop
        for (int i = 0; i < count; ++i)
            writer.append(QStringLiteral("line %1\r\n").arg(i));
        // destroyed right away, while the lines are still queued
    }
    const QList<QByteArray> lines = readFile(path).split('\n');
    QCOMPARE(lines.size(), count + 1);
    QCOMPARE(lines.at(count - 1), QByteArray("line %1\r").replace("%1", QByteArray::number(count - 1)));
}

void TestLogFileObject::concurrentLinesKeepOrderPerThread_data()
{
    // Padding of line i of a thread: i % modulo times the filler, so lines
    // of many lengths end at every place of a chunk.
    QTest::addColumn<int>("perThread");
    QTest::addColumn<int>("modulo");
    QTest::addColumn<int>("filler");
    QTest::newRow("short lines") << 20000 << 1 << 0;
    QTest::newRow("lengths across chunk ends") << 5000 << 997 << 1;
    QTest::newRow("lines longer than a chunk") << 40 << 7 << 20000;
}

void TestLogFileObject::concurrentLinesKeepOrderPerThread()
{
    QFETCH(int, perThread);
    QFETCH(int, modulo);
    QFETCH(int, filler);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("threads.log"));
    const int threads = 8;
    auto padding = [&](int i) { return (i % modulo) * filler; };
    {
        // The queue fills; callers wait for the writer however busy the machine.
        LogFileObject writer(nullptr, LogChunkQueue::kDefaultLimitBytes, 600000);
        writer.startLog(path);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&writer, &padding, t, perThread] {
                for (int i = 0; i < perThread; ++i)
                    writer.append(QStringLiteral("%1 %2 %3\r\n").arg(t).arg(i).arg(QString(padding(i), QLatin1Char('x'))));
            });
        }
        for (auto &w : workers)
            w.join();
    }
    std::vector<int> next(threads, 0);
    int total = 0;
    const QByteArray content = readFile(path);
    for (const QByteArray &line : content.split('\n')) {
        if (line.isEmpty())
            continue;
        // Whole lines only: thread, number, its padding, CR.
        QVERIFY2(line.endsWith('\r'), line.left(80).constData());
        const QList<QByteArray> parts = line.chopped(1).split(' ');
        QCOMPARE(parts.size(), 3);
        const int t = parts.at(0).toInt();
        QVERIFY(t >= 0 && t < threads);
        QCOMPARE(parts.at(1).toInt(), next[t]);
        QCOMPARE(parts.at(2), QByteArray(padding(next[t]), 'x'));
        ++next[t];
        ++total;
    }
    QCOMPARE(total, threads * perThread);
}

void TestLogFileObject::flushWritesFromCallingThread()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flush.log"));
    LogFileObject writer;
    QVERIFY(!writer.flush(100)); // not started: nothing to write to
    writer.startLog(path);
    writer.append(QStringLiteral("before abort\r\n"));
    QVERIFY(writer.flush(1000));
    QCOMPARE(readFile(path), QByteArray("before abort\r\n"));
}

void TestLogFileObject::unopenableFileStillDrainsQueue()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto writer = std::make_unique<LogFileObject>();
    writer->startLog(dir.filePath(QStringLiteral("file/x.log"))); // parent is a file
    for (int i = 0; i < 100; ++i)
        writer->append(QStringLiteral("lost\r\n"));
    QVERIFY(writer->flush(1000));
    writer.reset(); // ends without hanging
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("file/x.log"))));
}

void TestLogFileObject::everyLineWakesTheWriter()
{
    // Each line is awaited in the file before the next: a wake-up that the
    // writer misses leaves it asleep and the line unwritten.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wake.log"));
    LogFileObject writer;
    writer.startLog(path);
    QByteArray expected;
    for (int i = 0; i < 500; ++i) {
        const QString line = QStringLiteral("line %1\r\n").arg(i);
        writer.append(line);
        expected += line.toUtf8();
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(path).size() < expected.size()) {
            // Only guards a hang; the writer normally takes microseconds.
            if (waited.elapsed() > 30000)
                QFAIL(qPrintable(QStringLiteral("line %1 not written within 30 s").arg(i)));
            QThread::usleep(100);
        }
    }
    QCOMPARE(readFile(path), expected);
}

void TestLogFileObject::endedThreadsLoseNothing()
{
    // Threads that log a little and end, one after another, while the writer
    // runs: their last lines are handed over as they end.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ended.log"));
    const int threads = 100;
    QByteArray expected;
    {
        LogFileObject writer;
        writer.startLog(path);
        for (int t = 0; t < threads; ++t) {
            std::thread([&writer, t] {
                for (int i = 0; i < 3; ++i)
                    writer.append(QStringLiteral("thread %1 line %2\r\n").arg(t).arg(i));
            }).join();
            for (int i = 0; i < 3; ++i)
                expected += QStringLiteral("thread %1 line %2\r\n").arg(t).arg(i).toUtf8();
        }
    }
    QCOMPARE(readFile(path), expected);
}

void TestLogFileObject::manyThreadsAtOnceDropNothing()
{
    // More threads than a small queue has chunks, all holding one at once:
    // room grows with the threads instead of lines being dropped.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.log"));
    const int threads = 40;
    std::atomic<int> dropped{0};
    {
        LogFileObject writer(nullptr, 4 * LogChunkQueue::kChunkBytes, 60000);
        writer.startLog(path);
        std::atomic<int> logged{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                if (!writer.append(QStringLiteral("thread %1 first\r\n").arg(t)))
                    ++dropped;
                // Every thread holds its chunk while the others log.
                ++logged;
                while (logged.load() < threads)
                    std::this_thread::yield();
                if (!writer.append(QStringLiteral("thread %1 second\r\n").arg(t)))
                    ++dropped;
            });
        }
        for (auto &w : workers)
            w.join();
    }
    QCOMPARE(dropped.load(), 0);
    const QByteArray content = readFile(path);
    QCOMPARE(content.count('\n'), 2 * threads);
    for (int t = 0; t < threads; ++t) {
        const QByteArray first = QStringLiteral("thread %1 first\r\n").arg(t).toUtf8();
        const QByteArray second = QStringLiteral("thread %1 second\r\n").arg(t).toUtf8();
        QVERIFY(content.contains(first));
        QVERIFY(content.indexOf(first) < content.indexOf(second));
    }
}

void TestLogFileObject::fullQueueWritesDropCount()
{
    // The writer is not started, so nothing drains: the queue of two chunks
    // fills, every further line is dropped after a short wait, and the first
    // line that fits again says how many were lost.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.log"));
    const int count = 1000;
    const QString pad(1000, QLatin1Char('p'));
    QList<int> kept;
    int dropped = 0;
    LogFileObject writer(nullptr, 2 * LogChunkQueue::kChunkBytes, 10);
    for (int i = 0; i < count; ++i) {
        if (writer.append(QStringLiteral("line %1 %2\r\n").arg(i).arg(pad)))
            kept.append(i);
        else
            ++dropped;
    }
    QVERIFY2(dropped > 0 && !kept.isEmpty(), qPrintable(QStringLiteral("%1 dropped").arg(dropped)));
    QCOMPARE(writer.queue().droppedSoFar(), qint64(dropped));
    // Lines that were kept came first, none dropped in between.
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(kept.at(i), i);

    writer.startLog(path);
    // Written and given back: room again (while lines are being dropped, a
    // caller does not wait for it).
    QVERIFY(writer.flush(30000));
    QVERIFY(writer.append(QStringLiteral("after\r\n")));
    writer.stop();

    const QList<QByteArray> lines = readFile(path).split('\n');
    QCOMPARE(lines.size(), kept.size() + 3); // kept, notice, "after", empty rest
    for (int i = 0; i < kept.size(); ++i)
        QVERIFY(lines.at(i).startsWith(QStringLiteral("line %1 ").arg(i).toUtf8()));
    const QByteArray notice = lines.at(kept.size());
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[Warning\\]\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d-\\d{3}\\]"
                                               "\\[\\]\\[0\\]\\[\\]log queue was full: %1 lines dropped\\r$")
                                    .arg(dropped))
                 .match(QString::fromUtf8(notice))
                 .hasMatch(),
             notice.constData());
    QCOMPARE(lines.at(kept.size() + 1), QByteArray("after\r"));
}

void TestLogFileObject::lineLargerThanQueueIsCounted()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.log"));
    {
        LogFileObject writer(nullptr, 2 * LogChunkQueue::kChunkBytes, 10);
        writer.startLog(path);
        QVERIFY(!writer.append(QString(3 * LogChunkQueue::kChunkBytes, QLatin1Char('h'))));
        QVERIFY(writer.append(QStringLiteral("next\r\n")));
    }
    const QByteArray content = readFile(path);
    QVERIFY2(content.contains("][][0][]log queue was full: 1 lines dropped\r\nnext\r\n"),
             content.constData());
    QVERIFY(!content.contains("hhh"));
}

QTEST_GUILESS_MAIN(TestLogFileObject)
#include "tst_logfileobject.moc"
