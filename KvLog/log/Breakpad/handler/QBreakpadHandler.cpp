/*
 * Holds the crash folder, the program's callback and the crash handler behind one lazily created
 * object. Setting the folder builds an ExceptionHandler that is given DumpCallback with this
 * object as its context, and DumpCallback finds the program's callback again through that pointer.
 * Until a folder has been accepted there is no handler, and isInstalled() is false.
 */
#include "QBreakpadHandler.h"

#include "ExceptionHandler.h"
#include "LogMessageHandler.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {
QAtomicInt g_instanceState(0); // 0 none, 1 being created, 2 ready
QBreakpadHandler *g_instance = nullptr;
} // namespace

QBreakpadHandler::QBreakpadHandler()
    : d(new QBreakpadHandlerPrivate)
{
}

QBreakpadHandler::~QBreakpadHandler()
{
    delete d->handler;
    delete d;
}

QBreakpadHandler *QBreakpadHandler::instance()
{
    // Only the caller that moves 0 to 1 creates the object; others spin until 2. The release store
    // paired with their acquire load makes g_instance visible to them.
    if (g_instanceState.testAndSetOrdered(0, 1)) {
        // Never destroyed: a crash during exit still finds its handler.
        g_instance = new QBreakpadHandler;
        g_instanceState.storeRelease(2);
    } else {
        while (g_instanceState.loadAcquire() != 2)
            QThread::yieldCurrentThread();
    }
    return g_instance;
}

QString QBreakpadHandler::dumpPath() const
{
    return d->dumpPath;
}

bool QBreakpadHandler::isInstalled() const
{
    return d->handler && d->handler->isInstalled();
}

QBreakpadDumpCallback QBreakpadHandler::dumpCallback() const
{
    return d->dumpCallback;
}

void *QBreakpadHandler::callbackContext() const
{
    return d->callbackContext;
}

void QBreakpadHandler::setDumpPath(const QString &path, QBreakpadDumpCallback callback,
                                   void *context)
{
    QString absPath = path;
    // With the program in /opt/app, "x/../dumps" becomes /opt/app/dumps, whatever the working
    // directory.
    if (QDir::isRelativePath(absPath))
        absPath = QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + path);

    QDir().mkpath(absPath);
    // Decides instead of mkpath's result; on failure the earlier folder, callback and handler stay
    // in force.
    if (!QFileInfo(absPath).isDir()) {
        qDebug("Failed to set dump path which not exists: %s", absPath.toLocal8Bit().constData());
        return;
    }

    d->dumpPath = absPath;
    d->dumpCallback = callback;
    d->callbackContext = context;

    delete d->handler;
    d->handler = new ExceptionHandler(QFile::encodeName(absPath).toStdString(), DumpCallback, this);
}

bool DumpCallback(const char *dumpFolder, const char *dumpId, void *context, bool succeeded)
{
    // Folder /opt/app/dumps and id ab12 give /opt/app/dumps/ab12.dmp.
    const QString path = QFile::decodeName(dumpFolder) + QLatin1Char('/')
                         + QString::fromLatin1(dumpId) + QStringLiteral(".dmp");
    qDebug("%s, dump path: %s\n", succeeded ? "Succeed to write minidump" : "Failed to write minidump",
           path.toLocal8Bit().constData());

    auto *handler = static_cast<QBreakpadHandler *>(context);
    // A failed dump is only logged.
    if (succeeded && handler && handler->dumpCallback())
        handler->dumpCallback()(path, handler->callbackContext());

    // The process goes down next; the log line must already be in the file.
    flushLog(2000);
    return succeeded;
}
