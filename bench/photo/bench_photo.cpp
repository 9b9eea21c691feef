// Photo collection benchmark (not a test). 60 tablets announce a different
// 3 MB JPEG each (made with ffmpeg) within 100 ms; a server in another
// process (python's http.server) serves them from files. Printed: the time
// from the first announcement to the 60th tile in the program's list, and
// the program's peak resident set (wait4, through rss_launcher) against its
// level before the announcements. Beside it, in the same run and on the same
// files: curl fetching the 60 URLs one after another in one process, plus one
// ffmpeg run scaling them to 458 x 332, as a user without the program would.
// Goals: at most 1.5 x the outside tools' time; a rise below 150 MB.
#include <QCoreApplication>
#include <QDir>
#include <ctime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <vector>

#include "FakeTablet.h"
#include "RssLaunch.h"
#include "TestBroker.h"
#include "TestSupport.h"

namespace {

// Milliseconds of the monotonic clock, the same in both processes.
qint64 monotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

constexpr int kPhotos = 60;

bool run(const QString &program, const QStringList &args, int timeoutMs = 300000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QList<QByteArray> resultLine(const QString &file, const QByteArray &tag)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(tag + ' '))
            return line.split(' ');
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString photos = dir.filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    out << "making " << kPhotos << " photos with ffmpeg...\n";
    out.flush();
    if (!run(QStringLiteral("ffmpeg"),
             {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=3264x2448:rate=1,noise=alls=22:allf=t+u",
              "-frames:v", QString::number(kPhotos), "-q:v", "2", photos + QStringLiteral("/%02d.jpg")})) {
        out << "ffmpeg could not make the photos: no valid row\n";
        return 1;
    }
    qint64 total = 0;
    for (int i = 1; i <= kPhotos; ++i)
        total += QFileInfo(photos + QStringLiteral("/%1.jpg").arg(i, 2, 10, QLatin1Char('0'))).size();

    const QString address = TestSupport::uniqueLoopbackAddress();
    TestBroker broker;
    if (!broker.start(address, 1883)) {
        out << "the broker did not start: no valid row\n";
        return 1;
    }
    QProcess server;
    server.start(QStringLiteral("python3"), {"-m", "http.server", "--bind", address, "8090", "--directory", photos});
    TestSupport::waitUntil([&] { return run(QStringLiteral("curl"), {"-sf", "-o", "/dev/null", QStringLiteral("http://%1:8090/01.jpg").arg(address)}); }, 10000);
    QStringList urls;
    for (int i = 1; i <= kPhotos; ++i)
        urls << QStringLiteral("http://%1:8090/%2.jpg").arg(address).arg(i, 2, 10, QLatin1Char('0'));

    // The outside tools on the same files, first, so both find a warm page cache.
    QStringList curlArgs{"-s"};
    const QString fetched = dir.filePath(QStringLiteral("curl"));
    QDir().mkpath(fetched);
    for (int i = 0; i < kPhotos; ++i)
        curlArgs << "-o" << fetched + QStringLiteral("/%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')) << urls[i];
    const Run curl = launch(QStringLiteral(BENCH_LAUNCHER), QStringList{QStringLiteral("curl")} + curlArgs);
    const Run ffmpeg = launch(QStringLiteral(BENCH_LAUNCHER),
                              {"ffmpeg", "-y", "-loglevel", "error", "-i", fetched + "/%02d.jpg", "-vf",
                               "scale=458:332:flags=fast_bilinear", fetched + "/%02d_p.jpg"});

    // The program.
    const QString teacher = QStringLiteral("t-bench");
    std::vector<std::unique_ptr<FakeTablet>> tablets;
    for (int i = 0; i < kPhotos; ++i) {
        auto t = std::make_unique<FakeTablet>();
        t->setStudent(QStringLiteral("s%1").arg(i), QStringLiteral("学生%1").arg(i));
        if (!t->connect(address, 1883)) {
            out << "tablet could not connect\n";
            return 1;
        }
        tablets.push_back(std::move(t));
    }
    const QString result = dir.filePath(QStringLiteral("result.txt"));
    QProcess client;
    client.start(QStringLiteral(BENCH_LAUNCHER),
                 {QStringLiteral(BENCH_CLIENT), address, teacher, QString::number(kPhotos), result});
    if (!TestSupport::waitUntil([&] { return !resultLine(result, "ready").isEmpty(); }, 20000)) {
        out << "the program did not come up\n";
        return 1;
    }
    const qint64 before = resultLine(result, "ready").value(1).toLongLong();
    const qint64 firstAnnouncement = monotonicMs();
    for (int i = 0; i < kPhotos; ++i) {
        const QByteArray envelope = tablets[i]->envelope(QStringLiteral("photograph"), QStringLiteral("send"),
                                                         {{"url", urls[i]}});
        tablets[i]->publish(QStringLiteral("/edu/scr/cmd/") + teacher, envelope, 0, false, 0);
    }
    const qint64 announced = monotonicMs() - firstAnnouncement;
    client.waitForFinished(300000);
    const QList<QByteArray> launcher = client.readAllStandardOutput().trimmed().split(' ');
    const QList<QByteArray> done = resultLine(result, "done");
    const bool valid = launcher.size() == 3 && launcher[0] == "0" && done.size() == 4;
    server.terminate();
    server.waitForFinished();

    const double toolsSeconds = curl.seconds + ffmpeg.seconds;
    out << QStringLiteral("%1 photos, %2 MB in all, announced within %3 ms\n")
               .arg(kPhotos).arg(total / 1048576.0, 0, 'f', 1).arg(announced);
    out << QStringLiteral("%1 %2 %3\n").arg("", -34).arg("seconds", 9).arg("peak MB", 9);
    if (valid) {
        const double seconds = (done[2].toLongLong() - firstAnnouncement) / 1000.0;
        const double peakMb = launcher[1].toDouble() / 1024.0;
        out << QStringLiteral("%1 %2 %3  (before %4 MB, rise %5 MB; goal below 150)\n")
                   .arg("Pelorin photo session", -34).arg(seconds, 9, 'f', 2).arg(peakMb, 9, 'f', 1)
                   .arg(before / 1024.0, 0, 'f', 1).arg(peakMb - before / 1024.0, 0, 'f', 1);
        out << QStringLiteral("%1 %2   ratio %3x (goal at most 1.5x)\n")
                   .arg("", -34).arg("", 9).arg(seconds / toolsSeconds, 0, 'f', 2);
    } else {
        out << QStringLiteral("%1 %2\n").arg("Pelorin photo session", -34).arg("not valid: the run did not finish");
    }
    out << QStringLiteral("%1 %2 %3\n").arg("curl, 60 URLs in one process", -34)
               .arg(curl.ok ? QString::number(curl.seconds, 'f', 2) : QStringLiteral("failed"), 9).arg(curl.peakMb, 9, 'f', 1);
    out << QStringLiteral("%1 %2 %3\n").arg("ffmpeg, 60 scaled to 458x332", -34)
               .arg(ffmpeg.ok ? QString::number(ffmpeg.seconds, 'f', 2) : QStringLiteral("failed"), 9).arg(ffmpeg.peakMb, 9, 'f', 1);
    out << QStringLiteral("%1 %2\n").arg("curl + ffmpeg", -34).arg(toolsSeconds, 9, 'f', 2);
    return valid ? 0 : 1;
}
