#pragma once

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>

#include <functional>

// The tablets' HTTP client: they fetch pages and files from the servers and
// hand files and answers in over the network, as real tablets do. Replies
// are judged here: a failure is logged and reported as not ok.
class TabletHttp : public QObject
{
    Q_OBJECT
public:
    using Json = std::function<void(bool ok, const QJsonObject &data)>;
    using Bytes = std::function<void(bool ok, const QByteArray &body)>;

    explicit TabletHttp(QObject *parent = nullptr);

    void getBytes(const QString &url, const Bytes &done);
    // The servers' JSON answer {"code":200,"data":{...}}; data is its "data" object.
    void getJson(const QString &url, const Json &done);
    void postForm(const QString &url, const QList<QPair<QString, QString>> &fields, const Json &done);
    // One file as multipart/form-data; data is the answer's first stored file.
    void upload(const QString &url, const QString &path, const QByteArray &contentType, const Json &done);

private:
    void finishJson(class QNetworkReply *reply, const Json &done);

    QNetworkAccessManager m_net;
};
