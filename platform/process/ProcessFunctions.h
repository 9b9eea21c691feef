#pragma once

#include <QList>
#include <QString>

// One running process as the system reports it.
struct ProcessInfo
{
    qint64 pid = 0;
    qint64 uid = -1;       // real user id of the owner
    qint64 parentPid = 0;
    QString executable;    // absolute path of the program file, empty when unreadable
    QString name;          // short command name
};

// Processes of the machine. One implementation per platform; tests may
// install another one with setInstance.
class ProcessFunctions
{
public:
    virtual ~ProcessFunctions();

    virtual QList<ProcessInfo> processes() const = 0;
    virtual qint64 currentPid() const = 0;
    virtual qint64 currentUid() const = 0;
    // Absolute path of the running program's file.
    virtual QString currentExecutable() const = 0;

    // Asks the processes to end, waits up to graceMs for them, then ends the
    // ones still there forcibly. Returns how many are gone afterwards.
    virtual int terminate(const QList<qint64> &pids, int graceMs) = 0;

    // Other processes of the same program file and the same user as this one.
    QList<qint64> otherInstances() const;

    // A process whose program file's base name starts with prefix (case
    // matters); where the program file is unreadable, as for another user's
    // process, its short name is taken instead.
    bool isProgramRunning(const QString &prefix) const;

    // The processes started by pid, directly or by its children, whose
    // program file's (or short name's) base name starts with prefix; all of
    // them when prefix is empty.
    QList<qint64> descendants(qint64 pid, const QString &prefix = QString()) const;

    // Ends otherInstances(); returns how many were ended.
    int terminateOtherInstances(int graceMs = 2000);

    static ProcessFunctions &instance();
    // Installs an instance (not owned) and returns the previous one; null
    // restores the platform's own.
    static ProcessFunctions *setInstance(ProcessFunctions *functions);
};
