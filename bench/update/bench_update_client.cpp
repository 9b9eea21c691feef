// The measured program of the update download benchmark: downloads a
// package with UpdateDownloader, resuming after every cut as the network
// notice would, then checks it with Md5Check. Exit 0 when the digest matches.
#include "Md5Check.h"
#include "UpdateDownloader.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    UpdateDownloader downloader;
    downloader.setRenameWhenComplete(false);
    Md5Check check;
    check.setFilePath(args.at(2) + QStringLiteral(".part"));
    check.setExpectedMd5(args.at(3));
    int result = 1;
    QObject::connect(&check, &Md5Check::checkedFinished, [&](bool ok) { result = ok ? 0 : 1; app.quit(); });
    QObject::connect(&downloader, &UpdateDownloader::finished, [&](const QByteArray &, const QString &error) {
        if (!error.isEmpty())
            app.quit();
        else
            check.start();
    });
    // Stands in for the network monitor: the network is back at once.
    QTimer notice;
    QObject::connect(&notice, &QTimer::timeout, [&] {
        if (downloader.isInterrupted())
            downloader.setNetworkConnectStatus(true);
    });
    notice.start(10);
    downloader.download(args.at(1), args.at(2), false);
    app.exec();
    check.wait();
    return result;
}
