// Transfer benchmark of the HTTP client: a 200 MB download and a 200 MB
// multipart upload over loopback, each run by KvNetworkManager and by curl in
// turns, in fresh processes, against the same server in the same run. A
// first round warms the page cache and is not counted; the table shows the
// median wall time of the counted rounds (process start included), the
// throughput that gives, its ratio to curl's, and the largest peak resident
// set. The "start-up only" row is our client starting and exiting: the part
// of its time and memory that is not the transfer. The "Qt manager" row is
// the same upload sent by QNetworkAccessManager with a QHttpMultiPart, as
// uploads went before they had a connection of their own. curl uploads
// without "Expect: 100-continue" (ours sends none); beside curl's own
// download, a row pipes it into dd, so the file is written in 4 MB blocks as
// ours is.
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "RssLaunch.h"
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr qint64 kSize = 200LL * 1024 * 1024;
constexpr int kRounds = 5;

Run launch(const QStringList &command)
{
    return launch(QStringLiteral(BENCH_LAUNCHER), command);
}

struct Series {
    QList<Run> runs;
    bool ok() const
    {
        return !runs.isEmpty() && std::all_of(runs.begin(), runs.end(), [](const Run &r) { return r.ok; });
    }
    double medianSeconds() const
    {
        QList<double> s;
        for (const Run &r : runs)
            s << r.seconds;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? 0 : s.at(s.size() / 2);
    }
    // Slowest and fastest round, seconds.
    QString spread() const
    {
        if (runs.isEmpty())
            return QStringLiteral("-");
        double lo = runs.first().seconds, hi = lo;
        for (const Run &r : runs) {
            lo = std::min(lo, r.seconds);
            hi = std::max(hi, r.seconds);
        }
        return QStringLiteral("%1-%2").arg(lo, 0, 'f', 3).arg(hi, 0, 'f', 3);
    }
    double peakMb() const
    {
        double m = 0;
        for (const Run &r : runs)
            m = std::max(m, r.peakMb);
        return m;
    }
    double mbPerSecond() const { return kSize / 1048576.0 / medianSeconds(); }
};

void row(QTextStream &out, const char *transfer, const char *tool, const Series &s, const Series *curl)
{
    const bool valid = s.ok() && (!curl || curl->ok());
    QString ratio = QStringLiteral("-");
    if (curl && valid)
        ratio = QString::number(s.mbPerSecond() / curl->mbPerSecond(), 'f', 2) + QLatin1Char('x');
    out << QString("%1 %2 %3 %4 %5 %6 %7\n")
               .arg(transfer, -10)
               .arg(tool, -22)
               .arg(s.ok() ? QString::number(s.medianSeconds(), 'f', 3) : QStringLiteral("failed"), 9)
               .arg(s.spread(), 13)
               .arg(s.ok() && qstrcmp(transfer, "-") ? QString::number(s.mbPerSecond(), 'f', 1) : QStringLiteral("-"), 9)
               .arg(ratio, 8)
               .arg(QString::number(s.peakMb(), 'f', 1), 12);
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    QTemporaryDir dir;
    const QString source = dir.filePath("source.bin");
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + 7);
        for (qint64 written = 0; written < kSize; written += block.size())
            f.write(block);
        f.flush();
        ::fsync(f.handle()); // no write-back of the source during the rounds
    }

    const QString address = TestSupport::uniqueLoopbackAddress();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start("python3", {QString::fromLocal8Bit(BENCH_SERVER_SCRIPT), address, "8081", source});
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench server did not start\n");
        return 1;
    }
    const QString base = QStringLiteral("http://%1:8081").arg(address);
    const QString client = QStringLiteral(BENCH_CLIENT);
    const QString oursTarget = dir.filePath("d1.bin");
    const QString curlTarget = dir.filePath("d2.bin");
    const QString curlBlocksTarget = dir.filePath("d3.bin");

    Series downOurs, downCurl, downCurlBlocks, upOurs, upCurl, upManager, idle;
    bool sizesOk = true;
    for (int round = 0; round <= kRounds; ++round) {
        const bool counted = round > 0;
        QFile::remove(oursTarget);
        QFile::remove(curlTarget);
        QFile::remove(curlBlocksTarget);
        const Run a = launch({client, "--download", base + "/file", oursTarget});
        const Run b = launch({"curl", "-sf", "-o", curlTarget, base + "/file"});
        // curl writes what each read brought (4-16 KB); ours writes large
        // blocks. This row gives curl large writes too, through dd.
        const Run g = launch({"sh", "-c",
                              QStringLiteral("curl -sf '%1/file' | dd of='%2' bs=4M iflag=fullblock status=none")
                                  .arg(base, curlBlocksTarget)});
        sizesOk = sizesOk && QFileInfo(oursTarget).size() == kSize && QFileInfo(curlTarget).size() == kSize
                  && QFileInfo(curlBlocksTarget).size() == kSize;
        const Run c = launch({client, "--upload", base, source});
        // No "Expect: 100-continue": ours sends none, and its wait costs curl
        // a round trip (or its 1 s fallback) before the body.
        const Run d = launch({"curl", "-sf", "-H", "Expect:", "-o", "/dev/null", "-F", "files=@" + source,
                              base + "/edu/previewWorkUp/upload"});
        const Run e = launch({client, "--idle", "-", "-"});
        const Run f = launch({client, "--upload-qt-manager", base, source});
        if (counted) {
            downOurs.runs << a;
            downCurl.runs << b;
            downCurlBlocks.runs << g;
            upOurs.runs << c;
            upCurl.runs << d;
            idle.runs << e;
            upManager.runs << f;
        }
    }

    QTextStream out(stdout);
    out << QString("200 MB over loopback, median of %1 rounds after one warm-up round\n").arg(kRounds);
    out << QString("%1 %2 %3 %4 %5 %6 %7\n").arg("transfer", -10).arg("client", -22).arg("seconds", 9)
               .arg("min-max", 13).arg("MB/s", 9).arg("vs curl", 8).arg("peak RSS MB", 12);
    row(out, "download", "KvNetworkManager", downOurs, &downCurl);
    row(out, "download", "curl", downCurl, nullptr);
    row(out, "download", "curl | dd bs=4M", downCurlBlocks, &downCurl);
    row(out, "upload", "KvNetworkManager", upOurs, &upCurl);
    row(out, "upload", "curl", upCurl, nullptr);
    row(out, "upload", "Qt manager", upManager, &upCurl);
    row(out, "-", "start-up only", idle, nullptr);
    if (!sizesOk)
        out << "not valid: a downloaded file has the wrong size\n";

    server.kill();
    server.waitForFinished(5000);
    return downOurs.ok() && upOurs.ok() && sizesOk ? 0 : 1;
}
