/*
 * Finds processes by comparing the target of /proc/<pid>/exe with the canonical path of the wanted
 * program.
 */
#include "ServiceInstances.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {
QString exeOf(const QString &pidDir)
{
    QString target = QFileInfo(pidDir + QStringLiteral("/exe")).symLinkTarget();
    // A replaced program file is still the same service.
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}
} // namespace

QString ServiceInstances::ownProgram()
{
    return exeOf(QStringLiteral("/proc/self"));
}

QList<pid_t> ServiceInstances::find(const QString &programFile)
{
    QList<pid_t> pids;
    // The /proc links hold resolved paths, so the wanted one is resolved too. It is empty when no
    // such file exists, and returning then keeps it from matching processes whose link cannot be
    // read.
    const QString wanted = QFileInfo(programFile).canonicalFilePath();
    if (wanted.isEmpty())
        return pids;
    const pid_t self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok || pid == self)
            continue;
        if (exeOf(QStringLiteral("/proc/") + entry) == wanted)
            pids.append(pid);
    }
    return pids;
}
