/*
 * Runs one download at a time as a small state machine around m_active and m_reply. download()
 * resets the state and start() sends the request; httpReadyRead() writes blocks to the part file
 * once acceptReply() has approved the status. A transport failure drops the reply but keeps
 * m_active, and setNetworkConnectStatus(true) then calls start() again from the bytes already
 * written. Completion and other failures clear m_active and emit finished.
 */
#include "UpdateDownloader.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

namespace {
constexpr int TransferTimeoutMs = 15000;
constexpr qint64 ReadBufferBytes = 4 * 1024 * 1024;

// First byte of a "bytes S-E/T" Content-Range, or -1.
qint64 contentRangeStart(const QByteArray &value)
{
    // "bytes 500-999/1000" gives 500, and "*" is allowed as an unknown total. Nineteen digits can
    // still exceed qint64; toLongLong() then reports failure and the result is -1.
    static const QRegularExpression re(QStringLiteral("^\\s*bytes\\s+(\\d{1,19})-\\d{1,19}/(\\d{1,19}|\\*)\\s*$"));
    const auto m = re.match(QString::fromLatin1(value));
    if (!m.hasMatch())
        return -1;
    bool ok = false;
    const qint64 start = m.captured(1).toLongLong(&ok);
    return ok ? start : -1;
}
} // namespace

UpdateDownloader::UpdateDownloader(QObject *parent)
    : QObject(parent)
{
}

UpdateDownloader::~UpdateDownloader()
{
    // Disconnected first so that no signal of the reply reaches a half-destroyed object. The
    // manager is a child of this object and owns the reply, so both are deleted with it.
    if (m_reply)
        m_reply->disconnect(this);
    closeFile();
}

bool UpdateDownloader::isFetchableUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void UpdateDownloader::download(const QString &url, const QString &localPath, bool appendName)
{
    // A transfer still running is dropped without a finished signal.
    if (m_reply)
        dropReply();
    closeFile();
    m_active = true;
    m_url = url;
    m_localPath = localPath;
    m_appendName = appendName;
    m_bytesWritten = 0;
    m_resumeOffset = 0;
    start();
}

void UpdateDownloader::start()
{
    const QUrl url = QUrl::fromEncoded(m_url.toUtf8(), QUrl::TolerantMode);
    if (!isFetchableUrl(url)) {
        fail(tr("unsupported url %1").arg(m_url));
        return;
    }
    m_filePath = m_localPath;
    if (m_appendName) {
        const QString name = QFileInfo(url.path()).fileName();
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
            fail(tr("unsupported url %1").arg(m_url));
            return;
        }
        QDir().mkpath(m_localPath);
        m_filePath = m_localPath + QLatin1Char('/') + name;
    }
    // Offset 0 means a fresh start, so an old part file goes; a resumed transfer needs it and
    // appends.
    if (m_resumeOffset == 0)
        QFile::remove(partPath());
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    closeFile();
    m_file = new QFile(partPath(), this);
    // Unbuffered: every block goes straight to the file, so the size on disk
    // is the resume offset after a cut.
    const QIODevice::OpenMode mode = QIODevice::Unbuffered | (m_resumeOffset != 0
        ? QIODevice::WriteOnly | QIODevice::Append
        : QIODevice::WriteOnly | QIODevice::Truncate);
    if (!m_file->open(mode)) {
        closeFile();
        fail(tr("write %1 file failed").arg(m_localPath));
        return;
    }

    auto *manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Sent for a first request too, as "bytes=0-", so a 206 answer is normal even without a
    // resume.
    request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(m_resumeOffset) + '-');
    // Aborts the reply after 15 s without data; onError() sees that as a transport failure, so the
    // transfer waits to be resumed.
    request.setTransferTimeout(TransferTimeoutMs);
    m_judged = false;
    m_reply = manager->get(request);
    // Memory stays bounded when the disk is slower than the network.
    m_reply->setReadBufferSize(ReadBufferBytes);
    qDebug() << "////m_reply" << m_url << "from" << m_resumeOffset;
    connect(m_reply, &QNetworkReply::downloadProgress, this, &UpdateDownloader::slotDownloadProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownloader::httpReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownloader::onFinished);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &UpdateDownloader::onError);
}

void UpdateDownloader::abort()
{
    if (!m_reply)
        return;
    fail(tr("download aborted"));
}

void UpdateDownloader::setNetworkConnectStatus(bool online)
{
    qDebug() << "setNetworkConnectStatus=============" << online;
    // Only an interrupted transfer resumes; a running one goes on.
    if (!m_active || !online || m_reply)
        return;
    // With 3000000 bytes written, the next request asks for "bytes=3000000-".
    m_resumeOffset = m_bytesWritten;
    start();
}

// Judges the status once per reply, before a byte is written. False means either a status outside
// 2xx, with the transfer still active, or a range mismatch that has already gone through fail();
// callers tell them apart by m_active.
bool UpdateDownloader::acceptReply()
{
    if (m_judged)
        return true;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        return false; // an error page; onFinished ends the transfer
    // A missing or unreadable Content-Range yields -1, which matches no offset and is refused,
    // since appending at the wrong place would corrupt the file.
    const qint64 rangeStart = status == 206 ? contentRangeStart(m_reply->rawHeader("Content-Range")) : 0;
    if (status == 206 && rangeStart != m_resumeOffset) {
        qWarning() << "download: range answer" << m_reply->rawHeader("Content-Range")
                   << "does not start at" << m_resumeOffset;
        fail(tr("unexpected range answer from %1").arg(m_url));
        return false;
    }
    if (status != 206 && m_resumeOffset != 0) {
        // The server sends the whole file again: start the file over.
        qDebug() << "download: range ignored, restarting" << m_url;
        m_file->resize(0);
        m_file->seek(0);
        m_resumeOffset = 0;
        m_bytesWritten = 0;
    }
    m_judged = true;
    return true;
}

void UpdateDownloader::httpReadyRead()
{
    if (!m_reply || !m_file || !acceptReply())
        return;
    const QByteArray data = m_reply->readAll();
    // A short write, as on a full disk, ends the transfer; m_bytesWritten grows only after a
    // complete write because it becomes the resume offset.
    if (m_file->write(data) != data.size()) {
        fail(tr("write %1 file failed").arg(m_localPath));
        return;
    }
    m_bytesWritten += data.size();
}

void UpdateDownloader::slotDownloadProgress(qint64, qint64 total)
{
    if (!m_judged)
        return;
    // The reply counts only its own bytes, so the offset is added: resumed at 300 of 1000, its
    // total of 700 is reported as 1000. A negative total means unknown and is passed on as it is.
    emit downloadProgress(m_bytesWritten, total < 0 ? total : total + m_resumeOffset);
}

void UpdateDownloader::onError(QNetworkReply::NetworkError code)
{
    qDebug() << "onError==================>"
             << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    if (code == QNetworkReply::NoError || !m_reply)
        return;
    // Errors from 100 on are answers of the server (404, 500, ...), ended by
    // onFinished; below are failures of the transport, which wait for the
    // network to come back.
    if (code >= QNetworkReply::ProxyConnectionRefusedError)
        return;
    // No finished signal is sent and m_active stays true, which is what isInterrupted() reports.
    // Data still unread in the reply is lost and fetched again on resume. Dropping the reply also
    // disconnects its finished signal, so onFinished() does not end the transfer.
    dropReply(false); // the reply has ended; aborting it again is an error
    closeFile();
}

void UpdateDownloader::onFinished()
{
    if (sender() != m_reply || !m_reply)
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(m_reply->errorString());
        return;
    }
    // A status outside 2xx can arrive without a network error, for example a redirect that was not
    // followed.
    if (!acceptReply()) {
        if (m_active) {
            const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            fail(tr("server answered %1 for %2").arg(status).arg(m_url));
        }
        return;
    }
    // Fetches what is left in the read buffer; if that write fails, fail() has already reported it
    // and m_active is false.
    httpReadyRead();
    if (!m_active)
        return;
    closeFile();
    // The state is cleared before the signal below, so a slot connected to finished may call
    // download() at once. The manager is deleted later because this runs inside a signal of its
    // reply.
    m_reply->disconnect(this);
    m_reply->manager()->deleteLater();
    m_reply = nullptr;
    m_active = false;
    if (m_renameWhenComplete) {
        // QFile::rename() does not overwrite, so an existing target has to go first.
        QFile::remove(m_filePath);
        if (!QFile::rename(partPath(), m_filePath)) {
            emit finished(QByteArray(), tr("write %1 file failed").arg(m_localPath));
            return;
        }
    }
    qDebug() << "onfinished ==================" << m_filePath;
    emit finished(QByteArray(), QString());
}

void UpdateDownloader::dropReply(bool abortReply)
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Cleared and disconnected before abort(), which emits signals of its own that would otherwise
    // re-enter the slots here.
    m_reply = nullptr;
    reply->disconnect(this);
    if (abortReply)
        reply->abort();
    reply->manager()->deleteLater();
}

void UpdateDownloader::closeFile()
{
    if (!m_file)
        return;
    m_file->flush();
    m_file->close();
    delete m_file;
    m_file = nullptr;
}

void UpdateDownloader::fail(const QString &error)
{
    // The reply and the file are let go before the part file is removed and the signal is sent.
    // With m_active false, setNetworkConnectStatus() no longer resumes this transfer.
    dropReply();
    closeFile();
    if (m_bytesWritten == 0 && !m_filePath.isEmpty())
        QFile::remove(partPath()); // nothing worth resuming
    m_active = false;
    emit finished(QByteArray(), error);
}
