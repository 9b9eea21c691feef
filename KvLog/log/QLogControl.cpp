/*
 * Sets the log library up and passes its calls on. installLog gives the crash handler its dump
 * folder, installs the Qt message handler and starts a time-stamped file; from then on messages go
 * through logMessageHandler into the queue of the writer that the private part owns. The handler
 * finds that part through process-wide atomics, not through this object. The upload calls go
 * straight to the upload object.
 */
#include "QLogControl.h"

#include "LogFileObject.h"
#include "LogHttpUpload.h"
#include "LogMessageHandler.h"
#include "QBreakpadHandler.h"
#include "QLogControlPrivate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace QLog {

QLogControl::QLogControl(QObject *parent)
    : QObject(parent)
    , d(new QLogControlPrivate(this))
{
}

// QObject deletes d as a child; its destructor unpublishes itself, waits for running handlers and
// only then deletes the writer.
QLogControl::~QLogControl() = default;

QLogControl *QLogControl::instance()
{
    static QLogControl control;
    return &control;
}

void QLogControl::installLog(const QString &logDir, DumpCallbackFunc dumpCallback, void *context)
{
    // Base folder: beside the program when it may write there.
    QString base = QCoreApplication::applicationDirPath();
    if (base.isEmpty() || !QFileInfo(base).isWritable())
        base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);

    QBreakpadHandler::instance()->setDumpPath(base + QStringLiteral("/logs/crashes"), dumpCallback,
                                             context);

    // The handler is in place before the file is started; it drops messages that arrive until
    // g_logInstalled is set.
    qInstallMessageHandler(logMessageHandler);

    const QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"))
                         + QStringLiteral(".log");
    const QString path = logDir.isEmpty() ? base + QStringLiteral("/logs/") + name
                                          : logDir + QLatin1Char('/') + name;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists())
        QDir().mkpath(folder);

    d->logFile->startLog(path);
    // Must stay last: this release store pairs with the acquire load in the handler, so a thread
    // that reads true also sees what startLog set up.
    g_logInstalled.store(true, std::memory_order_release);
}

bool QLogControl::flush(int timeoutMs)
{
    return flushLog(timeoutMs);
}

void QLogControl::setShowLog(bool show)
{
    d->showLog.store(show, std::memory_order_relaxed);
}

void QLogControl::setUploadInfo(const QString &app, const QString &device, const QString &os,
                                const QString &os_version, const QString &client_version,
                                const QString &server)
{
    d->upload->setUploadInfo(app, device, os, os_version, client_version, server);
}

void QLogControl::setUploadUserInfo(const QString &user_name, const QString &user_id)
{
    d->upload->setUploadUserInfo(user_name, user_id);
}

void QLogControl::uploadErrorLog(int type, const QString &msg)
{
    d->upload->uploadErrorLog(type, msg);
}

void QLogControl::uploadNormalLog(int type, const QString &msg)
{
    d->upload->uploadNormalLog(type, msg);
}

} // namespace QLog
