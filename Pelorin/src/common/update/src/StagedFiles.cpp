#include "StagedFiles.h"

#include "UpdateMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace StagedFiles {

bool isUpdaterFile(const QString &relative)
{
    const QString clean = QDir::cleanPath(relative);
    return clean == QLatin1String("update") || clean == QLatin1String("update.exe");
}

QString targetPath(const QString &root, const QString &relative)
{
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.startsWith(QLatin1Char('\\')))
        return QString();
    if (relative.split(QRegularExpression(QStringLiteral("[/\\\\]"))).contains(QStringLiteral("..")))
        return QString();
    if (isUpdaterFile(relative))
        return QString();
    const QString r = QDir::cleanPath(root);
    const QString path = QDir::cleanPath(r + QLatin1Char('/') + relative);
    if (!path.startsWith(r + QLatin1Char('/')) || path.size() <= r.size() + 1)
        return QString();
    return path;
}

bool removePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return QFile::remove(path);
    if (!info.exists())
        return true;
    return UpdateMain::clearDir(path);
}

bool replaceFile(const QString &source, const QString &target, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(source));
    const QString dir = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("cannot make %1").arg(dir));

    struct stat old {};
    const QByteArray targetName = QFile::encodeName(target);
    const bool hadOld = lstat(targetName.constData(), &old) == 0 && S_ISREG(old.st_mode);
    struct stat src {};
    fstat(in.handle(), &src);

    QTemporaryFile out(target + QStringLiteral(".update-XXXXXX"));
    out.setAutoRemove(true);
    if (!out.open())
        return fail(QStringLiteral("cannot write beside %1").arg(target));
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return fail(QStringLiteral("read error in %1").arg(source));
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            return fail(QStringLiteral("write error beside %1").arg(target));
    }
    if (!out.flush() || fsync(out.handle()) != 0)
        return fail(QStringLiteral("cannot flush beside %1").arg(target));
    const mode_t mode = (hadOld ? old.st_mode : src.st_mode) & 07777;
    fchmod(out.handle(), mode);
    if (hadOld && geteuid() == 0 && fchown(out.handle(), old.st_uid, old.st_gid) != 0)
        return fail(QStringLiteral("cannot keep the owner of %1").arg(target));
    const QByteArray tempName = QFile::encodeName(out.fileName());
    if (::rename(tempName.constData(), targetName.constData()) != 0)
        return fail(QStringLiteral("rename over %1: %2").arg(target, QString::fromLocal8Bit(strerror(errno))));
    out.setAutoRemove(false);
    in.close();
    QFile::remove(source);
    return true;
}

} // namespace StagedFiles
