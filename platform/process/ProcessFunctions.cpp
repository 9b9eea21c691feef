/*
 * Answers questions about running processes on top of the platform's process list. Each query
 * takes a fresh snapshot from processes(), so a pid it returns may have ended by the time the
 * caller uses it. terminateOtherInstances passes the result of otherInstances to the platform's
 * terminate. Callers get the object from instance(), which prefers an installed one over the
 * built-in Linux one.
 */
#include "ProcessFunctions.h"

#include "LinuxProcessFunctions.h"

#include <QFileInfo>
#include <QMultiHash>
#include <QSet>

namespace {
ProcessFunctions *g_installed = nullptr;
}

ProcessFunctions::~ProcessFunctions() = default;

bool ProcessFunctions::isProgramRunning(const QString &prefix) const
{
    // An empty prefix would match the first process found.
    if (prefix.isEmpty())
        return false;
    for (const ProcessInfo &p : processes()) {
        const QString base = p.executable.isEmpty() ? p.name : QFileInfo(p.executable).fileName();
        if (base.startsWith(prefix))
            return true;
    }
    return false;
}

QList<qint64> ProcessFunctions::otherInstances() const
{
    QList<qint64> out;
    const QString exe = currentExecutable();
    // Unreadable processes have an empty path too, so an empty own path would match them all.
    if (exe.isEmpty())
        return out;
    const qint64 own = currentPid();
    const qint64 uid = currentUid();
    const QList<ProcessInfo> all = processes();
    for (const ProcessInfo &p : all) {
        // never ourselves, never another user's process
        if (p.pid == own || p.uid != uid)
            continue;
        if (p.executable == exe)
            out << p.pid;
    }
    return out;
}

QList<qint64> ProcessFunctions::descendants(qint64 pid, const QString &prefix) const
{
    // The values point into the list below, which must stay unchanged as long as this index is
    // used.
    QMultiHash<qint64, const ProcessInfo *> children;
    const QList<ProcessInfo> all = processes();
    for (const ProcessInfo &p : all)
        children.insert(p.parentPid, &p);
    QList<qint64> out;
    // Starting with pid keeps it out of the result, and no process is visited twice even if the
    // parent links form a loop.
    QSet<qint64> seen{pid};
    QList<qint64> open{pid};
    while (!open.isEmpty()) {
        const qint64 parent = open.takeLast();
        for (auto it = children.constFind(parent); it != children.constEnd() && it.key() == parent; ++it) {
            const ProcessInfo *p = it.value();
            if (seen.contains(p->pid))
                continue;
            seen.insert(p->pid);
            open << p->pid;
            const QString base = p->executable.isEmpty() ? p->name : QFileInfo(p->executable).fileName();
            // The prefix filters the result, not the walk: a matching grandchild is found below a
            // child that does not match.
            if (base.startsWith(prefix))
                out << p->pid;
        }
    }
    return out;
}

int ProcessFunctions::terminateOtherInstances(int graceMs)
{
    const QList<qint64> pids = otherInstances();
    if (pids.isEmpty())
        return 0;
    return terminate(pids, graceMs);
}

ProcessFunctions &ProcessFunctions::instance()
{
    if (g_installed)
        return *g_installed;
    static LinuxProcessFunctions platform;
    return platform;
}

ProcessFunctions *ProcessFunctions::setInstance(ProcessFunctions *functions)
{
    ProcessFunctions *previous = g_installed;
    g_installed = functions;
    return previous;
}
