#pragma once

#include "DownloadFileTask.h"
#include "HttpFileResult.h"
#include "HttpResult.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QStringList>

#include <functional>

class DownloadFileThread;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

using HttpCallback = std::function<void(const HttpResult &)>;

// The program's HTTP client: JSON, form and multipart requests on one network
// manager, answers read in one place (paramHttpReply), downloads handed to the
// download thread. Requests, uploads and their callbacks run on the GUI thread,
// also when they are asked for on another thread.
class KvNetworkManager : public QObject
{
    Q_OBJECT
public:
    static KvNetworkManager *instance();

    // GET base + path [+ "?" + query], one raw header per key of headers.
    void httpGet(const QString &base, const QString &path, const QString &query,
                 const QJsonObject &headers, const HttpCallback &callback,
                 const QJsonValue &userData = QJsonValue());
    // GET host + path [+ "?" + query] with the header "access_token" when a token is given.
    void httpGet(const QString &path, const QString &query, const HttpCallback &callback,
                 const QString &token, const QJsonValue &userData, const QString &host);
    // POST of the compact JSON text of an object or array.
    void httpPost(const QString &base, const QString &path, const QJsonValue &body,
                  const QJsonObject &headers, const HttpCallback &callback,
                  const QJsonValue &userData = QJsonValue());
    // Form-encoded POST of a body the caller built.
    void httpPost2(const QString &base, const QString &path, const QByteArray &body,
                   const HttpCallback &callback, const QJsonValue &userData = QJsonValue());
    void httpPost3(const QString &base, const QString &path, const QByteArray &body,
                   const QJsonObject &headers, const HttpCallback &callback,
                   const QJsonValue &userData = QJsonValue());

    // Multipart uploads, one part per file that can be opened, streamed from
    // disk on a connection of their own (HttpUploadTransfer) rather than on
    // the network manager, whose upload path is many times slower. They
    // return the task id, or an empty text when nothing was sent.
    // A destroyed receiver aborts the upload and gets no report.
    QString httpPostFiles(const QString &path, const QStringList &files, const QString &token,
                          const HttpFileCallback &callback, const QString &host,
                          const QJsonObject &param = QJsonObject(), QObject *receiver = nullptr);
    QString httpPostFilesForOffline(const QString &base, const QString &path, const QStringList &files,
                                    const HttpFileCallback &callback,
                                    const QJsonObject &param = QJsonObject(),
                                    QObject *receiver = nullptr);

    QString downloadFile(const DownloadFileTask &task);
    void cancelDownload(const QString &taskId);
    void cancelUpload(const QString &taskId);

    // Fills result from a finished reply; true when its body is a non-empty
    // JSON object, whatever its code. A code of 403 emits sigTokenInvalid.
    bool paramHttpReply(QNetworkReply *reply, HttpResult &result);
    // The same from the parts of an answer: HTTP status (0 when none), the
    // transport's error text, the body and the URL it came from.
    bool paramHttpAnswer(int httpStatus, const QString &errorText, QByteArray body, const QUrl &url,
                         HttpResult &result);

    // Inactivity time-out of every transfer, 15 s unless changed.
    void setTransferTimeout(int msecs);
    int transferTimeout() const { return m_transferTimeout; }

signals:
    void sigTokenInvalid();

private:
    KvNetworkManager();
    ~KvNetworkManager() override;

    void send(const QByteArray &verb, const QNetworkRequest &request, const QByteArray &body,
              const QString &path, const QByteArray &logged, const HttpCallback &callback,
              const QJsonValue &userData);
    QString upload(const QString &url, const QString &path, const QStringList &files,
                   bool cloud, const QString &token, const HttpFileCallback &callback,
                   const QJsonObject &param, QObject *receiver);
    bool startUpload(const QString &taskId, const QString &url, const QString &path,
                     const QStringList &files, bool cloud, const QString &token,
                     const HttpFileCallback &callback, const QJsonObject &param, QObject *receiver);

    DownloadFileThread *m_downloadThread = nullptr;
    QNetworkAccessManager *m_manager;
    QStringList m_cancelList;
    int m_transferTimeout = 15000;
};
