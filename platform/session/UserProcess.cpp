/*
 * Starts programs under a desktop user's account, with a fresh environment, no inherited
 * descriptors and a session of their own. launch() prepares all data, forks, and then reads a
 * close-on-exec pipe: end of file means execve worked, a record names the step that failed. An
 * attached start makes a direct child, which the caller must collect through waitForExit() or
 * killGroup(). A detached start goes through a helper process, so the program is no child of ours
 * and only success is reported.
 */
#include "UserProcess.h"

#include <QByteArray>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// NUL-terminated copies that outlive the fork.
struct CStrings
{
    std::vector<QByteArray> storage;
    std::vector<char *> pointers;
    explicit CStrings(const QStringList &list)
    {
        for (const QString &s : list)
            storage.push_back(QFile::encodeName(s));
        // The pointers are taken in a second pass, once storage has stopped growing, and hold only
        // while it stays unchanged. The closing null ends the array as execve expects.
        for (QByteArray &b : storage)
            pointers.push_back(b.data());
        pointers.push_back(nullptr);
    }
};

// Reports a failed step through the pipe at fd 3 and ends the child.
[[noreturn]] void childFail(int step)
{
    // errno is read before write() can change it. The parent receives the pair as one record.
    const int values[2] = {step, errno};
    ssize_t ignored = write(3, values, sizeof values);
    (void)ignored;
    _exit(127);
}

// Indexed by the number given to childFail(), so the order must match the calls in runChild(), and
// the parent's upper bound of 8 must match the length.
const char *const kSteps[] = {"descriptors", "setsid", "setgroups", "setgid", "setuid",
                              "regain root", "chdir", "execve"};

// The child after fork: only async-signal-safe calls from here on.
[[noreturn]] void runChild(int devNull, int errPipe, bool dropIds, uid_t uid, gid_t gid,
                           const std::vector<gid_t> &groups, const char *dir, const char *path,
                           char *const argv[], char *const envp[])
{
    // Out of the way first: either may sit on 0 to 3.
    const int err = fcntl(errPipe, F_DUPFD_CLOEXEC, 10);
    const int null = fcntl(devNull, F_DUPFD_CLOEXEC, 10);
    if (err < 0 || null < 0 || dup2(err, 3) < 0)
        _exit(127);
    if (dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
        childFail(0);
    // dup2 clears the close-on-exec flag on its copy. Without setting it again the started program
    // would hold the pipe open and the parent would wait for its end.
    fcntl(3, F_SETFD, FD_CLOEXEC);
    // Closes everything from 4 up, the copies made at 10 and above included. Where the kernel
    // lacks close_range, the loop closes descriptors one by one up to 65535.
    if (syscall(SYS_close_range, 4U, ~0U, 0U) < 0) {
        for (int fd = 4; fd < 65536; ++fd)
            close(fd);
    }
    // The signal mask and ignored signals survive execve, so the program would otherwise start
    // with the parent's settings.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s)
        signal(s, SIG_DFL);
    // The child becomes leader of a new process group whose number is its own pid, which
    // killGroup() relies on.
    if (setsid() < 0)
        childFail(1);
    // The order matters: setting groups and gid needs root, which setuid gives up for good. The
    // last test tries to become root again and treats success as a failure.
    if (dropIds) {
        if (setgroups(groups.size(), groups.data()) < 0)
            childFail(2);
        if (setgid(gid) < 0)
            childFail(3);
        if (setuid(uid) < 0)
            childFail(4);
        if (uid != 0 && setuid(0) == 0)
            childFail(5);
    }
    // The folder is entered with the user's rights when ids were dropped, so one that only root
    // may enter is refused.
    if (dir && chdir(dir) < 0)
        childFail(6);
    // execve does not search PATH: program must be a path, and a relative one is looked up from
    // the folder just entered.
    execve(path, argv, envp);
    childFail(7);
}

// Forks the program; in detached form through a helper that ends at once.
qint64 launch(const SessionUser &user, const QString &program, const QStringList &arguments,
              const QString &workingDir, bool detached, QString *error)
{
    auto failWith = [error](const QString &text) {
        qWarning() << "start as user failed:" << text;
        if (error)
            *error = text;
        return qint64(-1);
    };
    if (!user.isValid() || user.uid == 0)
        return failWith(QStringLiteral("no user to start for (never root)"));
    // Root switches to the user's ids; any other caller may start programs only for itself and
    // keeps the ids it has.
    const bool dropIds = geteuid() == 0;
    if (!dropIds && user.uid != getuid())
        return failWith(QStringLiteral("only root starts programs for another user"));

    // Everything the child needs, made before fork.
    std::vector<gid_t> groups(64);
    int count = int(groups.size());
    const QByteArray name = user.name.toLocal8Bit();
    // When 64 entries are too few, the call fails and leaves the needed number in count: with 70
    // groups the second try has room for 70. On success count is the number found, and the list is
    // cut to it.
    if (getgrouplist(name.constData(), user.gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (getgrouplist(name.constData(), user.gid, groups.data(), &count) < 0)
            return failWith(QStringLiteral("no group list for %1").arg(user.name));
    }
    groups.resize(size_t(count));
    const QByteArray path = QFile::encodeName(program);
    const QByteArray dir = QFile::encodeName(workingDir.isEmpty() ? user.home : workingDir);
    CStrings argv(QStringList{program} + arguments);
    CStrings envp(UserProcess::cleanEnvironment(user));

    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    int pipeFds[2];
    if (devNull < 0 || pipe2(pipeFds, O_CLOEXEC) < 0) {
        if (devNull >= 0)
            close(devNull);
        return failWith(QString::fromLocal8Bit(strerror(errno)));
    }
    // In the detached form the helper writes the grandchild's pid first.
    const pid_t child = fork();
    if (child == 0) {
        if (detached) {
            const pid_t grandchild = fork();
            if (grandchild != 0) {
                // The -1 marks a record that holds a pid, since step numbers start at 0. The
                // parent tells the two kinds apart by this value and not by their order.
                const int values[2] = {-1, int(grandchild)};
                if (grandchild > 0) {
                    ssize_t ignored = write(pipeFds[1], values, sizeof values);
                    (void)ignored;
                }
                // _exit skips exit handlers and stdio buffers copied from the parent, which would
                // otherwise run or be written twice.
                _exit(grandchild > 0 ? 0 : 127);
            }
        }
        runChild(devNull, pipeFds[1], dropIds, user.uid, user.gid, groups, dir.constData(), path.constData(),
                 argv.pointers.data(), envp.pointers.data());
    }
    // The parent's own write end must go, or the read below would never see the end of the pipe.
    close(pipeFds[1]);
    close(devNull);
    if (child < 0) {
        close(pipeFds[0]);
        return failWith(QString::fromLocal8Bit(strerror(errno)));
    }
    qint64 pid = child;
    if (detached) {
        int status = 0;
        // Collects the helper, so no zombie remains. The grandchild is left to init or a
        // subreaper, which collects it later.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The pipe closes at execve; a failed step writes its number first.
    int values[2] = {0, 0};
    for (;;) {
        const ssize_t n = read(pipeFds[0], values, sizeof values);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == ssize_t(sizeof values) && detached && values[0] == -1) {
            pid = values[1];
            continue; // then the grandchild's own report, or the close
        }
        close(pipeFds[0]);
        // For a program that does not exist the child sends {7, 2}: kSteps[7] is "execve" and
        // error 2 is ENOENT, giving "execve: No such file or directory".
        if (n == ssize_t(sizeof values) && values[0] >= 0 && values[0] < 8) {
            if (!detached) {
                int status = 0;
                // The failed child is collected here because the caller gets -1 and has no pid to
                // wait for.
                waitpid(child, &status, 0);
            }
            errno = values[1];
            return failWith(QStringLiteral("%1: %2").arg(QString::fromLatin1(kSteps[values[0]]),
                                                        QString::fromLocal8Bit(strerror(values[1]))));
        }
        break;
    }
    qDebug() << "started as" << user.name << program << arguments << "pid" << pid;
    return pid;
}

} // namespace

QStringList UserProcess::cleanEnvironment(const SessionUser &user)
{
    // LANG is the one value taken from this process's own environment. The rest comes from the
    // user's record or is fixed, so a variable set for the caller does not reach the program.
    QString lang = QString::fromLocal8Bit(qgetenv("LANG"));
    if (lang.isEmpty())
        lang = QStringLiteral("C.UTF-8");
    QStringList env{
        QStringLiteral("HOME=") + user.home,
        QStringLiteral("USER=") + user.name,
        QStringLiteral("LOGNAME=") + user.name,
        QStringLiteral("SHELL=") + user.shell,
        QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
        QStringLiteral("LANG=") + lang,
    };
    if (!user.display.isEmpty())
        env << QStringLiteral("DISPLAY=") + user.display;
    if (!user.runtimeDir.isEmpty())
        env << QStringLiteral("XDG_RUNTIME_DIR=") + user.runtimeDir;
    if (!user.busAddress.isEmpty())
        env << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + user.busAddress;
    return env;
}

qint64 UserProcess::start(const SessionUser &user, const QString &program, const QStringList &arguments,
                          const QString &workingDir, QString *error)
{
    return launch(user, program, arguments, workingDir, false, error);
}

bool UserProcess::startDetached(const SessionUser &user, const QString &program, const QStringList &arguments,
                                const QString &workingDir, QString *error)
{
    // The pid is dropped because a detached program is not our child and waitpid could not collect
    // it.
    return launch(user, program, arguments, workingDir, true, error) > 0;
}

bool UserProcess::waitForExit(qint64 pid, int timeoutMs, int *exitCode)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child still runs. Once it has ended, this call also collects
        // it, so its exit code can be fetched only once.
        const pid_t r = waitpid(pid_t(pid), &status, WNOHANG);
        if (r == pid_t(pid)) {
            // A program that calls exit(3) gives 3; one ended by a signal has no exit code and
            // gives -1.
            if (exitCode)
                *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        if (r < 0 && errno != EINTR) {
            if (exitCode)
                *exitCode = -1;
            return true; // not ours or already reaped
        }
        // A timeout of 0 checks once and returns; a negative one waits without limit. The child is
        // looked at before the clock, so an exit already there is reported even when time is up.
        if (timeoutMs >= 0 && clock.elapsed() >= timeoutMs)
            return false;
        // A pidfd would wake us at the exit; a short poll keeps this simple.
        poll(nullptr, 0, 20);
    }
}

void UserProcess::killGroup(qint64 pid)
{
    // Keeps out the -1 of a failed start, which would turn into pid 1 below, and 0, which would
    // mean the caller's own group. The negated pid reaches the program and those of its children
    // that stayed in its group.
    if (pid <= 0)
        return;
    ::kill(-pid_t(pid), SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so this wait is normally short. A pid already collected by
    // waitForExit() makes waitpid fail with ECHILD, which ends the loop.
    while (waitpid(pid_t(pid), &status, 0) < 0 && errno == EINTR) {
    }
}
