#pragma once

#include <QObject>

#include <atomic>

class LogFileObject;
class LogHttpUpload;

namespace QLog {

class QLogControl;

class QLogControlPrivate : public QObject
{
    Q_OBJECT

public:
    explicit QLogControlPrivate(QLogControl *q);
    ~QLogControlPrivate() override;

    QLogControl *q_ptr;
    LogFileObject *logFile;
    LogHttpUpload *upload;
    std::atomic<bool> showLog{true};
};

// Process-wide state read by the message handler without a lock: the one
// private part, and whether installLog has finished.
extern std::atomic<QLogControlPrivate *> g_logPrivate;
extern std::atomic<bool> g_logInstalled;
// Messages being handled right now; shutdown waits for them before the writer
// goes. Each thread marks itself in a flag of its own with plain stores, and
// shutdown makes every thread pass a barrier before it reads the flags, so a
// message costs no locked instruction here.
class ActiveHandlerCount
{
public:
    void enter();
    void leave();
    // Returns once every handler that may have seen the private part is done.
    void waitIdle();
};
extern ActiveHandlerCount g_logHandlersActive;

} // namespace QLog
