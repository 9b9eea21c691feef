// Transfer benchmark of the HTTP client: a 200 MB download and a 200 MB
// multipart upload over loopback, each in a fresh child process, printed
// beside curl doing the same transfer. Peak memory is the child's maximum
// resident set (wait4), throughput the wall time of the transfer.
#include "KvNetworkManager.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr qint64 kSize = 200LL * 1024 * 1024;

int childDownload(const QString &url, const QString &target)
{
    int rc = 1;
    DownloadFileTask task;
    task.url = url;
    task.filePath = target;
    task.callback = [&rc](const HttpFileResult &r) {
        if (!r.finished)
            return;
        rc = r.bytesSent == -1 ? 1 : 0;
        QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
    };
    KvNetworkManager::instance()->setTransferTimeout(60000);
    KvNetworkManager::instance()->downloadFile(task);
    qApp->exec();
    return rc;
}

int childUpload(const QString &base, const QString &file)
{
    int rc = 1;
    KvNetworkManager::instance()->setTransferTimeout(60000);
    const QString id = KvNetworkManager::instance()->httpPostFilesForOffline(
        base, "/edu/previewWorkUp/upload", {file}, [&rc](const HttpFileResult &r) {
            if (!r.finished)
                return;
            rc = r.bytesSent == -1 || r.code != 200 ? 1 : 0;
            QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
        });
    if (id.isEmpty())
        return 1;
    qApp->exec();
    return rc;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
};

Run spawnAndMeasure(const QStringList &args)
{
    QList<QByteArray> bytes;
    for (const QString &a : args)
        bytes.append(a.toLocal8Bit());
    QVector<char *> argv;
    for (QByteArray &b : bytes)
        argv.append(b.data());
    argv.append(nullptr);

    Run run;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.peakMb = usage.ru_maxrss / 1024.0; // kilobytes on Linux
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void row(QTextStream &out, const char *transfer, const char *tool, const Run &r)
{
    out << QString("%1 %2 %3 %4 %5\n")
               .arg(transfer, -10)
               .arg(tool, -16)
               .arg(r.ok ? QString::number(r.seconds, 'f', 2) : QStringLiteral("failed"), 9)
               .arg(r.ok ? QString::number(kSize / 1048576.0 / r.seconds, 'f', 1) : QStringLiteral("-"), 9)
               .arg(QString::number(r.peakMb, 'f', 1), 12);
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == "--child-download")
        return childDownload(args.at(2), args.at(3));
    if (args.size() == 4 && args.at(1) == "--child-upload")
        return childUpload(args.at(2), args.at(3));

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
    const QString self = QCoreApplication::applicationFilePath();

    QTextStream out(stdout);
    out << QString("%1 %2 %3 %4 %5\n").arg("transfer", -10).arg("client", -16).arg("seconds", 9).arg("MB/s", 9)
               .arg("peak RSS MB", 12);

    const Run ours = spawnAndMeasure({self, "--child-download", base + "/file", dir.filePath("d1.bin")});
    row(out, "download", "KvNetworkManager", ours);
    const Run curlDown = spawnAndMeasure({"curl", "-sf", "-o", dir.filePath("d2.bin"), base + "/file"});
    row(out, "download", "curl", curlDown);
    if (QFileInfo(dir.filePath("d1.bin")).size() != kSize)
        out << "warning: the downloaded file has the wrong size\n";

    const Run up = spawnAndMeasure({self, "--child-upload", base, source});
    row(out, "upload", "KvNetworkManager", up);
    const Run curlUp = spawnAndMeasure(
        {"curl", "-sf", "-o", "/dev/null", "-F", "files=@" + source, base + "/edu/previewWorkUp/upload"});
    row(out, "upload", "curl", curlUp);

    server.kill();
    server.waitForFinished(5000);
    return ours.ok && up.ok ? 0 : 1;
}
