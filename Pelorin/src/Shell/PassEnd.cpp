#include "PassEnd.h"

#include "CLog.h"
#include "QCefContext.h"
#include "ShellStatus.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {
PassEnd::Function &installed()
{
    static PassEnd::Function f;
    return f;
}
} // namespace

PassEnd::Function PassEnd::install(Function f)
{
    Function previous = installed();
    installed() = std::move(f);
    return previous;
}

void PassEnd::finish(int status, const QString &restartPath, bool settle)
{
    if (installed())
        installed()(status, restartPath, settle);
    else
        hardExit(status, restartPath, settle);
}

void PassEnd::hardExit(int status, const QString &restartPath, bool settle)
{
    if (status == ShellStatus::Restart) {
        // The result does not matter: this process ends either way.
        QProcess::startDetached(restartPath, QStringList());
    }
    if (settle) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1000) {
            const int left = int(1000 - timer.elapsed());
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::AllEvents, left);
            else
                QThread::msleep(ulong(qMax(1, left)));
        }
    }
    // The browser's helpers are ended with the application's destruction,
    // which _exit skips.
    const int helpers = QCefContext::endHelperProcesses();
    if (helpers > 0)
        qInfo() << "ended" << helpers << "browser helper processes";
    // Nothing runs after _exit: the last log lines must be on disk first.
    CLog::instance()->flush();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}
