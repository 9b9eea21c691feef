/*
 * Runs the ip tool to create, configure and delete a named network namespace, and moves the
 * calling thread in and out of it with setns. create() has to succeed before ip() and enter() can
 * find the namespace, and the destructor leaves it before deleting its name. The descriptor for
 * the way back is a single value for the whole process, shared by the instances.
 */
#include "TestNetNamespace.h"

#include <QCoreApplication>
#include <QProcess>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {
int g_original = -1;

bool runIp(const QStringList &args, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("ip %1: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}
} // namespace

TestNetNamespace::TestNetNamespace(const QString &tag)
    : m_name(QStringLiteral("plr-%1-%2").arg(tag).arg(QCoreApplication::applicationPid()))
{
}

TestNetNamespace::~TestNetNamespace()
{
    if (!m_created)
        return;
    leave();
    runIp({QStringLiteral("netns"), QStringLiteral("del"), m_name}, nullptr);
}

bool TestNetNamespace::create(QString *why)
{
    runIp({QStringLiteral("netns"), QStringLiteral("del"), m_name}, nullptr); // left over from a crash
    if (!runIp({QStringLiteral("netns"), QStringLiteral("add"), m_name}, why))
        return false;
    // Set before lo is brought up, so that the destructor deletes the namespace even when that
    // last step fails.
    m_created = true;
    return ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}, why);
}

bool TestNetNamespace::ip(const QStringList &args, QString *error)
{
    return runIp(QStringList{QStringLiteral("-n"), m_name} + args, error);
}

bool TestNetNamespace::enter()
{
    // Opened once and kept, so that a second enter() without leave() does not take the test
    // namespace for the original one.
    if (g_original < 0)
        g_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QByteArray path = "/run/netns/" + m_name.toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

bool TestNetNamespace::leave()
{
    return g_original < 0 || ::setns(g_original, CLONE_NEWNET) == 0;
}
