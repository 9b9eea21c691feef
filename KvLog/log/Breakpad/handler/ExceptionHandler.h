#pragma once

#include <string>

// The crash handler under the log library: catches SIGSEGV, SIGBUS, SIGILL,
// SIGFPE and SIGABRT in every thread (each on its own alternate stack, so a
// stack overflow is caught too), writes <folder>/<uuid>.dmp with every thread
// of the process through a helper process that stops them with ptrace (the
// crashing thread alone when no helper can trace), with async-signal-safe
// calls only, hands the result to the callback on a thread of its own while
// the crashing thread waits, and then lets the process die by its signal.
class ExceptionHandler
{
public:
    // Called after the dump with its folder, its id (the file name without
    // ".dmp") and whether it was written.
    typedef bool (*MinidumpCallback)(const char *dumpFolder, const char *dumpId, void *context,
                                     bool succeeded);

    ExceptionHandler(const std::string &dumpFolder, MinidumpCallback callback, void *context);
    ~ExceptionHandler();

    ExceptionHandler(const ExceptionHandler &) = delete;
    ExceptionHandler &operator=(const ExceptionHandler &) = delete;

    bool isInstalled() const { return m_installed; }

    // How long the crashing thread waits for the callback before it goes down.
    static void setCallbackTimeout(int msec);

private:
    bool m_installed = false;
};
