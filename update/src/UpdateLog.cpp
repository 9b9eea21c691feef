/*
 * Receives the program's Qt messages and writes each one to a log file and to standard error.
 * installUpdateLog stores the folder and start time in a shared state before it installs the
 * handler, and the first message that gets past the filter opens the file. A mutex guards that
 * state, since messages may come from several threads.
 */
#include "UpdateLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QTranslator>

#include <cstdio>

namespace {

struct LogState
{
    QMutex mutex;
    QString appDir;
    QString startTime;
    QFile file;
    // Means that opening was tried, not that it worked.
    bool opened = false;
};

LogState &state()
{
    static LogState s;
    return s;
}

const char *levelTag(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "[Debug]";
    case QtWarningMsg:
        return "[Warning]";
    case QtCriticalMsg:
        return "[Critical]";
    case QtFatalMsg:
        return "[Fatal]";
    case QtInfoMsg:
        break;
    }
    return "";
}

// Opens the run's file and lists it for the upload, once.
void openLogFile(LogState &s)
{
    // Set before the attempt, so a failure is not repeated at every message; output then goes to
    // standard error alone.
    s.opened = true;
    const QString path = s.appDir + QStringLiteral("/logs/update_") + s.startTime + QStringLiteral(".txt");
    QDir().mkpath(QFileInfo(path).absolutePath());
    s.file.setFileName(path);
    if (!s.file.open(QIODevice::WriteOnly))
        return;
    // Reached only with an open file, so the upload list never names one that could not be
    // created.
    QSettings upload(s.appDir + QStringLiteral("/config/upload.ini"), QSettings::IniFormat);
    upload.setIniCodec("UTF-8");
    QStringList files = upload.value(QStringLiteral("system/logfiles")).toStringList();
    files << path;
    upload.setValue(QStringLiteral("system/logfiles"), files);
    upload.sync();
}

} // namespace

void installUpdateLog(const QString &appDir)
{
    LogState &s = state();
    {
        QMutexLocker lock(&s.mutex);
        s.appDir = appDir;
        s.startTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    }
    qInstallMessageHandler(updateLogMessageHandler);
}

void updateLogMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("libpng")))
        return;
    // The five texts go in with one arg call, so a "%1" inside the message is not taken for a
    // placeholder.
    const QString line = QStringLiteral("%1%2%3%4 %5\r\n")
                             .arg(QStringLiteral("[%1]").arg(QDateTime::currentDateTime().toString(
                                      QStringLiteral("yyyy-MM-dd hh:mm:ss"))),
                                  QLatin1String(levelTag(type)),
                                  QStringLiteral("[%1][%2]").arg(QString::fromUtf8(context.file)).arg(context.line),
                                  QStringLiteral("[%1]").arg(QString::fromUtf8(context.function)), message);
    const QByteArray bytes = line.toUtf8();
    LogState &s = state();
    {
        QMutexLocker lock(&s.mutex);
        if (!s.opened && !s.appDir.isEmpty())
            openLogFile(s);
        if (s.file.isOpen()) {
            s.file.write(bytes + '\n');
            // Flushed per message, so the last lines survive an abort.
            s.file.flush();
        }
    }
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    if (type == QtFatalMsg)
        abort();
}

void installUpdateTranslator()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral(":/resource/update.qm")))
        QCoreApplication::installTranslator(translator);
}
