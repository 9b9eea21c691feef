#include "ScreenRecorderLauncher.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include "UrlConfig.h"

QString ScreenRecorderLauncher::programPath()
{
    QSettings config(kvConfigFilePath(), QSettings::IniFormat);
    config.setIniCodec("UTF-8");
    return config.value(QStringLiteral("AppPaths/Tessalux")).toString();
}

bool ScreenRecorderLauncher::isInstalled()
{
    const QString path = programPath();
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool ScreenRecorderLauncher::start(const QString &userName, const QString &password)
{
    if (!isInstalled())
        return false;
    const QString path = programPath();
    // Only the child loses the scale factor; this program keeps its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    QProcess process;
    process.setProgram(path);
    process.setArguments({userName, password});
    process.setProcessEnvironment(environment);
    // Its output may name its arguments (the password): it goes nowhere.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    const bool started = process.startDetached(&pid);
    if (started)
        qInfo() << "screen recorder started:" << path << "pid" << pid;
    else
        qWarning() << "screen recorder did not start:" << path << process.errorString();
    return started;
}
