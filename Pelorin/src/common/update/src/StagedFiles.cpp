/*
 * Deletes, hashes and replaces files below a root folder, given relative paths from a list. Each
 * of these operations first lets targetPath() judge the text of the path, then splits it with
 * elements() and opens the parent folder through NoFollow::openDirBeneath(). From there it works
 * on the last name relative to that folder's descriptor, so a folder swapped for a link in the
 * meantime cannot redirect it.
 */
#include "StagedFiles.h"

#include "Md5Digest.h"
#include "NoFollow.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StagedFiles {

using NoFollow::errnoText;
using NoFollow::fail;

bool isUpdaterFile(const QString &relative)
{
    // Cleaning first makes "./update" match as well; "bin/update" is another file and does not.
    const QString clean = QDir::cleanPath(relative);
    return clean == QLatin1String("update") || clean == QLatin1String("update.exe");
}

QStringList elements(const QString &relative)
{
    // Both separators split on every platform, and empty or "." elements vanish: "./a//b" gives a,
    // b. A ".." element is kept, so callers rely on targetPath() having refused it.
    QStringList out = relative.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    out.removeAll(QStringLiteral("."));
    return out;
}

QString targetPath(const QString &root, const QString &relative)
{
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.startsWith(QLatin1Char('\\')))
        return QString();
    // Compares whole elements, so "a/../b" is refused while a name such as "a..b" passes.
    if (relative.split(QRegularExpression(QStringLiteral("[/\\\\]"))).contains(QStringLiteral("..")))
        return QString();
    if (isUpdaterFile(relative) || elements(relative).isEmpty())
        return QString();
    const QString r = QDir::cleanPath(root);
    const QString path = QDir::cleanPath(r + QLatin1Char('/') + relative);
    // The slash belongs to the prefix: with root "/opt/app", the path "/opt/app/lib/x" passes but
    // "/opt/app2/x" would not.
    if (!path.startsWith(r + QLatin1Char('/')) || path.size() <= r.size() + 1)
        return QString();
    return path;
}

QString linkOnTheWay(const QString &root, const QString &relative)
{
    QStringList path = elements(relative);
    if (!path.isEmpty())
        path.removeLast();
    QString walked = root;
    for (const QString &element : qAsConst(path)) {
        walked += QLatin1Char('/') + element;
        struct stat st {};
        // lstat reports a link as a link, so even one that points to a folder fails the S_ISDIR
        // test and is returned.
        if (::lstat(QFile::encodeName(walked).constData(), &st) != 0)
            return QString(); // missing: made as a folder of our own
        if (!S_ISDIR(st.st_mode))
            return walked;
    }
    return QString();
}

bool removePath(const QString &root, const QString &relative, QString *error)
{
    if (targetPath(root, relative).isEmpty())
        return fail(error, QStringLiteral("%1 is not inside the folder").arg(relative));
    QStringList path = elements(relative);
    const QString name = path.takeLast();
    QString why;
    const NoFollow::Fd dir = NoFollow::openDirBeneath(root, path, false, &why);
    if (!dir.isValid()) {
        // A folder on the way that is missing holds nothing to delete.
        struct stat st {};
        const QString text = root + QLatin1Char('/') + path.join(QLatin1Char('/'));
        // lstat still follows links in the leading folders, so a dangling one also gives ENOENT. A
        // reason that mentions a link therefore stays an error instead of counting as already
        // deleted.
        if (::lstat(QFile::encodeName(text).constData(), &st) != 0 && errno == ENOENT
            && !why.contains(QLatin1String("link")))
            return true;
        return fail(error, why);
    }
    return NoFollow::removeAt(dir.get(), name, error);
}

QString targetMd5(const QString &root, const QString &relative)
{
    if (targetPath(root, relative).isEmpty())
        return QString();
    QStringList path = elements(relative);
    const QString name = path.takeLast();
    const NoFollow::Fd dir = NoFollow::openDirBeneath(root, path, false);
    if (!dir.isValid())
        return QString();
    // O_NOFOLLOW covers the last element, which openDirBeneath() has not looked at: a link there
    // makes the open fail.
    const int fd = ::openat(dir.get(), QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QString();
    QFile file;
    // The QFile owns the descriptor only once open() succeeds, so the failure branch has to close
    // it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QString();
    }
    return Md5Digest::ofDevice(&file);
}

bool replaceFile(const QString &source, const QString &root, const QString &relative, QString *error)
{
    if (targetPath(root, relative).isEmpty())
        return fail(error, QStringLiteral("%1 is not inside the folder").arg(relative));
    const NoFollow::Fd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat src {};
    // The type is checked on the open descriptor, so it holds for the very file that is read
    // below.
    if (!in.isValid() || ::fstat(in.get(), &src) != 0 || !S_ISREG(src.st_mode))
        return fail(error, QStringLiteral("cannot read %1 as a file").arg(source));

    QStringList path = elements(relative);
    const QString name = path.takeLast();
    QString why;
    const NoFollow::Fd dir = NoFollow::openDirBeneath(root, path, true, &why);
    if (!dir.isValid())
        return fail(error, why);
    const QByteArray targetName = QFile::encodeName(name);
    struct stat old {};
    // A link or a missing entry leaves hadOld false, and the new file then takes the source's
    // mode.
    const bool hadOld = ::fstatat(dir.get(), targetName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(old.st_mode);

    QByteArray tempName;
    NoFollow::Fd out;
    // O_EXCL never reuses an existing file. For target "app" and process 812 the names tried are
    // "app.update-812-0", "app.update-812-1" and so on; any error but EEXIST ends the search. The
    // file lies in the target's folder because a rename cannot cross file systems, and mode 0600
    // keeps it private until it is complete.
    for (int attempt = 0; attempt < 100 && !out.isValid(); ++attempt) {
        tempName = targetName + ".update-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(attempt);
        out = NoFollow::Fd(::openat(dir.get(), tempName.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.isValid() && errno != EEXIST)
            break;
    }
    if (!out.isValid())
        return fail(error, QStringLiteral("cannot write beside %1: %2").arg(relative, errnoText()));
    auto dropTemp = [&] { ::unlinkat(dir.get(), tempName.constData(), 0); };

    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            dropTemp();
            return fail(error, QStringLiteral("read error in %1").arg(source));
        }
        if (n == 0)
            break;
        // write() may take only part of the block, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                dropTemp();
                return fail(error, QStringLiteral("write error beside %1").arg(relative));
            }
            done += w;
        }
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(out.get()) != 0) {
        dropTemp();
        return fail(error, QStringLiteral("cannot flush beside %1").arg(relative));
    }
    // The mask drops the file type and keeps the mode bits: 0100755 becomes 0755.
    const mode_t mode = (hadOld ? old.st_mode : src.st_mode) & 07777;
    ::fchmod(out.get(), mode);
    // Giving a file to another owner needs root, so other users skip this. A failure here still
    // leaves the old target untouched.
    if (hadOld && ::geteuid() == 0 && ::fchown(out.get(), old.st_uid, old.st_gid) != 0) {
        dropTemp();
        return fail(error, QStringLiteral("cannot keep the owner of %1").arg(relative));
    }
    // renameat replaces the entry itself: an old link is replaced, not followed.
    if (::renameat(dir.get(), tempName.constData(), dir.get(), targetName.constData()) != 0) {
        // The error text is taken first because the unlink in dropTemp() may change errno.
        const QString text = errnoText();
        dropTemp();
        return fail(error, QStringLiteral("rename over %1: %2").arg(relative, text));
    }
    // Reached only after the rename, so each failure above leaves the source in place for another
    // try.
    QFile::remove(source);
    return true;
}

} // namespace StagedFiles
