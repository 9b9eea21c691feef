/*
 * Drives UpdateDownloader against a loopback server whose answers are scripted per route, and
 * Md5Check against files in a temporary folder. A download test sets up its route, starts the
 * transfer, waits for a state or signal while events are processed, and then compares the files on
 * disk, the recorded signals and the server's request log. The server, the folder and the
 * five-million-byte body are shared by the tests, so each download uses a path of its own.
 * Md5Check runs on its own thread, and its results are read only after that thread has ended.
 */
#include "FakeHttpServer.h"
#include "Md5Check.h"
#include "TestSupport.h"
#include "UpdateDownloader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A pseudo-random sequence from a fixed start value: the same size gives the same bytes on each
// call. Because the bytes follow no simple pattern, a piece written at the wrong offset shows up
// in a comparison, which a constant filling would hide.
QByteArray payload(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that can't be opened and an empty file both give an empty array, so callers that care
    // check for existence separately.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// The downloader against a loopback HTTP server that answers ranges, cuts
// connections and sends error pages.
class TestUpdateDownloader : public QObject
{
    Q_OBJECT
public:
    enum Second { NoSecond, Ranged, Whole, RangeElsewhere };
    Q_ENUM(Second)

private slots:
    void initTestCase();
    void transfer_data();
    void transfer();
    void cutWithoutNoticeStaysStopped();
    void unwritableFolderFails();
    void md5_data();
    void md5();
    void md5ShortReadIsMismatch();

private:
    // Bytes before the body of a 206 answer to "bytes=0-" for the route.
    int headerLength(const QString &path);

    QTemporaryDir m_dir;
    FakeHttpServer m_server;
    QByteArray m_data = payload(5000000);
};

void TestUpdateDownloader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.listen(TestSupport::uniqueLoopbackAddress()));
}

// The server's cutAfter counts the headers too, so a cut at an exact byte of the body needs their
// length. This sends the same range request over a plain socket and counts up to and including the
// blank line. It returns -1 if the connection fails.
int TestUpdateDownloader::headerLength(const QString &path)
{
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::text(m_data, "application/octet-stream");
    reply.cutAfter = qint64(1) << 40; // same headers as a cut answer
    m_server.route("GET", path, reply);
    QTcpSocket socket;
    socket.connectToHost(m_server.address(), m_server.port());
    if (!socket.waitForConnected())
        return -1;
    socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: x\r\nRange: bytes=0-\r\n\r\n");
    QByteArray in;
    TestSupport::waitUntil([&] { in += socket.readAll(); return in.contains("\r\n\r\n"); });
    // Otherwise the probe would count as the first request when a test looks at the log for this
    // path.
    m_server.clearLog();
    return in.indexOf("\r\n\r\n") + 4;
}

void TestUpdateDownloader::transfer_data()
{
    QTest::addColumn<int>("firstStatus");  // 0: the file cut after 3,000,000 bytes
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("ok");
    QTest::newRow("whole file") << 200 << int(NoSecond) << true;
    QTest::newRow("cut, resumed with a range") << 0 << int(Ranged) << true;
    QTest::newRow("cut, resume answered 200") << 0 << int(Whole) << true;
    QTest::newRow("cut, 206 from elsewhere") << 0 << int(RangeElsewhere) << false;
    // Error pages and the redirect end the download at once: one request, an error text and no
    // target file. The 302 is not followed.
    QTest::newRow("404") << 404 << int(NoSecond) << false;
    QTest::newRow("500") << 500 << int(NoSecond) << false;
    QTest::newRow("302") << 302 << int(NoSecond) << false;
}

void TestUpdateDownloader::transfer()
{
    QFETCH(int, firstStatus);
    QFETCH(int, second);
    QFETCH(bool, ok);
    // The row's name gives a path of its own, for example /pkg/cut__resumed_with_a_range.bin, and
    // from it a target file of its own.
    const QString path = QStringLiteral("/pkg/%1.bin").arg(QTest::currentDataTag()).replace(' ', '_').replace(',', '_');
    const int cutAt = 3000000;
    // Must run before the route below is set, because headerLength installs its own answer for the
    // same path.
    const int header = firstStatus == 0 ? headerLength(path) : 0;
    QVERIFY(header >= 0);

    int calls = 0;
    // The handler holds references to locals of this row and stays registered after the row ends.
    // It is not called again because no other row uses the path.
    m_server.route("GET", path, [&](const FakeHttpServer::Request &) {
        ++calls;
        if (calls == 1) {
            if (firstStatus == 200)
                return FakeHttpServer::Reply::text(m_data, "application/octet-stream");
            if (firstStatus == 0) {
                FakeHttpServer::Reply r = FakeHttpServer::Reply::text(m_data, "application/octet-stream");
                r.cutAfter = header + cutAt;
                return r;
            }
            FakeHttpServer::Reply r = FakeHttpServer::Reply::text("<html>page</html>", "text/html", firstStatus);
            if (firstStatus == 302)
                r.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://127.0.0.1/elsewhere")));
            return r;
        }
        // With acceptRanges off the server sends all 5,000,000 bytes despite the range. The
        // downloader has to drop the 3,000,000 it kept; appending would give a file of 8,000,000.
        if (second == Whole) {
            FakeHttpServer::Reply r = FakeHttpServer::Reply::text(m_data, "application/octet-stream");
            r.acceptRanges = false;
            return r;
        }
        // The body matches its Content-Range, 4,999,900 bytes from byte 100 on, but the request
        // asked for byte 3,000,000. Appended to the part file it would leave wrong content, so the
        // download has to fail.
        if (second == RangeElsewhere) {
            FakeHttpServer::Reply r = FakeHttpServer::Reply::text(m_data.mid(100), "application/octet-stream", 206);
            r.acceptRanges = false;
            r.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("bytes 100-4999999/5000000")));
            return r;
        }
        return FakeHttpServer::Reply::text(m_data, "application/octet-stream");
    });

    const QString target = m_dir.filePath(QString(path).replace('/', '_'));
    UpdateDownloader downloader;
    QSignalSpy finished(&downloader, &UpdateDownloader::finished);
    QSignalSpy progress(&downloader, &UpdateDownloader::downloadProgress);
    downloader.download(m_server.url(path), target, false);

    // A cut connection is not an end: nothing is reported, the bytes received stay in the part
    // file and the target does not exist yet. Only the notice that the network is back starts the
    // second request.
    if (firstStatus == 0) {
        QVERIFY(TestSupport::waitUntil([&] { return downloader.isInterrupted(); }, 20000));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(QFileInfo(downloader.partPath()).size(), qint64(cutAt));
        QVERIFY(!QFile::exists(target));
        // Drops the reports of the first attempt, so the last one checked below belongs to the
        // resumed transfer.
        progress.clear();
        downloader.setNetworkConnectStatus(true);
    }
    QVERIFY(TestSupport::waitUntil([&] { return finished.count() > 0; }, 20000));
    TestSupport::waitUntil([&] { return false; }, 50); // a second end would arrive now
    QCOMPARE(finished.count(), 1);
    const QString error = finished.at(0).at(1).toString();
    // The second argument of finished is the error text; empty means success.
    QCOMPARE(error.isEmpty(), ok);
    QCOMPARE(QFile::exists(target), ok);
    if (ok) {
        QCOMPARE(readAll(target).size(), m_data.size());
        QVERIFY(readAll(target) == m_data);
        QVERIFY(!QFile::exists(downloader.partPath()));
    } else {
        // The body of an error page must not end up in the part file. If there is no part file at
        // all, readAll gives an empty array and this holds too.
        QVERIFY(!readAll(downloader.partPath()).contains("page"));
    }

    const QList<FakeHttpServer::Request> requests = m_server.requestsTo(path);
    QCOMPARE(requests.size(), second == NoSecond ? 1 : 2);
    // Even the first request carries a range, starting at 0.
    QCOMPARE(requests.at(0).header("range"), QByteArray("bytes=0-"));
    if (second != NoSecond)
        QCOMPARE(requests.at(1).header("range"), QByteArray("bytes=3000000-"));
    if (second == Ranged) {
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(m_data.size()));
        // The total reported after a resume is that of the whole file: 2,000,000 still to come
        // plus 3,000,000 already there, not just the remainder.
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(m_data.size() - cutAt) + cutAt);
    }
    m_server.clearLog();
}

void TestUpdateDownloader::cutWithoutNoticeStaysStopped()
{
    const QString path = QStringLiteral("/pkg/cut-only.bin");
    const int header = headerLength(path);
    FakeHttpServer::Reply r = FakeHttpServer::Reply::text(m_data, "application/octet-stream");
    r.cutAfter = header + 1000000;
    m_server.route("GET", path, r);
    UpdateDownloader downloader;
    QSignalSpy finished(&downloader, &UpdateDownloader::finished);
    downloader.download(m_server.url(path), m_dir.filePath("cut-only.bin"), false);
    QVERIFY(TestSupport::waitUntil([&] { return downloader.isInterrupted(); }, 20000));
    // Being told that the network is down must not start a resume. The log still shows one request
    // after 50 ms, and the download counts as active while it waits.
    downloader.setNetworkConnectStatus(false);
    TestSupport::waitUntil([&] { return false; }, 50);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_server.requestsTo(path).size(), 1);
    QVERIFY(downloader.isActive());
    m_server.clearLog();
}

void TestUpdateDownloader::unwritableFolderFails()
{
    // A regular file where the folder should be: nothing can be created below it.
    const QString blocker = m_dir.filePath("blocker");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // The server's answer is a good one, so the failure can only come from the local side.
    m_server.route("GET", "/pkg/x.bin", FakeHttpServer::Reply::text("data", "application/octet-stream"));
    const QString local = blocker + "/sub/x.bin";
    UpdateDownloader downloader;
    QSignalSpy finished(&downloader, &UpdateDownloader::finished);
    downloader.download(m_server.url("/pkg/x.bin"), local, false);
    QVERIFY(TestSupport::waitUntil([&] { return finished.count() > 0; }));
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("write %1 file failed").arg(local));
    // Unlike an interrupted download, which stays active, a failed one is over.
    QVERIFY(!downloader.isActive());
}

void TestUpdateDownloader::md5_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("reports");
    // An empty file has a valid digest but no block to read, hence no progress report.
    QTest::newRow("empty") << QByteArray() << "d41d8cd98f00b204e9800998ecf8427e" << true << 0;
    QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661" << true << 1;
    QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72" << true << 1;
    QTest::newRow("message digest") << QByteArray("message digest") << "f96b697d7cb7938d525a2f31aaf161d0" << true << 1;
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz") << "c3fcd3d76192e4007dfb496cca67e13b" << true << 1;
    QTest::newRow("digits x8")
        << QByteArray("1234567890").repeated(8) << "57edf4a22be3c955ac49da2e2107b67a" << true << 1;
    // The main program, the updater and the service compare ignoring case.
    QTest::newRow("upper-case expected") << QByteArray("abc") << "900150983CD24FB0D6963F7D28E17F72" << true << 1;
    // Differs from the digest of "abc" in its last digit only. The next row has 31 digits instead
    // of 32, so a comparison of the common beginning alone would accept it.
    QTest::newRow("another digest") << QByteArray("abc") << "900150983CD24FB0D6963F7D28E17F73" << false << 1;
    QTest::newRow("not a digest") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f7" << false << 1;
    // Three reports for 2.5 MiB fit reads of 1 MiB each: two full blocks and a half.
    const QByteArray big = payload(5 * 512 * 1024);
    QTest::newRow("2.5 MiB")
        << big << QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex()) << true << 3;
}

void TestUpdateDownloader::md5()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QFETCH(bool, result);
    QFETCH(int, reports);
    const QString path = m_dir.filePath("md5.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    Md5Check check;
    check.setFilePath(path);
    check.setExpectedMd5(expected);
    QSignalSpy progress(&check, &Md5Check::checkProgress);
    QSignalSpy done(&check, &Md5Check::checkedFinished);
    check.start();
    // The spies record on the check's thread; its end is the signal to read them.
    QVERIFY(check.wait(30000));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), result);
    QCOMPARE(progress.count(), reports);
    // Progress counts the bytes read so far, so the last report equals the file's size.
    if (reports > 0)
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(content.size()));
}

void TestUpdateDownloader::md5ShortReadIsMismatch()
{
    const QString path = m_dir.filePath("shrinking.bin");
    // Large enough for more than one block, so the file can shrink while the check is still
    // reading.
    const QByteArray big = payload(3 * 1024 * 1024);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(big);
    f.close();
    Md5Check check;
    check.setFilePath(path);
    // The digest of the full content: a check that overlooked the missing bytes would be the only
    // way to a match.
    check.setExpectedMd5(QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex()));
    QSignalSpy done(&check, &Md5Check::checkedFinished);
    // Runs on the check's thread after the first block: the file shrinks under it.
    connect(&check, &Md5Check::checkProgress, &check, [path](qint64, qint64) { QFile::resize(path, 1024); },
            Qt::DirectConnection);
    // With a queued connection the resize would wait for this thread's event loop, which does not
    // run during wait(), and the file would keep its size.
    check.start();
    QVERIFY(check.wait(30000));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toBool(), false);

    // A file that can't be opened must still end in exactly one report, and a negative one, so
    // that whoever waits for the signal is not left hanging.
    Md5Check missing;
    missing.setFilePath(m_dir.filePath("absent"));
    QSignalSpy none(&missing, &Md5Check::checkedFinished);
    missing.start();
    QVERIFY(missing.wait());
    QCOMPARE(none.count(), 1);
    QCOMPARE(none.at(0).at(0).toBool(), false);
}

QTEST_GUILESS_MAIN(TestUpdateDownloader)
#include "tst_updatedownloader.moc"
