// Resuming download of a 200 MB package over loopback from a server that cuts
// the first two connections at one and two thirds: our downloader with the
// MD5 check, and the update service's download task in 1 MiB ranges (a new
// job after each cut), beside curl -C - re-run after each cut followed by
// md5sum. One run each: seconds, MB/s, ratio to curl, peak resident memory
// (wait4) and whether the files are identical to the source.
#include "RssLaunch.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr qint64 kSize = 200LL * 1024 * 1024;

// MB means 1,048,576 bytes here: 200 of them in 4 s give 50. A run without a measured time gives 0
// instead of a division by zero.
double mbPerSecond(const Run &r)
{
    return r.seconds > 0 ? kSize / 1048576.0 / r.seconds : 0;
}

Run launch(const QStringList &command)
{
    return launch(QStringLiteral(BENCH_LAUNCHER), command, 600000);
}

// The hash reads from the device piece by piece, so the package is never held in memory whole. A
// file that can't be read gives an empty digest, which does not match a real one.
QByteArray md5File(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Md5);
    if (!f.open(QIODevice::ReadOnly) || !h.addData(&f))
        return QByteArray();
    return h.result().toHex();
}

// Requested before each of the three clients, so that none inherits the connections counted for
// the one before. With -f an HTTP error also makes curl exit non-zero.
bool reset(const QString &base)
{
    return QProcess::execute("curl", {"-sf", "-o", "/dev/null", base + "/reset"}) == 0;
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
        // A xorshift generator: the fixed seed gives the same package on every run. The state must
        // not be 0, since the shifts and xors would then yield nothing but zeros.
        quint32 x = 2463534242u;
        for (qint64 written = 0; written < kSize; written += block.size()) {
            for (int i = 0; i < block.size(); ++i) {
                x ^= x << 13; x ^= x >> 17; x ^= x << 5;
                block[i] = char(x);
            }
            f.write(block);
        }
        // flush hands Qt's buffer to the kernel and fsync waits for the disk, so that writing back
        // 200 MB does not overlap the first measured download.
        f.flush();
        ::fsync(f.handle());
    }
    const QByteArray md5 = md5File(source);

    const QString address = TestSupport::uniqueLoopbackAddress();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start("python3", {QString::fromLocal8Bit(BENCH_SERVER_SCRIPT), address, "8081", source});
    // The first output on stdout is taken as the sign that the server is ready; its stderr is
    // forwarded and does not count.
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench server did not start\n");
        return 1;
    }
    const QString base = QStringLiteral("http://%1:8081").arg(address);
    const QString ours = dir.filePath("ours.bin");
    const QString theirs = dir.filePath("curl.bin");

    reset(base);
    const Run a = launch({QStringLiteral(BENCH_CLIENT), base + "/pkg", ours, QString::fromLatin1(md5)});
    reset(base);
    // What a user would type: curl -C - again after each cut, then md5sum.
    const QString script = QStringLiteral(
        "n=0; until curl -sf -C - -o '%1' '%2'; do n=$((n+1)); [ $n -lt 10 ] || exit 1; done; "
        "echo '%3  %1' | md5sum -c --status").arg(theirs, base + "/pkg", QString::fromLatin1(md5));
    const Run b = launch({"sh", "-c", script});
    // The service's task keeps its cache beside its program's folder.
    const QString cache = QDir::cleanPath(QFileInfo(QStringLiteral(BENCH_SERVICE_CLIENT)).absolutePath()
                                          + QStringLiteral("/../DownloadCache"));
    // Emptied before the run, because the task goes on from what the cache holds and leftovers
    // would shorten the download.
    QDir(cache).removeRecursively();
    reset(base);
    const Run c = launch({QStringLiteral(BENCH_SERVICE_CLIENT), base + "/pkg/Pelorin_1.0.9.run",
                          QString::fromLatin1(md5), QString::number(kSize)});
    QString installer;
    // The installer is found by its suffix anywhere below the cache, although the URL ends in
    // .run; with several matches the last one visited is used.
    for (QDirIterator it(cache, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".exe")))
            installer = path;
    }
    // The digest has to be taken before the cache is removed on the next line.
    const bool serviceSame = !installer.isEmpty() && md5File(installer) == md5;
    QDir(cache).removeRecursively();
    // The client turns off renaming, so the complete file still carries the .part suffix.
    const bool oursSame = md5File(ours + ".part") == md5;
    const bool curlSame = md5File(theirs) == md5;

    QTextStream out(stdout);
    out << "200 MB package over loopback, two connections cut (1/3, 2/3), one run each\n";
    out << QString("%1 %2 %3 %4 %5 %6\n").arg("client", -26).arg("seconds", 9).arg("MB/s", 9)
               .arg("vs curl", 8).arg("peak RSS MB", 12).arg("identical", 10);
    // A null ref marks the reference row itself, which shows "-" for the ratio, as does a row
    // where either run failed. Since the sizes are equal, the ratio is one of times: 5 s against
    // curl's 4 s is 40 / 50 = 0.80x.
    const auto row = [&](const QString &name, const Run &r, const Run *ref, bool same) {
        const bool valid = r.ok && (!ref || ref->ok);
        out << QString("%1 %2 %3 %4 %5 %6\n")
                   .arg(name, -26)
                   .arg(r.ok ? QString::number(r.seconds, 'f', 3) : QStringLiteral("failed"), 9)
                   .arg(r.ok ? QString::number(mbPerSecond(r), 'f', 1) : QStringLiteral("-"), 9)
                   .arg(ref && valid ? QString::number(mbPerSecond(r) / mbPerSecond(*ref), 'f', 2) + "x"
                                     : QStringLiteral("-"), 8)
                   .arg(QString::number(r.peakMb, 'f', 1), 12)
                   .arg(same ? "yes" : "no", 10);
    };
    row("UpdateDownloader+Md5Check", a, &b, oursSame);
    row("KvDownloadTask 1 MiB", c, &b, serviceSame);
    row("curl -C - + md5sum", b, nullptr, curlSame);
    out << "goals: UpdateDownloader >= 0.90x curl, peak RSS < 64 MB; KvDownloadTask >= 0.50x curl\n";
    // A failed curl run counts here too, because the ratios rest on it.
    if (!a.ok || !b.ok || !oursSame || !curlSame)
        out << "not valid: a run failed or a file differs from the source\n";
    if (!c.ok || !serviceSame)
        out << "KvDownloadTask row not valid: its run failed or its installer differs from the source\n";
    out.flush();
    server.kill();
    server.waitForFinished(5000);
    // Only the UpdateDownloader run decides the exit code; the goals and the other two rows are
    // just printed.
    return a.ok && oursSame ? 0 : 1;
}
