#pragma once

#include <QString>
#include <QStringList>

class ServiceSignalPipe;

// A service frame for a daemon: run in the foreground (by systemd or by
// hand), installed as a systemd unit, and controlled from a second
// invocation by signals that reach the event loop through a self-pipe.
//
//   -i [account]  install the unit (a password after the account is ignored)
//   -u            uninstall it
//   -e, nothing   run in the foreground
//   -t / -p / -r  stop, pause, resume the running instance
//   -c code       send it a command code
//   -v            version and whether it runs
//   -h            help
class QtServiceBase
{
public:
    enum ServiceFlag { Default = 0x0, CannotBeStopped = 0x1, CanBeSuspended = 0x2 };
    enum StartupType { AutoStartup = 0, ManualStartup };

    QtServiceBase(int argc, char **argv, const QString &name);
    virtual ~QtServiceBase();

    QtServiceBase(const QtServiceBase &) = delete;
    QtServiceBase &operator=(const QtServiceBase &) = delete;

    QString serviceName() const { return m_name; }
    void setServiceFlags(int flags) { m_flags = flags; }
    int serviceFlags() const { return m_flags; }
    void setStartupType(StartupType type) { m_startup = type; }
    StartupType startupType() const { return m_startup; }
    // What "-v" prints.
    void setServiceVersion(const QString &version) { m_version = version; }

    int exec();

protected:
    virtual void start() = 0;
    virtual void stop() {}
    virtual void pause() {}
    virtual void resume() {}
    virtual void processCommand(int code) { (void)code; }

    virtual void createApplication(int &argc, char **argv) = 0;
    virtual int executeApplication() = 0;
    virtual void quitApplication() = 0;

private:
    int run();
    int control(int signo, int value, const char *what);
    int install(const QStringList &args);
    int uninstall();
    int version();
    void onSignal(int signo, int value);

    int m_argc;
    char **m_argv;
    QStringList m_args;
    QString m_name;
    QString m_version;
    int m_flags = Default;
    StartupType m_startup = ManualStartup;
    bool m_paused = false;
    ServiceSignalPipe *m_pipe = nullptr;
};
