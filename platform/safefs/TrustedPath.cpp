/*
 * Uses lstat data to decide whether a configuration path could have been changed by anyone but
 * root or one given owner. refusal() puts the containing folder and then the file through the same
 * judge(). An empty string means the path passed; other text is the reason to log.
 */
#include "TrustedPath.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace TrustedPath {

namespace {

QString judge(const QString &path, const struct stat &st, uid_t installOwner, bool wantFolder)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(path);
    if (wantFolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a %2").arg(path, wantFolder ? QStringLiteral("folder") : QStringLiteral("file"));
    if (st.st_uid != 0 && st.st_uid != installOwner)
        return QStringLiteral("%1 belongs to uid %2, neither root nor the installation's owner").arg(path).arg(st.st_uid);
    // The mode is printed as four octal digits: a file with 0664 has the group write bit set and
    // is reported as "mode 0664".
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 is writable by others (mode %2)").arg(path).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

} // namespace

uid_t ownerOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

QString folderRefusal(const QString &folder, uid_t installOwner)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("%1 cannot be examined").arg(folder);
    return judge(folder, st, installOwner, true);
}

QString refusal(const QString &path, uid_t installOwner, bool *missing)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString why = folderRefusal(folder, installOwner);
    if (!why.isEmpty())
        return why;
    struct stat st {};
    const bool exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    // errno still holds lstat's reason here and in the test below, so no other system call may
    // come between.
    if (missing)
        *missing = !exists && errno == ENOENT;
    if (!exists)
        return errno == ENOENT ? QString() : QStringLiteral("%1 cannot be examined").arg(path);
    return judge(path, st, installOwner, false);
}

} // namespace TrustedPath
