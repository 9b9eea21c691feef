#include "DownloadFileThread.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

struct DownloadFileThread::Running {
    QString id;
    DownloadFileTask task;
    QNetworkReply *reply = nullptr;
    QFile *part = nullptr;   // "<target>.part", open while the body arrives
    bool writeFailed = false;
    qint64 written = 0;
};

namespace {
constexpr qint64 kReadBufferSize = 1 << 20;

QString partName(const QString &target)
{
    return target + QStringLiteral(".part");
}

// A body over the task's bound ends the transfer; the caller sees a failed
// download like any other.
bool overBound(const DownloadFileTask &task, qint64 bytes, const char *how)
{
    if (task.maxBytes <= 0 || bytes <= task.maxBytes)
        return false;
    qWarning().noquote() << "download cut:" << task.url << how << bytes << "bytes, more than" << task.maxBytes;
    return true;
}

bool isSuccess(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
}
} // namespace

DownloadFileThread::DownloadFileThread(QObject *parent) : QThread(parent) {}

DownloadFileThread::~DownloadFileThread()
{
    {
        QMutexLocker lock(&m_mutex);
        m_tasks.clear();
        m_shutdown = true;
    }
    quit();
    wait();
    delete m_manager;
}

QString DownloadFileThread::addTask(const DownloadFileTask &task)
{
    // URLs come from peers: only http and https are fetched. Qt's network
    // manager would read file: and data: URLs too.
    const QUrl url(task.url);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning() << "download refused, not an http or https URL:" << task.url;
        if (task.callback) {
            HttpFileResult result;
            result.status = int(QNetworkReply::ProtocolUnknownError);
            result.bytesSent = -1;
            result.bytesTotal = -1;
            result.param = task.param;
            task.callback(result);
            result.status = 200;
            result.finished = true;
            result.filePath = task.filePath;
            task.callback(result);
        }
        return QString();
    }
    const QFileInfo target(task.filePath);
    QDir().mkpath(target.absolutePath());
    if (target.exists() && target.isFile()) {
        HttpFileResult result;
        result.status = 200;
        result.finished = true;
        result.filePath = task.filePath;
        result.param = task.param;
        if (task.callback)
            task.callback(result);
        return QString();
    }

    const QString id = QUuid::createUuid().toString();
    DownloadFileTask queued = task;
    queued.param.insert(QStringLiteral("taskId"), id);
    bool needStart = false;
    {
        QMutexLocker lock(&m_mutex);
        m_tasks.insert(id, queued);
        // While the thread is active its loop picks the task up: after the
        // running download, or when it rechecks the queue on its way out.
        if (!m_active) {
            m_active = true;
            needStart = true;
        }
    }
    if (needStart) {
        wait(); // the previous run may still be returning
        start(QThread::InheritPriority);
    }
    return id;
}

void DownloadFileThread::cancelTask(const QString &taskId)
{
    if (taskId.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    if (m_tasks.remove(taskId) > 0)
        return;
    m_cancelled.append(taskId);
    QNetworkAccessManager *manager = m_manager;
    lock.unlock();
    // Abort the running download now instead of waiting for its next progress.
    if (manager) {
        QMetaObject::invokeMethod(manager, [this, taskId]() {
            if (m_running && m_running->id == taskId && m_running->reply)
                m_running->reply->abort();
        }, Qt::QueuedConnection);
    }
}

void DownloadFileThread::run()
{
    if (!m_manager) {
        auto *manager = new QNetworkAccessManager;
        // Redirects are followed, but never from https down to http.
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        QMutexLocker lock(&m_mutex);
        m_manager = manager;
    }
    m_manager->setTransferTimeout(m_transferTimeout);
    for (;;) {
        startNextTask();
        exec();
        QMutexLocker lock(&m_mutex);
        if (m_shutdown && m_running) {
            // Destroyed during a download: end it without a report.
            m_cancelled.append(m_running->id);
            lock.unlock();
            m_running->reply->abort();
            lock.relock();
        }
        if (m_tasks.isEmpty() || m_shutdown) {
            m_active = false;
            return;
        }
    }
}

bool DownloadFileThread::isCancelled(const QString &id)
{
    QMutexLocker lock(&m_mutex);
    return m_cancelled.contains(id);
}

void DownloadFileThread::startNextTask()
{
    QMutexLocker lock(&m_mutex);
    if (m_tasks.isEmpty() || m_shutdown) {
        quit();
        return;
    }
    if (m_busy)
        return;
    m_busy = true;
    auto first = m_tasks.begin();
    auto *r = new Running;
    r->id = first.key();
    r->task = first.value();
    m_tasks.erase(first);
    lock.unlock();

    m_running = r;
    r->reply = m_manager->get(QNetworkRequest(QUrl(r->task.url)));
    QNetworkReply *reply = r->reply;
    // Bounded: the network waits while the file is written, instead of the
    // whole body piling up in memory.
    reply->setReadBufferSize(kReadBufferSize);
    connect(reply, &QNetworkReply::downloadProgress, reply, [this, r](qint64 received, qint64 total) {
        if (isCancelled(r->id)) {
            r->reply->abort();
            return;
        }
        if (isSuccess(r->reply))
            report(r, 200, false, received, total, false);
    }, Qt::DirectConnection);
    connect(reply, &QNetworkReply::readyRead, reply, [this, r]() { onReadyRead(r); },
            Qt::DirectConnection);
    connect(reply, &QNetworkReply::errorOccurred, reply, [this, r](QNetworkReply::NetworkError code) {
        if (!isCancelled(r->id))
            report(r, int(code), false, -1, -1, false);
    }, Qt::DirectConnection);
    connect(reply, &QNetworkReply::finished, reply, [this, r]() { onFinished(r); },
            Qt::DirectConnection);
}

void DownloadFileThread::onReadyRead(Running *r)
{
    // Only a successful answer is written; the body of an error page is not.
    if (!isSuccess(r->reply) || r->writeFailed) {
        r->reply->readAll();
        return;
    }
    if (!r->part) {
        const qint64 announced = r->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (overBound(r->task, announced, "announces")) {
            r->writeFailed = true;
            r->reply->abort();
            return;
        }
        r->part = new QFile(partName(r->task.filePath));
        if (!r->part->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qWarning() << "download: cannot write" << r->part->fileName() << r->part->errorString();
            r->writeFailed = true;
            r->reply->abort();
            return;
        }
    }
    const QByteArray chunk = r->reply->readAll();
    if (overBound(r->task, r->written + chunk.size(), "sends at least")) {
        r->writeFailed = true;
        r->reply->abort();
        return;
    }
    r->written += chunk.size();
    if (r->part->write(chunk) != chunk.size()) {
        qWarning() << "download: writing" << r->part->fileName() << "failed:" << r->part->errorString();
        r->writeFailed = true;
        r->reply->abort();
    }
}

void DownloadFileThread::onFinished(Running *r)
{
    QNetworkReply *reply = r->reply;
    bool cancelled = false;
    {
        QMutexLocker lock(&m_mutex);
        cancelled = m_cancelled.removeAll(r->id) > 0;
    }

    bool ok = !cancelled && !r->writeFailed && reply->error() == QNetworkReply::NoError && isSuccess(reply);
    if (ok) {
        onReadyRead(r); // whatever is left unread
        ok = !r->writeFailed;
    }
    if (ok && !r->part) {
        // An empty body still makes a (zero-length) file.
        r->part = new QFile(partName(r->task.filePath));
        if (!r->part->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qWarning() << "download: cannot write" << r->part->fileName() << r->part->errorString();
            ok = false;
        }
    }
    if (r->part) {
        if (ok && !r->part->flush())
            ok = false;
        r->part->close();
    }
    if (ok) {
        const QString target = r->task.filePath;
        if (QFileInfo::exists(target)) {
            // A file that appeared meanwhile is left untouched.
            r->part->remove();
        } else if (!r->part->rename(target)) {
            qWarning() << "download: cannot rename to" << target << r->part->errorString();
            ok = false;
        }
    }
    if (!ok && r->part)
        r->part->remove();

    if (!cancelled) {
        if (r->writeFailed || (reply->error() == QNetworkReply::NoError && !isSuccess(reply)))
            qWarning() << "download failed:" << r->task.url << "HTTP"
                       << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (ok)
            report(r, 200, true, 0, 0, true);
        else
            report(r, 200, true, -1, -1, true);
    }

    // The reply can still emit (a progress posted before an abort): nothing
    // may reach the lambdas that hold r once it is gone.
    QObject::disconnect(reply, nullptr, reply, nullptr);
    reply->deleteLater();
    delete r->part;
    m_running = nullptr;
    delete r;
    {
        QMutexLocker lock(&m_mutex);
        m_busy = false;
    }
    startNextTask();
}

void DownloadFileThread::report(Running *r, int status, bool finished, qint64 sent, qint64 total,
                                bool withPath)
{
    if (!r->task.callback)
        return;
    HttpFileResult result;
    result.status = status;
    result.finished = finished;
    result.bytesSent = sent;
    result.bytesTotal = total;
    if (withPath)
        result.filePath = r->task.filePath;
    result.param = r->task.param;
    r->task.callback(result);
}
