/*
 * Turns calls into HTTP requests and hands the parsed JSON answers to callbacks. The get and post
 * methods build a request and meet in send(). Uploads meet in upload() and startUpload(), which
 * wires an HttpUploadTransfer to the callback, and downloads go to a DownloadFileThread made on
 * first use. send() and upload() requeue their work on the manager's own thread when called from
 * another one, so callbacks run there and not on the caller's thread. Plain answers and upload
 * answers are both read by paramHttpAnswer(). An upload is cancelled through m_cancelList, which
 * its progress handler consults.
 */
#include "KvNetworkManager.h"

#include "DownloadFileThread.h"
#include "HttpUploadTransfer.h"
#include "MultipartFormBody.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace {

// Used both to build the body and in the Content-Type header. The two must stay identical, or the
// server cannot find where the parts begin.
const QByteArray kBoundary = QByteArrayLiteral("--------GI3Ef1ei4KM7KM7ae0ei4ei4ei4ae0");

// The query is appended as given, without a leading "?" from the caller; an empty one adds no "?"
// at all.
QString joinUrl(const QString &base, const QString &path, const QString &query)
{
    QString url = base + path;
    if (!query.isEmpty())
        url += QLatin1Char('?') + query;
    return url;
}

void setRawHeaders(QNetworkRequest &request, const QJsonObject &headers)
{
    // JSON numbers are doubles; 17 significant digits keep their exact value, and whole numbers
    // such as 20 still come out as "20". Values that are neither string, number nor boolean have
    // no text form here.
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        const QJsonValue v = it.value();
        const QString text = v.isString() ? v.toString()
                             : v.isDouble() ? QString::number(v.toDouble(), 'g', 17)
                             : v.isBool() ? QString::fromLatin1(v.toBool() ? "true" : "false")
                                          : QString();
        request.setRawHeader(it.key().toLocal8Bit(), text.toLocal8Bit());
    }
}

// A request body for the log, with a password value left out.
QByteArray forLog(const QByteArray &body)
{
    // Bodies come as JSON or as form text, so JSON is tried first. In a form,
    // "user=a&password=b&x=1" becomes "user=a&password=***&x=1": the first group keeps the
    // separator and the second the field name.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject() && doc.object().contains(QStringLiteral("password"))) {
        QJsonObject o = doc.object();
        o.insert(QStringLiteral("password"), QStringLiteral("***"));
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    QString text = QString::fromUtf8(body);
    static const QRegularExpression form(QStringLiteral("(^|&)(password=)[^&]*"));
    text.replace(form, QStringLiteral("\\1\\2***"));
    return text.toUtf8();
}

// Compares with the thread the object lives in, which is the GUI thread only because instance()
// moves the manager there.
bool onGuiThread(const QObject *o)
{
    return QThread::currentThread() == o->thread();
}

} // namespace

KvNetworkManager *KvNetworkManager::instance()
{
    // The initializer of a local static runs once even if several threads ask together. The move
    // has to happen inside it, because moveToThread() can only push an object away from the thread
    // that currently owns it. The network access manager is a child and moves along.
    static KvNetworkManager *manager = [] {
        auto *m = new KvNetworkManager;
        // Replies and callbacks belong to the GUI thread, whoever asked first.
        if (QCoreApplication::instance() && m->thread() != QCoreApplication::instance()->thread())
            m->moveToThread(QCoreApplication::instance()->thread());
        return m;
    }();
    return manager;
}

KvNetworkManager::KvNetworkManager() : m_manager(new QNetworkAccessManager(this))
{
    m_manager->setTransferTimeout(m_transferTimeout);
}

KvNetworkManager::~KvNetworkManager() = default;

void KvNetworkManager::setTransferTimeout(int msecs)
{
    // The value is kept as well as passed on, because uploads and the download thread, created
    // later, take it from this member. Uploads already running keep the timeout they started with.
    m_transferTimeout = msecs;
    m_manager->setTransferTimeout(msecs);
    if (m_downloadThread)
        m_downloadThread->setTransferTimeout(msecs);
}

bool KvNetworkManager::paramHttpReply(QNetworkReply *reply, HttpResult &result)
{
    const int status = int(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toUInt());
    // An aborted reply (time-out, cancel) is closed: nothing to read.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    // deleteLater() only schedules the deletion for the event loop, so the error string and the
    // URL can still be read from the reply below.
    reply->deleteLater();
    return paramHttpAnswer(status, reply->errorString(), body, reply->url(), result);
}

// Returns true once a non-empty JSON object was read, whatever its code says, so true does not
// mean that the request succeeded. The body is taken by value because it is cut in place.
bool KvNetworkManager::paramHttpAnswer(int httpStatus, const QString &errorText, QByteArray body,
                                       const QUrl &url, HttpResult &result)
{
    result.httpStatus = httpStatus;
    // No early return here: an error status may still carry JSON that explains it, and an errorMsg
    // found there replaces the transport text.
    if (result.httpStatus != 200) {
        result.errorMsg = errorText;
        qWarning().noquote() << "HTTP出错:" << result.path << result.msg << result.errorMsg
                             << result.httpStatus;
    }
    // Text after a NUL byte would make the JSON parser reject the whole document, so the body is
    // cut at the first one.
    const int zero = body.indexOf('\0');
    if (zero >= 0)
        body.truncate(zero);
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    // Covers an empty body, broken JSON and a top-level array alike. The error text set above is
    // overwritten in this case, while httpStatus still tells a transport error from an HTTP one.
    if (root.isEmpty()) {
        result.errorMsg = QStringLiteral("json is empty");
        return false;
    }
    if (root.contains(QStringLiteral("code")))
        result.code = root.value(QStringLiteral("code")).toInt(0);
    if (root.contains(QStringLiteral("msg")))
        result.msg = root.value(QStringLiteral("msg")).toString();
    // Read after "msg", so "message" wins when an answer has both.
    if (root.contains(QStringLiteral("message")))
        result.msg = root.value(QStringLiteral("message")).toString();
    if (root.contains(QStringLiteral("errorMsg")))
        result.errorMsg = root.value(QStringLiteral("errorMsg")).toString();
    if (root.contains(QStringLiteral("data"))) {
        const QJsonValue data = root.value(QStringLiteral("data"));
        if (data.isArray()) {
            result.dataType = 2;
            result.dataArray = data.toArray();
        } else if (data.isObject()) {
            result.dataType = 1;
            result.data = data.toObject();
        } else {
            // dataType stays 0 here. A string is kept as it is, while a number, a boolean or null
            // leaves dataString empty.
            result.dataString = data.toString();
        }
    }
    if (result.code != 200)
        qWarning().noquote() << "接口返回错误:" << url.toString()
                             << QJsonDocument(root).toJson(QJsonDocument::Compact);
    // This is the code inside the JSON and not the HTTP status: {"code":403} sent with HTTP 200
    // raises the signal too. It is emitted before the request's callback runs.
    if (result.code == 403)
        emit sigTokenInvalid();
    return true;
}

void KvNetworkManager::send(const QByteArray &verb, const QNetworkRequest &request,
                            const QByteArray &body, const QString &path, const QByteArray &logged,
                            const HttpCallback &callback, const QJsonValue &userData)
{
    // A QNetworkAccessManager may be used only from the thread it lives in. The lambda copies
    // every argument, so the caller's variables may be gone by the time it runs.
    if (!onGuiThread(this)) {
        QMetaObject::invokeMethod(this, [=]() { send(verb, request, body, path, logged, callback, userData); },
                                  Qt::QueuedConnection);
        return;
    }
    // Any verb other than "GET" is sent as a POST.
    QNetworkReply *reply = verb == "GET" ? m_manager->get(request) : m_manager->post(request, body);
    // finished comes after failures too, so the callback also runs for a time-out or a refused
    // connection, with result.code 0 if no JSON arrived. The reply is the context object, so the
    // connection goes away with it.
    connect(reply, &QNetworkReply::finished, reply, [this, reply, path, logged, callback, userData]() {
        HttpResult result;
        result.path = path;
        result.userData = userData;
        paramHttpReply(reply, result);
        if (result.code != 200)
            qWarning().noquote() << "request param:" << forLog(logged);
        if (callback)
            callback(result);
    }, Qt::DirectConnection);
}

void KvNetworkManager::httpGet(const QString &base, const QString &path, const QString &query,
                               const QJsonObject &headers, const HttpCallback &callback,
                               const QJsonValue &userData)
{
    QNetworkRequest request{QUrl(joinUrl(base, path, query))};
    setRawHeaders(request, headers);
    send("GET", request, QByteArray(), path, query.toUtf8(), callback, userData);
}

void KvNetworkManager::httpGet(const QString &path, const QString &query, const HttpCallback &callback,
                               const QString &token, const QJsonValue &userData, const QString &host)
{
    QNetworkRequest request{QUrl(joinUrl(host, path, query))};
    // Without a token the header is left out entirely instead of being sent empty.
    if (!token.isEmpty())
        request.setRawHeader("access_token", token.toLatin1());
    send("GET", request, QByteArray(), path, query.toUtf8(), callback, userData);
}

void KvNetworkManager::httpPost(const QString &base, const QString &path, const QJsonValue &body,
                                const QJsonObject &headers, const HttpCallback &callback,
                                const QJsonValue &userData)
{
    QNetworkRequest request{QUrl(base + path)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Applied after the content type, so a Content-Type entry in headers replaces the default set
    // above.
    setRawHeaders(request, headers);
    QByteArray bytes;
    // QJsonDocument can hold only an object or an array at its top level. Any other value,
    // including null, is posted as an empty body.
    if (body.isObject())
        bytes = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        bytes = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    send("POST", request, bytes, path, bytes, callback, userData);
}

void KvNetworkManager::httpPost2(const QString &base, const QString &path, const QByteArray &body,
                                 const HttpCallback &callback, const QJsonValue &userData)
{
    httpPost3(base, path, body, QJsonObject(), callback, userData);
}

// The body is sent byte for byte, so the caller must already have form-encoded it.
void KvNetworkManager::httpPost3(const QString &base, const QString &path, const QByteArray &body,
                                 const QJsonObject &headers, const HttpCallback &callback,
                                 const QJsonValue &userData)
{
    QNetworkRequest request{QUrl(base + path)};
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    setRawHeaders(request, headers);
    send("POST", request, body, path, body, callback, userData);
}

QString KvNetworkManager::httpPostFiles(const QString &path, const QStringList &files,
                                        const QString &token, const HttpFileCallback &callback,
                                        const QString &host, const QJsonObject &param,
                                        QObject *receiver)
{
    // A missing or non-numeric fileType gives "fileType=0". The query goes into the URL only; path
    // is passed on separately and reaches the callback without it.
    const QString url = host + path
                        + QStringLiteral("?convertType=1&fileType=%1")
                              .arg(param.value(QStringLiteral("fileType")).toInt(0));
    return upload(url, path, files, true, token, callback, param, receiver);
}

QString KvNetworkManager::httpPostFilesForOffline(const QString &base, const QString &path,
                                                  const QStringList &files,
                                                  const HttpFileCallback &callback,
                                                  const QJsonObject &param, QObject *receiver)
{
    // With cloud false, the request carries neither the token nor the device type, and error
    // reports have byte counts of 0 instead of -1.
    return upload(base + path, path, files, false, QString(), callback, param, receiver);
}

QString KvNetworkManager::upload(const QString &url, const QString &path, const QStringList &files,
                                 bool cloud, const QString &token, const HttpFileCallback &callback,
                                 const QJsonObject &param, QObject *receiver)
{
    if (!onGuiThread(this)) {
        // Replies and reports belong to the GUI thread: the upload is started
        // there, under an id made now.
        bool readable = false;
        // The caller needs its return value now, before the upload starts on the other thread, so
        // the files are checked here. One readable file is enough to go on.
        for (const QString &name : files) {
            const QFileInfo info(name);
            readable = readable || (info.isFile() && info.isReadable());
        }
        if (!readable) {
            qWarning() << "文件识别错误" << files;
            return QString();
        }
        const QString taskId = QUuid::createUuid().toString();
        QPointer<QObject> guard(receiver);
        // A null guard alone is ambiguous: there may have been no receiver, or it may have died
        // while the call was queued. Only the second case must drop the upload.
        const bool hadReceiver = receiver != nullptr;
        QMetaObject::invokeMethod(this, [=]() {
            if (hadReceiver && !guard)
                return; // its receiver is gone already
            startUpload(taskId, url, path, files, cloud, token, callback, param, guard.data());
        }, Qt::QueuedConnection);
        return taskId;
    }
    const QString taskId = QUuid::createUuid().toString();
    // On the manager's own thread the upload starts at once, so an empty id tells the caller
    // directly that nothing was started and no callback will follow.
    return startUpload(taskId, url, path, files, cloud, token, callback, param, receiver) ? taskId : QString();
}

bool KvNetworkManager::startUpload(const QString &taskId, const QString &url, const QString &path,
                                   const QStringList &files, bool cloud, const QString &token,
                                   const HttpFileCallback &callback, const QJsonObject &param,
                                   QObject *receiver)
{
    auto body = std::make_unique<MultipartFormBody>(kBoundary);
    QMimeDatabase mimes;
    for (const QString &name : files) {
        // The part reads from the file while it is sent: no copy in memory.
        body->addFile(name, {{"Content-Type", mimes.mimeTypeForFile(name).name().toUtf8()},
                             {"Content-Disposition", QStringLiteral("form-data;name=\"files\";filename=\"%1\"")
                                                         .arg(QFileInfo(name).fileName()).toUtf8()}});
    }
    // No file produced a part, so there is nothing to send. This is checked before the transfer is
    // created, which leaves nothing to clean up.
    if (body->partCount() == 0) {
        qWarning() << "文件识别错误" << files;
        return false;
    }

    HttpUploadTransfer::Headers headers{{"Content-Type", "multipart/form-data;boundary=" + kBoundary}};
    if (cloud) {
        headers.append(qMakePair(QByteArray("access_token"), token.toLatin1()));
        headers.append(qMakePair(QByteArray("device_type"), QByteArray("client")));
    }
    auto *transfer = new HttpUploadTransfer(QUrl(url), headers, std::move(body), this);
    transfer->setInactivityTimeout(m_transferTimeout);

    if (receiver) {
        connect(receiver, &QObject::destroyed, transfer, [transfer]() {
            // The mark must be set before abort(), which emits errorOccurred and finished before
            // it returns. The handlers below see it and do not call a callback that may refer to
            // the destroyed receiver.
            transfer->setProperty("rcvDest", true);
            transfer->abort();
        });
    }
    auto receiverGone = [transfer]() { return transfer->property("rcvDest").toBool(); };
    const qint64 failedCount = cloud ? -1 : 0;

    connect(transfer, &HttpUploadTransfer::uploadProgress, transfer,
            [this, transfer, taskId, cloud, path, param, callback, receiverGone](qint64 sent, qint64 total) {
        if (cloud)
            qDebug() << "上传进度" << sent << total << (total > 0 ? double(sent) / double(total) : 0.0);
        if (receiverGone())
            return;
        // A cancel request waits in the list until the next progress report of this task and is
        // acted on here.
        if (m_cancelList.contains(taskId)) {
            // Ends the transfer at once; its error and final reports follow
            // from inside abort(), so no progress is reported after them.
            m_cancelList.removeAll(taskId);
            transfer->abort();
            return;
        }
        // code stays 0 and finished stays false, which marks this as an intermediate report.
        HttpFileResult result;
        result.status = 200;
        result.bytesSent = sent;
        result.bytesTotal = total;
        result.path = path;
        result.param = param;
        if (callback)
            callback(result);
    });

    connect(transfer, &HttpUploadTransfer::errorOccurred, transfer,
            [this, taskId, path, param, callback, failedCount, receiverGone](QNetworkReply::NetworkError code) {
        qWarning() << "上传失败" << code;
        if (receiverGone())
            return;
        HttpFileResult result;
        // The status is a QNetworkReply error number and not an HTTP status: a 404 answer gives
        // 203, a time-out 4, a cancelled transfer 5. A report with finished set follows, so a
        // failed upload with a living receiver calls back at least twice.
        result.status = int(code);
        result.bytesSent = failedCount;
        result.bytesTotal = failedCount;
        result.path = path;
        result.param = param;
        m_cancelList.removeAll(taskId);
        if (callback)
            callback(result);
    });

    connect(transfer, &HttpUploadTransfer::finished, transfer,
            [this, transfer, taskId, cloud, path, param, callback, receiverGone]() {
        qDebug() << "上传完成" << transfer->error();
        // Comes before the receiver check so that the transfer is released even when nobody is
        // left to hear about it. Deferred deletion is needed because the transfer is still
        // emitting this signal.
        transfer->deleteLater();
        if (receiverGone())
            return;
        HttpResult answer;
        answer.path = path;
        // Run for failed transfers too: an HTTP error may have brought JSON with a code, and a
        // JSON code of 403 raises sigTokenInvalid here as for plain requests.
        paramHttpAnswer(transfer->httpStatus(), transfer->errorString(), transfer->answer(), transfer->url(),
                        answer);
        HttpFileResult result;
        // Stays 200 even after a failure, which was already reported with its own status. Here the
        // byte counts tell the outcome: -1 and -1 for a failure, 0 and 0 for a success, while code
        // holds the server's verdict.
        result.status = 200;
        result.code = answer.code;
        result.finished = true;
        const bool failed = transfer->error() != QNetworkReply::NoError;
        result.bytesSent = failed ? -1 : 0;
        result.bytesTotal = failed ? -1 : 0;
        result.path = path;
        result.data = answer.data;
        result.dataArray = answer.dataArray;
        result.param = param;
        if (cloud)
            qDebug() << "upload answer" << result.status << result.code;
        m_cancelList.removeAll(taskId);
        if (callback)
            callback(result);
    });

    // Last, so that all handlers are connected before the transfer can emit anything.
    transfer->start();
    return true;
}

QString KvNetworkManager::downloadFile(const DownloadFileTask &task)
{
    if (!m_downloadThread) {
        m_downloadThread = new DownloadFileThread(this);
        // A new download thread has missed earlier setTransferTimeout() calls, so it is given the
        // current value before its first task.
        m_downloadThread->setTransferTimeout(m_transferTimeout);
    }
    return m_downloadThread->addTask(task);
}

void KvNetworkManager::cancelDownload(const QString &taskId)
{
    // Without the thread no download was ever queued, so there is nothing to cancel.
    if (m_downloadThread)
        m_downloadThread->cancelTask(taskId);
}

void KvNetworkManager::cancelUpload(const QString &taskId)
{
    // Only notes the request, once per id; the upload itself ends when its progress handler next
    // looks at the list.
    if (!m_cancelList.contains(taskId))
        m_cancelList.append(taskId);
}
