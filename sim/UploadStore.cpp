/*
 * Keeps uploaded files in a temporary folder and gives each a GET route on the same server. An
 * upload request passes through upload(), which hands its file parts to store(); that writes the
 * bytes under a numbered name and calls serveFile() to announce the address. serveFile() can also
 * be called directly for a file that is written by other means. The folder is a QTemporaryDir, so
 * by default the files go when this object does.
 */
#include "UploadStore.h"

#include "SimEvents.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Only a plain file name is kept: a name with separators or ".." cannot
// place a file outside the folder.
QString safeName(const QString &name)
{
    // The result is used in a URL path as well as on disk, so the characters that would start a
    // query, a fragment or an escape are replaced too. For example, "../my photo?.png" becomes
    // "my_photo_.png".
    QString base = QFileInfo(name).fileName();
    base.replace(QLatin1String(".."), QLatin1String("_"));
    for (QChar &c : base)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('?') || c == QLatin1Char('#')
            || c == QLatin1Char('&') || c == QLatin1Char('%') || c.isSpace())
            c = QLatin1Char('_');
    // A name that ends in a slash has no file name part and would leave nothing here.
    return base.isEmpty() ? QStringLiteral("file") : base;
}

QByteArray typeOf(const QString &name)
{
    // Only the text after the last dot counts, in lower case, so "A.B.PNG" is a png.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("pdf"))
        return "application/pdf";
    return "application/octet-stream";
}
} // namespace

UploadStore::UploadStore(FakeHttpServer &http, const QString &who, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_who(who)
{
}

void UploadStore::addLocalRoute()
{
    m_http.route("POST", QStringLiteral("/edu/previewWorkUp/upload"),
                 [this](const FakeHttpServer::Request &req) { return upload(req, QStringLiteral("local")); });
}

void UploadStore::addGatewayRoute(const std::function<bool(const FakeHttpServer::Request &)> &authorised)
{
    // The check is copied into the handler and runs at each request, before anything is written. A
    // refusal is told by the code in the JSON body.
    m_http.route("POST", QStringLiteral("/gateway/edu/previewWorkUp/uploadInteractive"),
                 [this, authorised](const FakeHttpServer::Request &req) {
                     if (!authorised(req))
                         return FakeHttpServer::Reply::json(R"({"code":403,"msg":"token invalid"})");
                     return upload(req, QStringLiteral("gateway"));
                 });
}

QString UploadStore::store(const QString &name, const QByteArray &data, const QByteArray &contentType)
{
    // The counter keeps two uploads of the same name apart: "a b.png" sent twice first becomes
    // "1-a_b.png" and "2-a_b.png". A number is used up even when the write fails.
    const QString stored = QStringLiteral("%1-%2").arg(++m_files).arg(safeName(name));
    const QString path = m_dir.filePath(stored);
    QFile f(path);
    // An empty result means that no route was added; upload() relies on it to leave the file out.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return QString();
    // Closing flushes the data, so a request that opens the file by its path finds all of it.
    f.close();
    return serveFile(path, contentType.isEmpty() ? typeOf(name) : contentType);
}

QString UploadStore::serveFile(const QString &path, const QByteArray &contentType)
{
    // Only the last part of path goes into the address, so files from different folders need
    // different names.
    const QString urlPath = QStringLiteral("/files/") + QFileInfo(path).fileName();
    // Read at each request: the file may be written after it was announced.
    m_http.route("GET", urlPath, [path, contentType, urlPath, this](const FakeHttpServer::Request &) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return FakeHttpServer::Reply::withStatus(404);
        SimEvents::seen(QStringLiteral("file-served"), m_who + QLatin1Char(' ') + urlPath);
        // Directly connected receivers run here, before the file's content is read and the reply
        // is returned.
        emit served(urlPath);
        return FakeHttpServer::Reply::text(f.readAll(), contentType);
    });
    return m_http.url(urlPath);
}

FakeHttpServer::Reply UploadStore::upload(const FakeHttpServer::Request &req, const QString &route)
{
    QJsonArray stored;
    // Parts without a file name are ordinary form fields. They and failed writes are skipped, so
    // the answer lists just the files that were stored.
    for (const FakeHttpServer::Part &part : req.parts) {
        if (part.filename.isEmpty())
            continue;
        const QString url = store(part.filename, part.data, part.contentType);
        if (url.isEmpty())
            continue;
        stored.append(QJsonObject{{QStringLiteral("fileAccpath"), url},
                                  {QStringLiteral("convertPath"), url},
                                  {QStringLiteral("fileName"), safeName(part.filename)},
                                  {QStringLiteral("fileSuffix"), QFileInfo(part.filename).suffix()},
                                  {QStringLiteral("filePath"), url}});
        SimEvents::seen(QStringLiteral("upload"),
                        QStringLiteral("%1 %2 %3 bytes -> %4").arg(route, part.filename).arg(part.data.size()).arg(url));
    }
    // Reached when no part had a file name and also when no file could be written.
    if (stored.isEmpty()) {
        SimEvents::say(QStringLiteral("upload refused (%1): no file part").arg(route));
        return FakeHttpServer::Reply::json(R"({"code":500,"msg":"no file"})");
    }
    const QJsonObject root{{QStringLiteral("code"), 200}, {QStringLiteral("msg"), QStringLiteral("ok")},
                           {QStringLiteral("data"), stored}};
    return FakeHttpServer::Reply::json(QJsonDocument(root).toJson(QJsonDocument::Compact));
}
