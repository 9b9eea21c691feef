/*
 * Carries signals out of handler context through a non-blocking pipe. The handler writes one
 * fixed-size Record per signal, the notifier wakes the event loop, and readPipe() emits each
 * record as signalReceived. The handler can reach only globals, so the pipe is process-wide and
 * one object at a time owns it.
 */
#include "ServiceSignalPipe.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

struct Record
{
    int signo;
    int value;
};

const int kSignals[] = {SIGTERM, SIGINT, SIGUSR1, SIGUSR2};

void onSignal(int signo, siginfo_t *info, void *)
{
    // The handler may interrupt code that is about to read errno, so write() must not leave its
    // own value there.
    const int saved = errno;
    Record r{signo, 0};
    // si_value is meaningful only for signals sent with sigqueue; one from kill or the terminal
    // gets 0.
    if (info && info->si_code == SI_QUEUE)
        r.value = info->si_value.sival_int;
    if (g_pipe[1] >= 0) {
        // A full pipe drops the signal; the loop is stuck then anyway.
        const ssize_t n = ::write(g_pipe[1], &r, sizeof r);
        (void)n;
    }
    errno = saved;
}

void install(int signo, void (*action)(int, siginfo_t *, void *))
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    if (action) {
        sa.sa_sigaction = action;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
    } else {
        sa.sa_handler = SIG_DFL;
    }
    sigaction(signo, &sa, nullptr);
}

} // namespace

int ServiceSignalPipe::commandSignal()
{
    // glibc works SIGRTMIN out at run time, so it cannot serve as a case label.
    return SIGRTMIN;
}

ServiceSignalPipe::ServiceSignalPipe(QObject *parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0) {
        qWarning() << "ServiceSignalPipe: only one per process";
        return;
    }
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "ServiceSignalPipe: no pipe:" << std::strerror(errno);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ServiceSignalPipe::readPipe);
    for (int signo : kSignals)
        install(signo, onSignal);
    install(commandSignal(), onSignal);
}

ServiceSignalPipe::~ServiceSignalPipe()
{
    if (!m_notifier)
        return;
    // Default handling returns before the pipe closes, or a late signal would write to a closed or
    // reused descriptor.
    for (int signo : kSignals)
        install(signo, nullptr);
    install(commandSignal(), nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void ServiceSignalPipe::readPipe()
{
    Record r;
    // The pipe does not block, so the read after the last record fails and ends the loop.
    while (::read(g_pipe[0], &r, sizeof r) == ssize_t(sizeof r))
        emit signalReceived(r.signo, r.value);
}
