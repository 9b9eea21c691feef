/*
 * Lists and ends processes through the proc tree and signals. A listing walks the numeric folders
 * and reads each one with readProcess, where a uid left at -1 marks a process that vanished during
 * the scan. Ending sends SIGTERM to all targets first and then waits for them one after another in
 * waitForExit, which relies on isAlive to count zombies as ended. The object holds just the proc
 * root, so the reads can be pointed at another tree, while signals, the own pid and the own uid
 * still come from the real system.
 */
#include "LinuxProcessFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A replaced or removed program file reads back with this suffix.
const QLatin1String kDeleted(" (deleted)");

// Lets a program whose file was replaced while it ran still compare equal to one started from the
// new file: "/opt/a (deleted)" becomes "/opt/a".
QString stripDeleted(QString path)
{
    if (path.endsWith(kDeleted))
        path.chop(kDeleted.size());
    return path;
}

// This clock does not jump when the system time is set, so deadlines built on it hold. 12 s and
// 345678901 ns give 12345.
qint64 monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits until the process has ended or timeoutMs passed; true when it ended.
// A pidfd wakes us at the exit; where the kernel has none we look again
// every few milliseconds.
bool waitForExit(const LinuxProcessFunctions &self, qint64 pid, qint64 deadline)
{
#ifdef SYS_pidfd_open
    const int fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
        bool ended = !self.isAlive(pid);
        while (!ended) {
            const qint64 left = deadline - monotonicMs();
            if (left <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            const int r = poll(&p, 1, int(left));
            // A readable pidfd means the process has exited. After a timeout or a signal the state
            // is looked at once more, and an interrupted poll goes round again with the time that
            // is left.
            if (r > 0 || !self.isAlive(pid))
                ended = true;
            else if (r < 0 && errno != EINTR)
                break;
        }
        close(fd);
        return ended || !self.isAlive(pid);
    }
#endif
    while (self.isAlive(pid)) {
        if (monotonicMs() >= deadline)
            return false;
        const timespec step{0, 10 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
    return true;
}

} // namespace

LinuxProcessFunctions::LinuxProcessFunctions(const QString &procRoot) : m_procRoot(procRoot) {}

qint64 LinuxProcessFunctions::currentPid() const
{
    return qint64(getpid());
}

qint64 LinuxProcessFunctions::currentUid() const
{
    return qint64(getuid());
}

QString LinuxProcessFunctions::currentExecutable() const
{
    return stripDeleted(QFile::symLinkTarget(m_procRoot + QLatin1String("/self/exe")));
}

ProcessInfo LinuxProcessFunctions::readProcess(qint64 pid) const
{
    ProcessInfo info;
    info.pid = pid;
    const QString dir = m_procRoot + QLatin1Char('/') + QString::number(pid);
    info.executable = stripDeleted(QFile::symLinkTarget(dir + QLatin1String("/exe")));

    QFile status(dir + QLatin1String("/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // "Name:\t<comm>" and "Uid:\t<real>\t<effective>\t..."; /proc files
        // report no size, so read them whole rather than line by line
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &raw : lines) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith("Name:")) {
                info.name = QString::fromLocal8Bit(line.mid(5).trimmed());
            } else if (line.startsWith("PPid:")) {
                info.parentPid = line.mid(5).trimmed().toLongLong();
            } else if (line.startsWith("Uid:")) {
                // "Uid:\t1000\t1001\t..." becomes "1000 1001 ...", and the first id is the real
                // one. The loop stops here, so a further field can be read only if it stands
                // before Uid, as Name and PPid do.
                const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
                bool ok = false;
                const qint64 uid = ids.value(0).toLongLong(&ok);
                if (ok)
                    info.uid = uid;
                break;
            }
        }
    }
    return info;
}

QList<ProcessInfo> LinuxProcessFunctions::processes() const
{
    QList<ProcessInfo> out;
    const QStringList entries = QDir(m_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        // Entries such as "sys" or "self" are no numbers and drop out here.
        if (!ok || pid <= 0)
            continue;
        ProcessInfo p = readProcess(pid);
        if (p.uid >= 0) // gone between the listing and the read otherwise
            out << p;
    }
    return out;
}

bool LinuxProcessFunctions::isAlive(qint64 pid) const
{
    QFile stat(m_procRoot + QLatin1Char('/') + QString::number(pid) + QLatin1String("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "<pid> (<comm>) <state> ..."; the name may hold blanks and parentheses
    const QByteArray line = stat.read(1024);
    // The last parenthesis ends the name: in "7 (a) b) S 1" it is at 7, so the state is the S at
    // 9.
    const int end = line.lastIndexOf(')');
    if (end < 0 || end + 2 >= line.size())
        return false;
    const char state = line.at(end + 2);
    return state != 'Z' && state != 'X';
}

int LinuxProcessFunctions::terminate(const QList<qint64> &pids, int graceMs)
{
    QList<qint64> pending;
    for (qint64 pid : pids) {
        if (pid <= 0 || pid == currentPid())
            continue;
        // Just ESRCH drops a pid. One that we may not signal stays pending and still counts if it
        // ends in time.
        if (::kill(pid_t(pid), SIGTERM) == 0 || errno != ESRCH)
            pending << pid;
    }
    int ended = 0;
    // One deadline serves all: with 2000 ms of grace, a first process that takes 1500 leaves 500
    // for the second.
    const qint64 deadline = monotonicMs() + qMax(0, graceMs);
    for (qint64 pid : pending) {
        if (waitForExit(*this, pid, deadline)) {
            ++ended;
            continue;
        }
        // still there after the grace time
        ::kill(pid_t(pid), SIGKILL);
        // SIGKILL takes effect with a delay, so each killed process gets up to a second of its own
        // to disappear.
        if (waitForExit(*this, pid, monotonicMs() + 1000))
            ++ended;
    }
    return ended;
}
