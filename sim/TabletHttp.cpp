/*
 * Sends requests through one QNetworkAccessManager and turns each reply into one call of the done
 * callback. getBytes() judges by the HTTP status, whereas getJson(), postForm() and upload() share
 * finishJson(), which judges by the code inside the JSON body. The callback comes later from the
 * event loop, except when upload() cannot open its file and calls it before returning.
 */
#include "TabletHttp.h"

#include "SimEvents.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrlQuery>

TabletHttp::TabletHttp(QObject *parent)
    : QObject(parent)
{
    // The servers are next door: no proxy of the environment in between.
    m_net.setProxy(QNetworkProxy::NoProxy);
}

void TabletHttp::getBytes(const QString &url, const Bytes &done)
{
    QNetworkReply *reply = m_net.get(QNetworkRequest(QUrl(url)));
    connect(reply, &QNetworkReply::finished, this, [reply, url, done] {
        // The reply is still emitting its signal here, so it is deleted later and stays readable
        // for the rest of the handler.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            SimEvents::say(QStringLiteral("tablet fetch failed: %1 (HTTP %2, %3)").arg(url).arg(status).arg(reply->errorString()));
            done(false, {});
            return;
        }
        done(true, reply->readAll());
    });
}

void TabletHttp::finishJson(QNetworkReply *reply, const Json &done)
{
    reply->deleteLater();
    const QString url = reply->url().toString();
    // Read before judging, so that an error reply with a JSON body still yields its code for the
    // log. A body that is not JSON gives an empty object and thus code 0, a failure.
    const QJsonObject root = QJsonDocument::fromJson(reply->readAll()).object();
    if (reply->error() != QNetworkReply::NoError || root.value(QStringLiteral("code")).toInt() != 200) {
        SimEvents::say(QStringLiteral("tablet request failed: %1 (%2, code %3)")
                           .arg(url, reply->errorString())
                           .arg(root.value(QStringLiteral("code")).toInt()));
        done(false, {});
        return;
    }
    const QJsonValue data = root.value(QStringLiteral("data"));
    // [{a},{b}] yields {a}. A missing "data" or an empty array yields an empty object with ok
    // still true, so callers check the fields they need.
    done(true, data.isArray() ? data.toArray().at(0).toObject() : data.toObject());
}

void TabletHttp::getJson(const QString &url, const Json &done)
{
    QNetworkReply *reply = m_net.get(QNetworkRequest(QUrl(url)));
    connect(reply, &QNetworkReply::finished, this, [this, reply, done] { finishJson(reply, done); });
}

void TabletHttp::postForm(const QString &url, const QList<QPair<QString, QString>> &fields, const Json &done)
{
    QUrlQuery form;
    // Encoded beforehand because QUrlQuery leaves a "+" as it is and form decoders read that as a
    // space; here it travels as %2B.
    for (const auto &f : fields)
        form.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(f.first)),
                          QString::fromLatin1(QUrl::toPercentEncoding(f.second)));
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = m_net.post(request, form.toString(QUrl::FullyEncoded).toUtf8());
    connect(reply, &QNetworkReply::finished, this, [this, reply, done] { finishJson(reply, done); });
}

void TabletHttp::upload(const QString &url, const QString &path, const QByteArray &contentType, const Json &done)
{
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        SimEvents::say(QStringLiteral("tablet upload failed: cannot read %1").arg(path));
        done(false, {});
        return;
    }
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(QFileInfo(path).fileName()));
    part.setBodyDevice(file);
    // The part reads the file while sending and does not own it. File belongs to multipart and
    // multipart to reply, so deleting the reply in finishJson() frees all three.
    file->setParent(multi);
    multi->append(part);
    QNetworkReply *reply = m_net.post(QNetworkRequest(QUrl(url)), multi);
    multi->setParent(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done] { finishJson(reply, done); });
}
