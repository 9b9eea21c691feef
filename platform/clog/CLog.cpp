#include "CLog.h"

#include "QLogControl.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

CLog *CLog::instance()
{
    static CLog log;
    return &log;
}

QString CLog::logFolderFor(const QString &path)
{
    const QString wanted = QFileInfo(path).absolutePath();
    // access() sees read-only mounts and folders of other users too.
    if (QDir().mkpath(wanted) && ::access(QFile::encodeName(wanted).constData(), W_OK | X_OK) == 0)
        return wanted;
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                             + QStringLiteral("/logs");
    QDir().mkpath(fallback);
    return fallback;
}

QString CLog::installLog(const QString &path)
{
    // The library names the file by the time of installation itself.
    const QString folder = logFolderFor(path);
    QLog::QLogControl::instance()->installLog(folder);
    // The log library's "debugger output" is standard error here: with a log
    // file every line would be written twice. PELORIN_LOG_ECHO=1 keeps it.
    QLog::QLogControl::instance()->setShowLog(qEnvironmentVariableIntValue("PELORIN_LOG_ECHO") == 1);
    m_installed = true;
    return folder;
}

void CLog::flush()
{
    if (m_installed)
        QLog::QLogControl::instance()->flush(1000);
}
