/*
 * Fetches installers over HTTP in ranged pieces, one job at a time per application. addTask queues
 * a job in its application's lane and next starts it; slotDownloadRequestFinished appends each
 * accepted piece to the .data file and asks for another until the size is reached. finishTask then
 * renames the file to .exe, checks its md5 and emits sigDownloadFinished. A lane is busy while
 * current.url is set, so each way a job can end has to clear current before next can take another.
 */
#include "KvDownloadTask.h"

#include "ClientVersion.h"
#include "KvUtility.h"
#include "Md5Digest.h"
#include "TrustedPath.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kPiece = 1048576;
constexpr int kMaxFailuresKept = 1024;

// What lstat says of a cache entry: missing, a regular file, or something a
// job must not touch (a link, a folder, ...).
enum class Entry { Missing, File, Other };
Entry entryOf(const QString &path)
{
    struct stat st {};
    // A failed lstat of whatever cause counts as Missing; openData still makes its own checks on
    // the file it opens.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Entry::Missing;
    return S_ISREG(st.st_mode) ? Entry::File : Entry::Other;
}
} // namespace

KvDownloadTask::KvDownloadTask(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<KvDownloadTask::TaskInfo>("KvUpdateDownloadTaskInfo");
}

KvDownloadTask::~KvDownloadTask()
{
    for (Lane &lane : m_lanes) {
        if (lane.reply)
            lane.reply->abort();
        delete lane.dataFile;
    }
}

bool KvDownloadTask::isBusy() const
{
    for (const Lane &lane : m_lanes)
        if (!lane.current.url.isEmpty())
            return true;
    return false;
}

void KvDownloadTask::addTask(const TaskInfo &job)
{
    const QString why = checkJob(job);
    if (!why.isEmpty()) {
        refuse(job, why);
        return;
    }
    Lane &lane = m_lanes[job.appName];
    // A url already running or waiting in this lane is ignored without a log line, so a job sent
    // repeatedly neither fills the queue nor starts twice.
    if (job.url == lane.current.url)
        return;
    for (const TaskInfo &queued : qAsConst(lane.queue))
        if (queued.url == job.url)
            return;
    // The running job is not in the queue: with a bound of 4, one job may run while four wait, and
    // the next one is refused.
    if (lane.queue.size() >= m_rules.queueBound) {
        refuse(job, QStringLiteral("%1 jobs of %2 wait already").arg(lane.queue.size()).arg(job.appName));
        return;
    }
    lane.queue << job;
    next(lane);
}

QByteArray KvDownloadTask::rangeHeader(qint64 size, qint64 totalSize)
{
    // Both ends of an HTTP range are inclusive. For a total of 3000000, an empty file gives
    // bytes=0-1048576, which is 1048577 bytes; the next requests are 1048577-2097153 and, cut at
    // the total, 2097154-3000000.
    const qint64 end = totalSize >= size + kPiece ? size + kPiece : totalSize;
    return QStringLiteral("bytes=%1-%2").arg(size).arg(end).toUtf8();
}

void KvDownloadTask::removeOlder(const TaskInfo &job) const
{
    // Only once a newer installer is verified: one that waits for its
    // installation is never lost to a job that may yet fail.
    const QString prefix = QStringLiteral("Silent_") + job.appName + QLatin1Char('_');
    const QDir cache(KvUtility::downloadCacheDir());
    for (const QString &name : cache.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        const QString suffix = QFileInfo(name).suffix();
        if (!name.startsWith(prefix) || (suffix != QLatin1String("data") && suffix != QLatin1String("exe")))
            continue;
        // Takes what lies between prefix and suffix, less the dot. For Silent_Pelorin_1.2.0.exe
        // the prefix has 15 of 24 characters, so 24 - 15 - 3 - 1 = 5 are taken: 1.2.0.
        const QString version = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size() - 1);
        if (!isVersionNewer(job.version, version))
            continue;
        qDebug() << "remove older installer" << cache.filePath(name) << job.appName << job.version;
        // unlink: a link goes as a link.
        ::unlink(QFile::encodeName(cache.filePath(name)).constData());
    }
}

bool KvDownloadTask::verify(Lane &lane, const QString &path)
{
    // O_NOFOLLOW makes the open fail when the last path component is a link. A failed open leaves
    // the digest empty and goes through the same comparison below. Once file.open succeeds, the
    // QFile owns the descriptor; until then it has to be closed by hand.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    QFile file;
    QString digest;
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        digest = Md5Digest::ofDevice(&file);
    else if (fd >= 0)
        ::close(fd);
    if (Md5Digest::matches(digest, lane.current.md5))
        return true;
    qWarning().noquote() << "job dropped:" << describe(lane.current) << "- the installer does not match its md5; deleted";
    ::unlink(QFile::encodeName(path).constData());
    noteFailure(lane.current.md5);
    return false;
}

void KvDownloadTask::noteFailure(const QString &md5)
{
    if (md5.isEmpty())
        return;
    // At the bound, expired entries are cleared out first. If the table is still full the new
    // failure is not recorded, so entries still in force are not pushed out. Keys are lower case,
    // so the same digest in other letter case finds the same entry.
    if (m_failed.size() >= kMaxFailuresKept) {
        for (auto it = m_failed.begin(); it != m_failed.end();)
            it = it->hasExpired() ? m_failed.erase(it) : std::next(it);
    }
    if (m_failed.size() < kMaxFailuresKept)
        m_failed.insert(md5.toLower(), QDeadlineTimer(qint64(m_rules.retryMinutes) * 60000));
}

bool KvDownloadTask::openData(Lane &lane)
{
    // O_APPEND puts each write at the end of what an earlier try left, which is where the
    // requested range begins.
    const int fd = ::open(QFile::encodeName(lane.dataPath).constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st {};
    // The checks use the open descriptor, not the path, so they hold for the very file that will
    // be written. A link count other than 1 would mean the file is also reachable under another
    // name, and writing here would change it there too.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid()) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    lane.dataFile = new QFile;
    if (!lane.dataFile->open(fd, QIODevice::ReadWrite | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        delete lane.dataFile;
        lane.dataFile = nullptr;
        return false;
    }
    return true;
}

void KvDownloadTask::next(Lane &lane)
{
    // Runs until a job has a request under way or the queue is empty. Jobs that end without the
    // network clear current and continue, so the following one gets its turn in the same call.
    // While a job is running the call does nothing.
    while (lane.current.url.isEmpty() && !lane.queue.isEmpty()) {
        lane.current = lane.queue.takeFirst();
        const QString cache = KvUtility::downloadCacheDir();
        const QString cacheWhy = TrustedPath::folderRefusal(cache, ::geteuid());
        const QString base = cache + QStringLiteral("/Silent_") + lane.current.appName + QLatin1Char('_')
                             + lane.current.version;
        lane.dataPath = base + QStringLiteral(".data");
        lane.exePath = base + QStringLiteral(".exe");
        const Entry exe = entryOf(lane.exePath);
        const Entry data = entryOf(lane.dataPath);
        QString why;
        if (!cacheWhy.isEmpty())
            why = QStringLiteral("the cache is not the service's own: %1").arg(cacheWhy);
        else if (exe == Entry::Other || data == Entry::Other)
            why = QStringLiteral("%1 is not a plain file; left alone").arg(exe == Entry::Other ? lane.exePath : lane.dataPath);
        if (!why.isEmpty()) {
            refuse(lane.current, why);
            lane.current = TaskInfo();
            continue;
        }
        // An installer left by an earlier run is checked against this job's md5 and handed on
        // without a download. On a mismatch verify has deleted it and this job ends; it is not
        // fetched anew here.
        if (exe == Entry::File) {
            if (verify(lane, lane.exePath)) {
                lane.current.localPath = lane.exePath;
                removeOlder(lane.current);
                // current is cleared only after the signal: a directly connected slot that adds a
                // job for this application merely queues it, and the loop picks it up.
                emit sigDownloadFinished(lane.current);
            }
            lane.current = TaskInfo();
            continue;
        }
        if (!openData(lane)) {
            // removeData is false because a file that failed the ownership checks must not be
            // deleted, nor the digest marked as failed.
            dropCurrent(lane, false, QStringLiteral("%1 cannot be opened as a file of the service's own").arg(lane.dataPath));
            continue;
        }
        if (lane.dataFile->size() > lane.current.totalSize) {
            dropCurrent(lane, true, QStringLiteral("%1 is larger than the installer").arg(lane.dataPath));
            continue;
        }
        // The whole installer is already there, for example when an earlier rename failed, so only
        // the final steps remain.
        if (lane.dataFile->size() == lane.current.totalSize) {
            finishTask(lane);
            lane.current = TaskInfo();
            continue;
        }
        requestRange(lane);
    }
}

void KvDownloadTask::requestRange(Lane &lane)
{
    QNetworkRequest request = createUpdateRequest();
    request.setUrl(QUrl(lane.current.url));
    request.setRawHeader("Range", rangeHeader(lane.dataFile->size(), lane.current.totalSize));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(60000);
    QNetworkReply *reply = sharedNetworkManager()->get(request);
    // The slot finds the lane again by this property, as the reply itself knows nothing of lanes.
    reply->setProperty("appName", lane.current.appName);
    lane.reply = reply;
    connect(reply, &QNetworkReply::finished, this, &KvDownloadTask::slotDownloadRequestFinished);
}

// Ends the current job and closes its file, but does not start another: the slot calls next
// afterwards, while next itself just continues its loop.
void KvDownloadTask::dropCurrent(Lane &lane, bool removeData, const QString &why)
{
    if (!why.isEmpty())
        qWarning().noquote() << "job dropped:" << describe(lane.current) << "-" << why;
    // Work thrown away is not done again for the same digest at once; a
    // piece cut by the network keeps what came and may go on.
    if (removeData)
        noteFailure(lane.current.md5);
    if (lane.dataFile) {
        lane.dataFile->close();
        delete lane.dataFile;
        lane.dataFile = nullptr;
    }
    if (removeData)
        ::unlink(QFile::encodeName(lane.dataPath).constData());
    lane.current = TaskInfo();
    lane.reply = nullptr;
}

void KvDownloadTask::slotDownloadRequestFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const auto found = m_lanes.find(reply->property("appName").toString());
    // Accepts only the reply its lane is waiting for; a late one from a job already dropped must
    // not write into the file of its successor.
    if (found == m_lanes.end() || found->reply != reply || !found->dataFile)
        return;
    Lane &lane = *found;
    lane.reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) {
        // A redirect is never followed for a job fetched as root.
        dropCurrent(lane, true, QStringLiteral("redirect %1; the piece is dropped").arg(status));
        next(lane);
        return;
    }
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    if (reply->error() != QNetworkReply::NoError || body.isEmpty()) {
        // The .data stays: a later job for this url goes on from here.
        dropCurrent(lane, false, QStringLiteral("piece failed: %1").arg(reply->errorString()));
        next(lane);
        return;
    }
    const qint64 size = lane.dataFile->size();
    bool fits = false;
    if (status == 206) {
        static const QRegularExpression re(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+|\\*)$"));
        const QRegularExpressionMatch m = re.match(QString::fromLatin1(reply->rawHeader("Content-Range")).trimmed());
        // The piece must begin exactly where the file ends. With 1048577 bytes on disk, "bytes
        // 1048577-2097153/3000000" fits, while a piece starting at 0 would repeat data and spoil
        // the installer.
        fits = m.hasMatch() && m.captured(1).toLongLong() == size;
    } else if (status == 200) {
        fits = size == 0 && body.size() == lane.current.totalSize; // a server without ranges
    }
    // Checked before writing, so a body that would carry the file past totalSize is not appended.
    if (!fits || size + body.size() > lane.current.totalSize) {
        dropCurrent(lane, true, QStringLiteral("answer %1 %2 does not continue %3 at %4; the piece is dropped")
                                    .arg(status).arg(QString::fromLatin1(reply->rawHeader("Content-Range")),
                                                     lane.dataPath).arg(size));
        next(lane);
        return;
    }
    lane.dataFile->write(body);
    lane.dataFile->flush();
    // The size of the file itself, after the flush, decides between another piece and the end;
    // current stays set meanwhile, which keeps the lane busy.
    if (lane.dataFile->size() < lane.current.totalSize) {
        requestRange(lane);
        return;
    }
    finishTask(lane);
    lane.current = TaskInfo();
    next(lane);
}

// Expects a complete, open .data file, and leaves clearing current to the caller whatever the
// outcome. The mode is set through the handle, so it has to come before the close.
void KvDownloadTask::finishTask(Lane &lane)
{
    // Root's file: the session's user may run it, nobody else change it.
    ::fchmod(lane.dataFile->handle(), 0755);
    lane.dataFile->close();
    delete lane.dataFile;
    lane.dataFile = nullptr;
    // If the rename fails, the complete .data stays and no failure is noted, so a later job for
    // the same version can finish from it.
    if (::rename(QFile::encodeName(lane.dataPath).constData(), QFile::encodeName(lane.exePath).constData()) != 0) {
        qWarning().noquote() << "job dropped:" << describe(lane.current) << "- cannot name" << lane.exePath
                             << QString::fromLocal8Bit(strerror(errno));
        return;
    }
    // The digest is taken under the final name, so what is checked is the file the receiver gets
    // in localPath. Older installers go only after this has passed.
    if (!verify(lane, lane.exePath))
        return;
    lane.current.localPath = lane.exePath;
    removeOlder(lane.current);
    emit sigDownloadFinished(lane.current);
}
