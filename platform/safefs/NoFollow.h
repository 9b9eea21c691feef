#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// Deleting and writing below a folder without ever following a symbolic
// link: every element is opened relative to its parent's descriptor with
// O_NOFOLLOW, so a link planted anywhere below the folder (or swapped in
// while we work) is removed as a link or refused, never walked through.
namespace NoFollow {

// A descriptor that closes itself.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd();
    Fd(Fd &&other) noexcept : m_fd(other.release()) {}
    Fd &operator=(Fd &&other) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release();

private:
    int m_fd;
};

// The folder root/elements[0]/.../elements[n-1], each element opened with
// O_NOFOLLOW below the one before; missing ones are made (mode 0755) when
// create is set. root itself is opened as given. Invalid, with the reason,
// when an element is a link, not a folder, or missing.
Fd openDirBeneath(const QString &root, const QStringList &elements, bool create, QString *error = nullptr);

// Removes the entry name of the folder dirFd: a file or link is unlinked, a
// folder emptied (the same way, never descending into a link) and removed.
// A missing entry counts as success.
bool removeAt(int dirFd, const QString &name, QString *error = nullptr);

// removeAt on path's folder and file name.
bool removeTree(const QString &path, QString *error = nullptr);

// lstat of path: true when it is a symbolic link.
bool isLink(const QString &path);

// For the functions above and their callers: sets *error (when given) to
// text and gives false, so a failure reads `return fail(error, "...")`.
bool fail(QString *error, const QString &text);

// strerror(errno), as a QString.
QString errnoText();

} // namespace NoFollow
