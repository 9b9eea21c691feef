/*
 * Turns the first command line option into either the daemon itself or a short-lived controller of
 * it. Without an option, or with -e, run() creates the application, hooks the signal pipe to
 * onSignal() and stays in the event loop. The stop, pause, resume and command options look up the
 * other processes running the same program file and queue a signal to them, which arrives in their
 * onSignal(). Exit codes are 0 for success, 1 for a failed action and 2 for wrong usage.
 */
#include "QtServiceBase.h"

#include "ServiceInstances.h"
#include "ServiceSignalPipe.h"
#include "ServiceUnitFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {
void print(const QString &text)
{
    // The text goes out through fputs, not as a printf format, so a percent sign in a name or
    // error message is printed as it is.
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}
} // namespace

QtServiceBase::QtServiceBase(int argc, char **argv, const QString &name)
    : m_argc(argc)
    , m_argv(argv)
    , m_name(name)
{
    for (int i = 1; i < argc; ++i)
        m_args.append(QString::fromLocal8Bit(argv[i]));
}

QtServiceBase::~QtServiceBase() = default;

int QtServiceBase::exec()
{
    // value(0) gives an empty string when there are no arguments, so a bare call and an empty
    // first argument both run the service.
    const QString option = m_args.value(0);
    if (option.isEmpty() || option == QLatin1String("-e") || option == QLatin1String("-exec"))
        return run();
    if (option == QLatin1String("-i") || option == QLatin1String("-install"))
        return install(m_args.mid(1));
    if (option == QLatin1String("-u") || option == QLatin1String("-uninstall"))
        return uninstall();
    if (option == QLatin1String("-t") || option == QLatin1String("-terminate"))
        return control(SIGTERM, 0, "stop");
    if (option == QLatin1String("-p") || option == QLatin1String("-pause"))
        return control(SIGUSR1, 0, "pause");
    if (option == QLatin1String("-r") || option == QLatin1String("-resume"))
        return control(SIGUSR2, 0, "resume");
    if (option == QLatin1String("-c") || option == QLatin1String("-command")) {
        bool ok = false;
        // A missing code reads as an empty string, which toInt() refuses just like "abc"; "-c 5"
        // queues the value 5.
        const int code = m_args.value(1).toInt(&ok);
        if (!ok) {
            print(QStringLiteral("-c needs a command code"));
            return 2;
        }
        return control(ServiceSignalPipe::commandSignal(), code, "command");
    }
    if (option == QLatin1String("-v") || option == QLatin1String("-version"))
        return version();
    const bool help = option == QLatin1String("-h") || option == QLatin1String("-help");
    print(QStringLiteral("%1 -[i|u|e|t|p|r|c|v|h]\n"
                         "\t-i [account]\tinstall the service (systemd unit)\n"
                         "\t-u\t\tuninstall the service\n"
                         "\t-e\t\trun in the foreground\n"
                         "\t-t\t\tstop the service\n"
                         "\t-p\t\tpause the service\n"
                         "\t-r\t\tresume the service\n"
                         "\t-c code\t\tsend a command code to the service\n"
                         "\t-v\t\tprint version and status\n"
                         "\t-h\t\tshow this help")
              .arg(m_name));
    // Help that was asked for is a success, while an unknown option prints the same text and ends
    // with 2.
    return help ? 0 : 2;
}

int QtServiceBase::run()
{
    // The application must exist before the pipe, whose socket notifier needs Qt's event
    // dispatcher. It is given the members m_argc and m_argv because Qt keeps a reference to argc
    // for as long as the application lives. The pipe is a local, so its handlers stay installed
    // exactly while the loop below runs.
    createApplication(m_argc, m_argv);
    ServiceSignalPipe pipe;
    QObject::connect(&pipe, &ServiceSignalPipe::signalReceived,
                     [this](int signo, int value) { onSignal(signo, value); });
    // The service starts once its event loop runs.
    QTimer::singleShot(0, [this] { start(); });
    return executeApplication();
}

void QtServiceBase::onSignal(int signo, int value)
{
    // This runs from the event loop and not in the signal handler, so the hooks may use ordinary
    // Qt code. stop() finishes before the loop is told to quit.
    if (signo == SIGTERM || signo == SIGINT) {
        if (m_flags & CannotBeStopped)
            return;
        stop();
        quitApplication();
    } else if (signo == SIGUSR1) {
        // m_paused makes repeats harmless: a second pause, or a resume without a pause before it,
        // calls no hook. Without CanBeSuspended both signals are ignored.
        if ((m_flags & CanBeSuspended) && !m_paused) {
            m_paused = true;
            pause();
        }
    } else if (signo == SIGUSR2) {
        if ((m_flags & CanBeSuspended) && m_paused) {
            m_paused = false;
            resume();
        }
    } else if (signo == ServiceSignalPipe::commandSignal()) {
        processCommand(value);
    }
}

int QtServiceBase::control(int signo, int value, const char *what)
{
    // The calling process is not in this list, so the controller never signals itself.
    const QList<pid_t> pids = ServiceInstances::find(ServiceInstances::ownProgram());
    if (pids.isEmpty()) {
        print(QStringLiteral("The service %1 is not running").arg(m_name));
        return 1;
    }
    int failed = 0;
    for (pid_t pid : pids) {
        union sigval sv;
        sv.sival_int = value;
        // sigqueue, unlike kill, carries a value with the signal. Success means only that the
        // signal was queued, not that the service has acted on it.
        if (::sigqueue(pid, signo, sv) != 0)
            ++failed;
    }
    // One failed send makes the whole call fail, though the other instances have received their
    // signal by then.
    if (failed) {
        print(QStringLiteral("The service %1 could not be sent %2").arg(m_name, QLatin1String(what)));
        return 1;
    }
    return 0;
}

int QtServiceBase::install(const QStringList &args)
{
    // args: [account [password]]; systemd runs a unit as a user without a
    // password, so a password given is not used, stored or shown.
    const QString account = args.value(0);
    QString error;
    ServiceUnitFile unit(m_name, ServiceInstances::ownProgram());
    if (!unit.install(account, &error)) {
        print(QStringLiteral("The service %1 could not be installed: %2").arg(m_name, error));
        return 1;
    }
    print(QStringLiteral("The service %1 has been installed under: %2").arg(m_name, unit.path()));
    return 0;
}

int QtServiceBase::uninstall()
{
    QString error;
    ServiceUnitFile unit(m_name, ServiceInstances::ownProgram());
    if (!unit.uninstall(&error)) {
        print(QStringLiteral("The service %1 could not be uninstalled: %2").arg(m_name, error));
        return 1;
    }
    print(QStringLiteral("The service %1 has been uninstalled.").arg(m_name));
    return 0;
}

int QtServiceBase::version()
{
    const bool running = !ServiceInstances::find(ServiceInstances::ownProgram()).isEmpty();
    print(QStringLiteral("The service %1 %2\n%3").arg(m_name, m_version,
                                                      running ? QStringLiteral("is running")
                                                              : QStringLiteral("is not running")));
    return 0;
}
