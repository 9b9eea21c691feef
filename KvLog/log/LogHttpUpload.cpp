/*
 * Builds JSON records from log messages and posts them to a server, keeping bodies that could not
 * be delivered for another try. The record builders may run on other threads: they take short
 * locks and hand the finished body to this object's own thread through a queued call, and the
 * network work happens there. A finished post either puts its body in the retry store or corrects
 * the clock from the answer. The timer sends a partly filled batch and empties the retry store
 * back into the queue. Record times are a steady clock plus an offset, so they depend on the
 * latest server answer and not on later changes of the system clock.
 */
#include "LogHttpUpload.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <chrono>

#ifndef KVLOG_DEFAULT_SERVER
// Used when the build defines no server of its own, and until setUploadInfo names one.
#define KVLOG_DEFAULT_SERVER "http://127.0.0.1:8090"
#endif

namespace {

// A stalled request is aborted after this time and finishes with an error. Without it, a hung post
// would stay in flight and its body would not reach the retry store.
constexpr int kTransferTimeoutMs = 15000;

// Id128 gives 32 hex digits without braces or hyphens.
QString plainUuid()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

QNetworkRequest jsonRequest(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(kTransferTimeoutMs);
    return request;
}

} // namespace

LogHttpUpload::LogHttpUpload(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_timer(new QTimer(this))
{
    m_server = defaultServer();
    m_bootId = plainUuid();

    // The first tick comes one full interval after construction, and ticks need a running event
    // loop in this object's thread.
    m_timer->setInterval(60000);
    connect(m_timer, &QTimer::timeout, this, &LogHttpUpload::slotTimeout);
    m_timer->start();

    // Until the server answers, the offset maps the steady clock to the system time read here. A
    // system clock changed later does not move the record times.
    m_clockOffset.store(QDateTime::currentMSecsSinceEpoch() - steadyMSecs());

    // The id lives in a file in the home directory so that later runs report the same one, while
    // the boot id is new for every object. If a new id cannot be written, it still serves this
    // run.
    const QString idPath = QDir::homePath() + QStringLiteral("/.loguuid");
    QDir().mkpath(QFileInfo(idPath).absolutePath());
    QFile idFile(idPath);
    if (idFile.exists()) {
        if (idFile.open(QIODevice::ReadOnly))
            m_uuid = QString::fromUtf8(idFile.readAll());
    } else {
        m_uuid = plainUuid();
        if (idFile.open(QIODevice::WriteOnly))
            idFile.write(m_uuid.toUtf8());
    }
}

LogHttpUpload::~LogHttpUpload() = default;

qint64 LogHttpUpload::steadyMSecs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString LogHttpUpload::defaultServer()
{
    return QStringLiteral(KVLOG_DEFAULT_SERVER);
}

void LogHttpUpload::setTimerInterval(int msec)
{
    m_timer->setInterval(msec);
}

int LogHttpUpload::timerInterval() const
{
    return m_timer->interval();
}

// The store keeps at least one body, so 0 or a negative count means 1. Lowering the limit does not
// trim at once: the next failed post removes the surplus.
void LogHttpUpload::setMaxFailedBodies(int count)
{
    QMutexLocker locker(&m_failedMutex);
    m_maxFailed = qMax(1, count);
}

int LogHttpUpload::maxFailedBodies() const
{
    QMutexLocker locker(&m_failedMutex);
    return m_maxFailed;
}

int LogHttpUpload::failedBodyCount() const
{
    QMutexLocker locker(&m_failedMutex);
    return m_failed.size();
}

int LogHttpUpload::pendingRecordCount() const
{
    QMutexLocker locker(&m_pendingMutex);
    return m_pending.size();
}

QString LogHttpUpload::server() const
{
    QMutexLocker locker(&m_infoMutex);
    return m_server;
}

QString LogHttpUpload::uuid() const
{
    QMutexLocker locker(&m_infoMutex);
    return m_uuid;
}

QString LogHttpUpload::bootId() const
{
    QMutexLocker locker(&m_infoMutex);
    return m_bootId;
}

qint64 LogHttpUpload::clockOffset() const
{
    return m_clockOffset.load();
}

qint64 LogHttpUpload::serverTime() const
{
    return m_serverTime.load();
}

void LogHttpUpload::setUploadInfo(const QString &app, const QString &device, const QString &os,
                                  const QString &os_version, const QString &client_version,
                                  const QString &server)
{
    {
        // This lock must end before requestTime: on the object's own thread the call below runs
        // directly, and server() takes the same non-recursive mutex, so holding it would deadlock.
        QMutexLocker locker(&m_infoMutex);
        m_app = app;
        m_device = device;
        m_os = os;
        m_osVersion = os_version;
        m_clientVersion = client_version;
        if (!server.isEmpty())
            m_server = server.contains(QLatin1String("http")) ? server
                                                              : QStringLiteral("http://") + server;
    }
    // Network requests belong to the uploader's own thread.
    QMetaObject::invokeMethod(this, [this] { requestTime(); }, Qt::AutoConnection);
}

void LogHttpUpload::setUploadUserInfo(const QString &user_name, const QString &user_id)
{
    QMutexLocker locker(&m_infoMutex);
    m_userName = user_name;
    m_userId = user_id;
}

QJsonObject LogHttpUpload::makeRecord(bool error, int type, const QString &msg) const
{
    // With a steady clock of 6000 and an offset of 995000 the record is stamped 1001000.
    const qint64 timeMs = steadyMSecs() + m_clockOffset.load();
    const QString timeString = QDateTime::fromMSecsSinceEpoch(timeMs).toString(
        QStringLiteral("yyyy-MM-dd hh:mm:ss-z"));

    QMutexLocker locker(&m_infoMutex);
    QJsonObject record;
    record.insert(QStringLiteral("app"), m_app);
    record.insert(QStringLiteral("device"), m_device);
    record.insert(QStringLiteral("os"), m_os);
    // Error and normal records spell five keys differently (os_version against osVersion, and so
    // on), while the time keys are the same in both. Whoever reads the records depends on both
    // spellings.
    record.insert(error ? QStringLiteral("os_version") : QStringLiteral("osVersion"), m_osVersion);
    record.insert(error ? QStringLiteral("client_version") : QStringLiteral("clientVersion"),
                  m_clientVersion);
    record.insert(error ? QStringLiteral("user_name") : QStringLiteral("userName"), m_userName);
    record.insert(error ? QStringLiteral("user_id") : QStringLiteral("userId"), m_userId);
    record.insert(QStringLiteral("type"), type);
    record.insert(QStringLiteral("uuid"), m_uuid);
    record.insert(error ? QStringLiteral("boot_id") : QStringLiteral("bootId"), m_bootId);
    record.insert(QStringLiteral("msg"), msg);
    record.insert(QStringLiteral("level"), error ? 2 : 1);
    // A double holds whole milliseconds exactly up to 2^53, far beyond present times.
    record.insert(QStringLiteral("time_ms"), double(timeMs));
    record.insert(QStringLiteral("time_string"), timeString);
    return record;
}

void LogHttpUpload::postQueued(const QByteArray &body)
{
    // Queued even when the caller is already on this thread, so no caller starts network work
    // itself. The call finds its target by name at run time: uploadMainData must stay a slot with
    // this exact signature.
    QMetaObject::invokeMethod(this, "uploadMainData", Qt::QueuedConnection,
                              Q_ARG(QByteArray, body));
}

void LogHttpUpload::postRecords(const QJsonArray &records)
{
    postQueued(QJsonDocument(records).toJson(QJsonDocument::Compact));
}

// Copying and clearing under one hold of the lock puts each record in exactly one batch, whether
// the eleventh record or the timer takes it.
QJsonArray LogHttpUpload::takePendingLocked()
{
    QJsonArray batch;
    for (const QJsonObject &r : qAsConst(m_pending))
        batch.append(r);
    m_pending.clear();
    return batch;
}

void LogHttpUpload::uploadErrorLog(int type, const QString &msg)
{
    // A lone error record is still wrapped in an array, so the server gets the same outer shape as
    // for a batch.
    postRecords(QJsonArray{makeRecord(true, type, msg)});
}

void LogHttpUpload::uploadNormalLog(int type, const QString &msg)
{
    // Built before the pending lock is taken, because makeRecord takes the identity lock; the two
    // are not held together.
    const QJsonObject record = makeRecord(false, type, msg);
    QJsonArray batch;
    {
        QMutexLocker locker(&m_pendingMutex);
        m_pending.append(record);
        // The eleventh record makes the size 11 and takes all eleven; with ten or fewer, the
        // records wait for more or for the timer.
        if (m_pending.size() > 10)
            batch = takePendingLocked();
    }
    if (!batch.isEmpty())
        postRecords(batch);
}

void LogHttpUpload::requestTime()
{
    QNetworkReply *reply = m_network->get(jsonRequest(server() + QStringLiteral("/datetime")));
    connect(reply, &QNetworkReply::finished, this, &LogHttpUpload::slotTime);
}

// Accepts only a JSON object with a number under "data"; other answers leave the clock as it is.
// If the answer is 1000000 while the steady clock reads 5000, the offset becomes 995000. Zero or a
// negative number is stored as the server time but does not move the clock.
void LogHttpUpload::applyServerTime(const QByteArray &answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    if (!doc.isObject())
        return;
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    if (!data.isDouble())
        return;
    const qint64 time = qint64(data.toDouble());
    m_serverTime.store(time);
    if (time > 0)
        m_clockOffset.store(time - steadyMSecs());
}

void LogHttpUpload::slotTime()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    if (reply->error() == QNetworkReply::NoError)
        applyServerTime(reply->readAll());
    reply->deleteLater();
}

// The address is read at sending time, so a retried body goes to the server set now, not to the
// one it first failed on.
void LogHttpUpload::uploadMainData(QByteArray body)
{
    QNetworkReply *reply = m_network->post(jsonRequest(server() + QStringLiteral("/transition")),
                                           body);
    // The reply carries its body along, so that slotUpload can store it for retry if the post
    // fails.
    reply->setProperty("data", body);
    ++m_inFlight;
    connect(reply, &QNetworkReply::finished, this, &LogHttpUpload::slotUpload);
}

void LogHttpUpload::slotUpload()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // HTTP error statuses count as errors here too, so a body the server rejects is also kept and
    // retried.
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "add to list" << reply->errorString();
        int dropped = 0;
        int kept = 0;
        {
            QMutexLocker locker(&m_failedMutex);
            m_failed.append(reply->property("data").toByteArray());
            // Oldest bodies go first: with a limit of 3 and 3 stored, a fourth failure drops one
            // and keeps 3.
            while (m_failed.size() > m_maxFailed) {
                m_failed.removeFirst();
                ++dropped;
            }
            kept = m_failed.size();
        }
        if (dropped > 0)
            qWarning("log upload: retry store full, dropped %d oldest bodies, %d kept", dropped,
                     kept);
    } else {
        applyServerTime(reply->readAll());
    }
    --m_inFlight;
    // The reply is still emitting its signal here, so it must not be deleted directly.
    reply->deleteLater();
}

void LogHttpUpload::slotTimeout()
{
    QJsonArray batch;
    {
        QMutexLocker locker(&m_pendingMutex);
        batch = takePendingLocked();
    }
    if (!batch.isEmpty())
        postRecords(batch);

    QList<QByteArray> retry;
    {
        QMutexLocker locker(&m_failedMutex);
        if (!m_failed.isEmpty()) {
            // The store is emptied before the bodies are posted again. One that fails again
            // returns through slotUpload and waits for a later tick, so a dead server causes no
            // tight loop.
            retry.swap(m_failed);
            qDebug("send no list");
        }
    }
    for (const QByteArray &body : qAsConst(retry))
        postQueued(body);
}
