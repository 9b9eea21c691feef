// The measured side of the transfer benchmark: one download or one upload
// through KvNetworkManager, exit status 0 when it succeeded. Built from the
// HTTP client's own sources so that only the libraries it uses are loaded.
#include "KvNetworkManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

int download(const QString &url, const QString &target)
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
    KvNetworkManager::instance()->downloadFile(task);
    qApp->exec();
    return rc;
}

int upload(const QString &base, const QString &file)
{
    int rc = 1;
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

// The same upload as Qt's network manager sends it (QHttpMultiPart with the
// file as body device): the way uploads went before they had a connection of
// their own, kept as the reference row of the table.
int uploadThroughManager(const QString &base, const QString &file)
{
    QNetworkAccessManager manager;
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->setBoundary("--------GI3Ef1ei4KM7KM7ae0ei4ei4ei4ae0");
    auto *body = new QFile(file, multiPart);
    if (!body->open(QIODevice::ReadOnly))
        return 1;
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data;name=\"files\";filename=\"%1\"").arg(QFileInfo(file).fileName()));
    part.setBodyDevice(body);
    multiPart->append(part);
    QNetworkRequest request(QUrl(base + "/edu/previewWorkUp/upload"));
    QNetworkReply *reply = manager.post(request, multiPart);
    multiPart->setParent(reply);
    QObject::connect(reply, &QNetworkReply::finished, qApp, &QCoreApplication::quit);
    qApp->exec();
    return reply->error() == QNetworkReply::NoError ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    KvNetworkManager::instance()->setTransferTimeout(60000);
    if (args.at(1) == "--download")
        return download(args.at(2), args.at(3));
    if (args.at(1) == "--upload")
        return upload(args.at(2), args.at(3));
    if (args.at(1) == "--upload-qt-manager")
        return uploadThroughManager(args.at(2), args.at(3));
    if (args.at(1) == "--idle")
        return 0; // start-up and exit only: the floor of the two rows above
    return 2;
}
