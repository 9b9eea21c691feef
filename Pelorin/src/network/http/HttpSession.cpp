/*
 * Posts forms to the classroom service and turns the answers that matter into signals and stored
 * ids. A form goes out through post, and its finished handler schedules the reply's deletion and
 * passes it to readAnswer, which checks transport, HTTP status and JSON code in that order. Lesson
 * and activity calls are sent at once and their results are signalled, while reports wait in a
 * queue that limits how many run together. Image uploads take a separate path and hand the reply
 * to the caller.
 */
#include "HttpSession.h"

#include "RtcNetworkDeviceNotify.h"
#include "UrlConfig.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
// Used for both the multipart body and its Content-Type header in uploadImage: the two must name
// the same boundary, or the receiver cannot split the parts.
const QByteArray kBoundary = QByteArrayLiteral("--------GI3Ef1ei4KM7KM7ae0ei4ei4ei4ae0");
}

HttpSession *HttpSession::instance()
{
    static HttpSession session;
    return &session;
}

HttpSession::HttpSession() : m_manager(new QNetworkAccessManager(this))
{
    rtc::RtcNetworkDeviceNotify::instance()->setListener(this);
}

HttpSession::~HttpSession()
{
    // Undoes the registration made in the constructor, so that the notifier is not left with a
    // pointer to a destroyed listener.
    rtc::RtcNetworkDeviceNotify::instance()->setListener(nullptr);
}

QByteArray HttpSession::formBody(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &field : fields) {
        // The body is empty only before the first field, as each field adds at least "=". The
        // pairs (a, "1 2") and (b, "x&y") give a=1%202&b=x%26y, so a separator inside a value
        // cannot split it.
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first);
        body += '=';
        body += QUrl::toPercentEncoding(field.second);
    }
    return body;
}

void HttpSession::setBaseUrl(const QString &url)
{
    m_baseUrl = url;
}

QString HttpSession::actyGuid(int type) const
{
    // A type without a stored id gives an empty string.
    return m_actyGuids.value(type);
}

QString HttpSession::apiUrl(const QString &path) const
{
    return m_baseUrl + CLASSROOM_API + path;
}

QNetworkReply *HttpSession::post(const char *operation, const QString &url, const QByteArray &form)
{
    qDebug().noquote() << operation << "url:" << url << "body:" << form;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Read when the request is made, so a later setTransferTimeout does not change requests
    // already under way. A request that times out still emits finished, which the handlers rely on
    // to lower their counters.
    request.setTransferTimeout(m_transferTimeout);
    return m_manager->post(request, form);
}

bool HttpSession::readAnswer(const char *operation, QNetworkReply *reply, ReplyInfo &info)
{
    const QByteArray body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qDebug().noquote() << operation << "answer:" << status << body;
    if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << operation << "failed:" << reply->errorString();
        // This text survives only if the body is not a JSON object. Otherwise parseReply replaces
        // it with the errorMsg of the answer, which is empty if the answer has none.
        info.errorMsg = reply->errorString();
        parseReply(body, info);
        return false;
    }
    // A status such as 302 is not an error to QNetworkReply, so it needs its own check. A missing
    // status reads as 0 and fails here too.
    if (status < 200 || status > 299) {
        qWarning().noquote() << operation << "failed with HTTP status" << status;
        parseReply(body, info);
        return false;
    }
    if (!parseReply(body, info)) {
        qWarning().noquote() << operation << "refused:" << info.code << info.errorMsg << info.message;
        return false;
    }
    return true;
}

bool HttpSession::parseReply(const QByteArray &bytes, ReplyInfo &reply)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Only message is set on this path: code, errorMsg and root keep what the caller had in
        // them, so a fresh ReplyInfo still has code 0.
        reply.message = tr("json format error");
        return false;
    }
    const QJsonObject root = doc.object();
    reply.message = root.value(QStringLiteral("message")).toString();
    reply.errorMsg = root.value(QStringLiteral("errorMsg")).toString();
    // toInt does not convert strings: a "code" sent as the text "200" becomes 0 and the answer is
    // refused.
    reply.code = root.value(QStringLiteral("code")).toInt(0);
    reply.root = root;
    return reply.code == 200;
}

void HttpSession::httpBeginClass(const QByteArray &form)
{
    QNetworkReply *reply = post("httpBeginClass", apiUrl(PATH_COURSE_CREATE), form);
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        reply->deleteLater();
        ReplyInfo info;
        if (!readAnswer("httpBeginClass", reply, info)) {
            emit beginClass(false, QString(), QString());
            return;
        }
        // A missing or mistyped "data" gives an empty object, so it ends in the empty id check
        // below.
        const QJsonObject data = info.root.value(QStringLiteral("data")).toObject();
        const QString id = data.value(QStringLiteral("course_guid")).toString();
        // Without the lesson id nothing later can refer to the lesson.
        if (id.isEmpty()) {
            qWarning() << "httpBeginClass: answer without course_guid";
            emit beginClass(false, QString(), QString());
            return;
        }
        // A missing live_server_ip does not fail the start; listeners then get an empty ip.
        emit beginClass(true, id, data.value(QStringLiteral("live_server_ip")).toString());
    });
}

void HttpSession::httpEndClass(const QByteArray &form, const bool &emitEnd)
{
    QNetworkReply *reply = post("httpEndClass", apiUrl(PATH_COURSE_FINISH), form);
    // Copied because emitEnd is a reference, and the handler runs after this call has returned,
    // when the caller's variable may be gone.
    const bool wanted = emitEnd;
    connect(reply, &QNetworkReply::finished, this, [this, reply, wanted]() {
        reply->deleteLater();
        ReplyInfo info;
        const bool ok = readAnswer("httpEndClass", reply, info);
        if (wanted)
            emit endClass(ok);
    });
}

void HttpSession::httpBeginAction(int type, const QByteArray &form)
{
    beginActivity("httpBeginAction", PATH_ACTIVITY_NEW, type, form);
}

int HttpSession::httpBeginRandom(const QByteArray &form)
{
    // The random pick is kept as activity type 9, which always names the
    // latest draw: the id of an earlier draw, even one answered late, never
    // stands for it. Each draw's own id is kept by its record number.
    const int record = ++m_lastRandom;
    // Until the newest draw is answered with an id, actyGuid(9) is empty, and it stays empty if
    // that draw fails.
    m_actyGuids.remove(9);
    m_randomOpen.insert(record);
    ++m_pending[9];
    QNetworkReply *reply = post("httpBeginRandom", apiUrl(PATH_RANDOM_CREATE), form);
    connect(reply, &QNetworkReply::finished, this, [this, reply, record]() {
        reply->deleteLater();
        // Both pending marks are cleared before the signals go out, so a slot that asks
        // activityPending or randomPending no longer counts this draw.
        --m_pending[9];
        m_randomOpen.remove(record);
        ReplyInfo info;
        QString id;
        if (readAnswer("httpBeginRandom", reply, info)) {
            id = info.root.value(QStringLiteral("data")).toObject().value(QStringLiteral("acty_guid")).toString();
            if (id.isEmpty())
                qWarning() << "httpBeginRandom answer without acty_guid";
        }
        if (!id.isEmpty()) {
            m_randomGuids.insert(record, id);
            // QMap is ordered by key, so begin() is the lowest record number. With 65 ids stored,
            // that one is dropped, and randomActyGuid then gives an empty string for it, as for a
            // failed draw.
            while (m_randomGuids.size() > 64)
                m_randomGuids.erase(m_randomGuids.begin());
            // If draws 1 and 2 are open and 2 is answered first, type 9 gets the id of 2; the
            // later answer to 1 is stored under record 1 only.
            if (record == m_lastRandom)
                m_actyGuids.insert(9, id);
        }
        emit activityRecorded(9, !id.isEmpty());
        emit randomRecorded(record, !id.isEmpty());
    });
    return record;
}

void HttpSession::beginActivity(const char *operation, const QString &path, int type, const QByteArray &form)
{
    // Counted per type rather than flagged, since several creations of one type may be open at
    // once. An id already stored for the type is kept until an answer brings a new one, so a
    // failed creation leaves the earlier id in place.
    ++m_pending[type];
    QNetworkReply *reply = post(operation, apiUrl(path), form);
    connect(reply, &QNetworkReply::finished, this, [this, reply, operation, type]() {
        reply->deleteLater();
        --m_pending[type];
        ReplyInfo info;
        if (!readAnswer(operation, reply, info)) {
            emit activityRecorded(type, false);
            return;
        }
        const QString id = info.root.value(QStringLiteral("data")).toObject()
                               .value(QStringLiteral("acty_guid")).toString();
        if (id.isEmpty()) {
            qWarning().noquote() << operation << "answer without acty_guid";
            emit activityRecorded(type, false);
            return;
        }
        m_actyGuids.insert(type, id);
        emit activityRecorded(type, true);
    });
}

void HttpSession::logOnly(const char *operation, const QString &url, const QByteArray &form)
{
    // The queue and the finished handler keep operation as a bare pointer, so it must outlive the
    // request; the callers here pass string literals.
    m_reports.enqueue({operation, url, form});
    sendNextReports();
}

void HttpSession::sendNextReports()
{
    // As many as the network manager runs at once to one host.
    constexpr int kInFlight = 6;
    // Of ten reports queued at once, six are posted and four wait. Each finished one then makes
    // room for the next, in the order of queueing.
    while (m_reportsInFlight < kInFlight && !m_reports.isEmpty()) {
        const Report next = m_reports.dequeue();
        // The answer is only logged.
        QNetworkReply *reply = post(next.operation, next.url, next.form);
        ++m_reportsInFlight;
        const char *operation = next.operation;
        connect(reply, &QNetworkReply::finished, this, [this, reply, operation]() {
            reply->deleteLater();
            ReplyInfo info;
            readAnswer(operation, reply, info);
            // The slot must be given back before sendNextReports runs, or a full set of six would
            // never let the next report out. Failed requests finish too, so they also free their
            // slot.
            --m_reportsInFlight;
            sendNextReports();
        });
    }
}

void HttpSession::httpStudentJoin(const QByteArray &form)
{
    logOnly("httpStudentJoin", apiUrl(PATH_COURSE_JOIN), form);
}

void HttpSession::httpActionJoin(const QByteArray &form)
{
    logOnly("httpActionJoin", apiUrl(PATH_ACTIVITY_ADDSTUDENTS), form);
}

void HttpSession::httpEndAction(const QByteArray &form)
{
    logOnly("httpEndAction", apiUrl(PATH_ACTIVITY_FINISH), form);
}

void HttpSession::httpScreenShot(const QByteArray &form)
{
    logOnly("httpScreenShot", apiUrl(PATH_ACTIVITY_CENTERIMG), form);
}

void HttpSession::httpEvaluate(const QString &url, const QByteArray &form)
{
    // Unlike the other reports, this one takes a complete address and does not go through apiUrl.
    logOnly("httpEvaluate", url, form);
}

QNetworkReply *HttpSession::uploadImage(const QString &filePath, const QString &token, bool offline)
{
    auto *file = new QFile(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        qWarning() << "uploadImage: cannot open" << filePath << file->errorString();
        delete file;
        return nullptr;
    }

    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->setBoundary(kBoundary);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"files\"; filename=\"%1\"")
                       .arg(QFileInfo(filePath).fileName()));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("image/png"));
    part.setBodyDevice(file);
    // The part only points to the open file, which is read while the upload runs. Ownership goes
    // from file to multiPart and, after the post, to reply, so deleting the reply frees all three
    // and nothing goes earlier.
    file->setParent(multiPart);
    multiPart->append(part);

    QNetworkRequest request;
    // Offline uploads go to the base URL and leave token unused; the others go to the gateway with
    // the token in a header.
    if (offline) {
        request.setUrl(QUrl(m_baseUrl + QStringLiteral("/edu/previewWorkUp/upload")));
    } else {
        request.setUrl(QUrl(GATEWAY_URL + QStringLiteral("/edu/previewWorkUp/uploadInteractive")
                            + QStringLiteral("?convertType=1&fileType=5")));
        request.setRawHeader("access_token", token.toLocal8Bit());
        request.setRawHeader("device_type", "client");
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("multipart/form-data; boundary=") + kBoundary);
    request.setTransferTimeout(m_transferTimeout);
    qDebug() << "uploadImage" << request.url().toString() << filePath;

    // Its own manager, which the caller deletes with the reply: the caller
    // may free reply->manager() without touching the session's posts.
    auto *manager = new QNetworkAccessManager;
    QNetworkReply *reply = manager->post(request, multiPart);
    multiPart->setParent(reply);
    return reply;
}

void HttpSession::networkDisconnect(const std::string &text)
{
    // The text is only logged; listeners of networkChanged learn just the new state.
    qDebug() << "networkDisconnect" << QString::fromStdString(text);
    emit networkChanged(false);
}

void HttpSession::networkConnect(const std::string &text)
{
    qDebug() << "networkConnect" << QString::fromStdString(text);
    emit networkChanged(true);
}
