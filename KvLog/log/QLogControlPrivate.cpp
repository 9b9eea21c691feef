#include "QLogControlPrivate.h"

#include "LogFileObject.h"
#include "LogHttpUpload.h"
#include "QLogControl.h"

#include <QThread>

namespace QLog {

std::atomic<QLogControlPrivate *> g_logPrivate{nullptr};
std::atomic<bool> g_logInstalled{false};
std::atomic<int> g_logHandlersActive{0};

QLogControlPrivate::QLogControlPrivate(QLogControl *q)
    : QObject(q)
    , q_ptr(q)
    , logFile(new LogFileObject(this))
    , upload(new LogHttpUpload(this))
{
    g_logPrivate.store(this, std::memory_order_release);
}

QLogControlPrivate::~QLogControlPrivate()
{
    // Unpublish first so that messages emitted during shutdown are dropped
    // instead of reaching a writer that is going away; then stop the writer,
    // which writes every line that is still queued.
    g_logInstalled.store(false, std::memory_order_release);
    g_logPrivate.store(nullptr);
    while (g_logHandlersActive.load() > 0)
        QThread::yieldCurrentThread();
    delete logFile;
    logFile = nullptr;
}

} // namespace QLog
