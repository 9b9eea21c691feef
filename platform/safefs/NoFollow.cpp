/*
 * Opens and removes folders without following links inside the tree. Each step works relative to
 * the descriptor of a folder already open, so renaming or swapping a path element in the meantime
 * cannot lead the work elsewhere. Fd owns these descriptors, and functions report failure by a
 * false or invalid result plus an optional text. The starting folder itself is opened in the
 * normal way, links included.
 */
#include "NoFollow.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NoFollow {

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Fd &Fd::operator=(Fd &&other) noexcept
{
    // Without this test a self-assignment would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

// The caller takes over the descriptor and has to close it.
int Fd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Returns false so that a caller can report and leave in one statement.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Must be called before another system call can change errno.
QString errnoText()
{
    return QString::fromLocal8Bit(strerror(errno));
}

// With no elements the result is root itself. Each element has to be a single name, because
// O_NOFOLLOW guards just the last part of a path.
Fd openDirBeneath(const QString &root, const QStringList &elements, bool create, QString *error)
{
    Fd dir(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isValid()) {
        fail(error, QStringLiteral("cannot open %1: %2").arg(root, errnoText()));
        return Fd();
    }
    QString walked = root;
    for (const QString &element : elements) {
        walked += QLatin1Char('/') + element;
        const QByteArray name = QFile::encodeName(element);
        int fd = ::openat(dir.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            // EEXIST means another process made it first. The second open then checks that it is a
            // real folder, just as for one made here.
            if (::mkdirat(dir.get(), name.constData(), 0755) != 0 && errno != EEXIST) {
                fail(error, QStringLiteral("cannot make %1: %2").arg(walked, errnoText()));
                return Fd();
            }
            fd = ::openat(dir.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            // O_NOFOLLOW on a link gives ELOOP, O_DIRECTORY on one ENOTDIR.
            const QString why = errno == ELOOP || errno == ENOTDIR
                ? QStringLiteral("%1 is a link or not a folder").arg(walked)
                : QStringLiteral("cannot open %1: %2").arg(walked, errnoText());
            fail(error, why);
            return Fd();
        }
        // The assignment closes the parent, which is no longer needed once the child is open.
        dir = Fd(fd);
    }
    return dir;
}

// Something already gone counts as removed. A link is unlinked itself and its target stays. The
// first failure ends the work, and what was removed before stays removed.
bool removeAt(int dirFd, const QString &name, QString *error)
{
    const QByteArray n = QFile::encodeName(name);
    struct stat st {};
    if (::fstatat(dirFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? true : fail(error, QStringLiteral("cannot examine %1: %2").arg(name, errnoText()));
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dirFd, n.constData(), 0) != 0 && errno != ENOENT)
            return fail(error, QStringLiteral("cannot remove %1: %2").arg(name, errnoText()));
        return true;
    }
    Fd sub(::openat(dirFd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.isValid())
        return fail(error, QStringLiteral("cannot open %1: %2").arg(name, errnoText()));
    // closedir also closes the descriptor it was given, so the listing gets a copy and sub stays
    // open for removing the children.
    const int listFd = ::dup(sub.get());
    DIR *list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
        if (listFd >= 0)
            ::close(listFd);
        return fail(error, QStringLiteral("cannot list %1: %2").arg(name, errnoText()));
    }
    // The names are collected first, because deleting during readdir could upset the listing. It
    // also frees the copy before going deeper.
    QStringList children;
    while (dirent *entry = ::readdir(list)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            children << QFile::decodeName(entry->d_name);
    }
    ::closedir(list);
    for (const QString &child : qAsConst(children)) {
        QString why;
        if (!removeAt(sub.get(), child, &why))
            return fail(error, name + QLatin1Char('/') + why);
    }
    // This works only on an empty folder, so an entry added since the listing makes it fail.
    if (::unlinkat(dirFd, n.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return fail(error, QStringLiteral("cannot remove %1: %2").arg(name, errnoText()));
    return true;
}

// Links in the parent path are followed, but not one at the last element. A missing parent means
// there is nothing to remove and counts as success.
bool removeTree(const QString &path, QString *error)
{
    const QFileInfo info(path);
    Fd parent(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isValid())
        return errno == ENOENT ? true : fail(error, QStringLiteral("cannot open %1: %2").arg(info.absolutePath(), errnoText()));
    return removeAt(parent.get(), info.fileName(), error);
}

// Also false when the path is missing or cannot be examined, and true for a link whose target is
// gone.
bool isLink(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace NoFollow
