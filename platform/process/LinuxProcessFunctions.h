#pragma once

#include "ProcessFunctions.h"

// Processes from /proc: <pid>/exe for the program file, <pid>/status for the
// owner; ended with SIGTERM and, after the grace time, SIGKILL.
class LinuxProcessFunctions : public ProcessFunctions
{
public:
    explicit LinuxProcessFunctions(const QString &procRoot = QStringLiteral("/proc"));

    QList<ProcessInfo> processes() const override;
    qint64 currentPid() const override;
    qint64 currentUid() const override;
    QString currentExecutable() const override;
    int terminate(const QList<qint64> &pids, int graceMs) override;

    // Whether the process still runs (a zombie counts as ended).
    bool isAlive(qint64 pid) const;

private:
    ProcessInfo readProcess(qint64 pid) const;

    QString m_procRoot;
};
