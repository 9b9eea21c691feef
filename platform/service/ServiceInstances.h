#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

// The running copies of a program, other than the calling process, found in
// /proc by their program file.
class ServiceInstances
{
public:
    static QList<pid_t> find(const QString &programFile);
    // The program file of the calling process.
    static QString ownProgram();
};
