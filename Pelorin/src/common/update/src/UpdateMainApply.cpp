// The updater's own side of the engine, run as root: ends the session
// user's program, applies the staged lists below the real application
// folder and starts the program again for that user.
#include "UpdateMain.h"

#include "Md5Digest.h"
#include "ProcessFunctions.h"
#include "SessionUser.h"
#include "StagedFiles.h"
#include "TrustedPath.h"
#include "UserProcess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

namespace {

bool isStrictlyInside(const QString &path, const QString &root)
{
    const QString p = QDir::cleanPath(path);
    const QString r = QDir::cleanPath(root);
    return p.startsWith(r + QLatin1Char('/')) && p.size() > r.size() + 1;
}

} // namespace

void UpdateMain::startProgram(const QString &path)
{
    if (isUserAdmin())
        QProcess::startDetached(path, {});
    else
        runApplicationAsAdmin(path, QString());
}

void UpdateMain::endRunningProgram(qint64 uid)
{
    if (m_exeName.isEmpty() || uid < 0)
        return;
    const QString exe = QFileInfo(m_configDir + QLatin1Char('/') + m_exeName).canonicalFilePath();
    if (exe.isEmpty() || !isStrictlyInside(exe, realApplicationDir())) {
        qWarning() << "exeName" << m_exeName << "is not a program of the application folder; nothing ended";
        return;
    }
    ProcessFunctions &processes = ProcessFunctions::instance();
    for (int round = 0; round <= m_endRounds; ++round) {
        QList<qint64> pids;
        for (const ProcessInfo &p : processes.processes()) {
            // Only the session user's copies of this folder's program.
            if (p.uid == uid && p.pid != processes.currentPid() && p.executable == exe)
                pids << p.pid;
        }
        if (pids.isEmpty() || round == m_endRounds)
            return;
        const int ended = processes.terminate(pids, m_endGraceMs);
        qDebug() << "ended" << ended << "of" << pids.size() << "running" << exe;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < m_endGraceMs && ended < pids.size())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void UpdateMain::startUpdate()
{
    const SessionUser user = SessionUser::toStartFor();
    endRunningProgram(user.isValid() ? qint64(user.uid) : -1);
    if (!deleteFiles() || !moveUpdateFiles()) {
        qWarning() << "failed";
        showUpgradeFailed();
        return;
    }
    setNeedUpdate(false, false);
    if (m_exeName.isEmpty() || !user.isValid()) {
        qWarning() << "update applied; no program or no user to start it for";
        return;
    }
    QStringList arguments;
    const QString clientPath = m_configDir + QStringLiteral("/.client");
    QFile client(clientPath);
    if (trustedAsRoot(clientPath) && client.open(QIODevice::ReadOnly))
        arguments = QProcess::splitCommand(QString::fromUtf8(client.readAll()).trimmed());
    const QString program = m_configDir + QLatin1Char('/') + m_exeName;
    QString error;
    if (!UserProcess::startDetached(user, program, arguments, m_configDir, &error))
        qWarning() << "restart failed:" << program << error;
}

bool UpdateMain::deleteFiles()
{
    const QString root = realApplicationDir();
    bool ok = true;
    for (const QVariant &v : qAsConst(m_delList)) {
        const QString relative = v.toMap().value(QStringLiteral("path")).toString();
        const QString path = StagedFiles::targetPath(root, relative);
        if (path.isEmpty()) {
            qWarning() << "file: not deleted, outside the application folder or the updater's own:" << relative;
            continue;
        }
        const QString link = StagedFiles::linkOnTheWay(root, relative);
        if (!link.isEmpty()) {
            qWarning() << "file: not deleted, refused:" << relative << "leads through the link" << link;
            continue;
        }
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            qDebug() << "file:" << path << "missing, skipped";
            continue;
        }
        QString error;
        ok = StagedFiles::removePath(root, relative, &error) && ok;
        qDebug() << "file:" << path << ok << error;
    }
    return true;
}

bool UpdateMain::moveUpdateFiles()
{
    const QString root = realApplicationDir();
    for (const QVariant &v : qAsConst(m_addList)) {
        const QVariantMap entry = v.toMap();
        const QString relative = entry.value(QStringLiteral("path")).toString();
        if (StagedFiles::isUpdaterFile(relative))
            continue;
        const QString source = stagedPath(entry);
        const QString target = StagedFiles::targetPath(root, relative);
        if (source.isEmpty() || target.isEmpty()) {
            // Never written outside the folder; the rest of the list goes on.
            qWarning() << "source: list path outside the application folder skipped:" << relative;
            continue;
        }
        const QString link = StagedFiles::linkOnTheWay(root, relative);
        if (!link.isEmpty()) {
            qWarning() << "source: refused:" << relative << "leads through the link" << link;
            continue;
        }
        const QString md5 = entry.value(QStringLiteral("md5")).toString();
        if (!QFileInfo::exists(source) && Md5Digest::matches(StagedFiles::targetMd5(root, relative), md5)) {
            qDebug() << "dest:" << target << "already in place";
            continue; // moved by an earlier run
        }
        if (!Md5Digest::fileMatches(source, md5)) {
            qWarning() << "source:" << source << "does not match its md5" << md5;
            return false;
        }
        QString error;
        const bool moved = StagedFiles::replaceFile(source, root, relative, &error);
        qDebug() << "source:" << source << "dest:" << target << moved << error;
        if (!moved)
            return false;
    }
    return true;
}

bool UpdateMain::trustedAsRoot(const QString &path) const
{
    if (!isUserAdmin())
        return true;
    const uid_t owner = TrustedPath::ownerOf(m_configDir);
    QString why = TrustedPath::folderRefusal(realApplicationDir(), owner);
    if (why.isEmpty())
        why = TrustedPath::refusal(path, owner);
    if (why.isEmpty())
        return true;
    qWarning() << "refused:" << path << "is not read as root:" << why;
    return false;
}

QString UpdateMain::realApplicationDir() const
{
    const QString real = QFileInfo(m_configDir).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(m_configDir) : real;
}
