#include "QLogControlPrivate.h"

#include "AsymmetricFence.h"
#include "LogFileObject.h"
#include "LogHttpUpload.h"
#include "QLogControl.h"

#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

namespace QLog {

std::atomic<QLogControlPrivate *> g_logPrivate{nullptr};
std::atomic<bool> g_logInstalled{false};
ActiveHandlerCount g_logHandlersActive;

namespace {

struct HandlerFlag
{
    std::atomic<int> active{0}; // written only by its thread
    bool registered = false;
    ~HandlerFlag();
};

std::mutex g_flagsMutex;
std::vector<HandlerFlag *> g_flags;
// Handlers of threads whose flag is already gone (they are ending).
std::atomic<int> g_lateHandlers{0};

thread_local HandlerFlag t_flag;
thread_local bool t_flagGone = false;

HandlerFlag::~HandlerFlag()
{
    if (registered) {
        std::lock_guard<std::mutex> locker(g_flagsMutex);
        g_flags.erase(std::find(g_flags.begin(), g_flags.end(), this));
    }
    t_flagGone = true;
}

} // namespace

void ActiveHandlerCount::enter()
{
    if (t_flagGone) {
        g_lateHandlers.fetch_add(1);
        return;
    }
    HandlerFlag &flag = t_flag;
    if (!flag.registered) {
        std::lock_guard<std::mutex> locker(g_flagsMutex);
        g_flags.push_back(&flag);
        flag.registered = true;
    }
    flag.active.store(flag.active.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Pairs with waitIdle's heavy fence: either shutdown sees this flag, or
    // this thread sees the private part unpublished.
    AsymmetricFence::light();
}

void ActiveHandlerCount::leave()
{
    if (t_flagGone) {
        g_lateHandlers.fetch_sub(1);
        return;
    }
    t_flag.active.store(t_flag.active.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

void ActiveHandlerCount::waitIdle()
{
    AsymmetricFence::heavy();
    {
        std::lock_guard<std::mutex> locker(g_flagsMutex);
        for (HandlerFlag *flag : g_flags)
            while (flag->active.load(std::memory_order_acquire) > 0)
                QThread::yieldCurrentThread();
    }
    while (g_lateHandlers.load() > 0)
        QThread::yieldCurrentThread();
}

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
    g_logHandlersActive.waitIdle();
    delete logFile;
    logFile = nullptr;
}

} // namespace QLog
