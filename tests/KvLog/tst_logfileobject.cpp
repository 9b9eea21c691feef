// The writer thread: order, nothing lost at shutdown, appending to a file that
// exists, and writing on demand before the process goes down.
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
    void concurrentLinesKeepOrderPerThread();
    void flushWritesFromCallingThread();
    void unopenableFileStillDrainsQueue();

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

void TestLogFileObject::concurrentLinesKeepOrderPerThread()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("threads.log"));
    const int threads = 8;
    const int perThread = 20000;
    {
        LogFileObject writer;
        writer.startLog(path);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&writer, t] {
                for (int i = 0; i < perThread; ++i)
                    writer.append(QStringLiteral("%1 %2\r\n").arg(t).arg(i));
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
        const QList<QByteArray> parts = line.trimmed().split(' ');
        QCOMPARE(parts.size(), 2);
        const int t = parts.at(0).toInt();
        QVERIFY(t >= 0 && t < threads);
        QCOMPARE(parts.at(1).toInt(), next[t]);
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

QTEST_GUILESS_MAIN(TestLogFileObject)
#include "tst_logfileobject.moc"
