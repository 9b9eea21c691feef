#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The log lines of every thread, kept for the ends of work that show nowhere
// else (a dropped reply, a refused download). Messages still reach the
// handler that was installed before.
namespace LogRecorder {

inline QMutex &mutex()
{
    static QMutex m;
    return m;
}

inline QStringList &lines()
{
    static QStringList l;
    return l;
}

inline QtMessageHandler &previous()
{
    static QtMessageHandler p = nullptr;
    return p;
}

inline void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&mutex());
        lines() << text;
    }
    if (previous())
        previous()(type, context, text);
}

inline void install()
{
    previous() = qInstallMessageHandler(record);
}

inline void clear()
{
    QMutexLocker lock(&mutex());
    lines().clear();
}

// Lines holding part.
inline int count(const QString &part)
{
    QMutexLocker lock(&mutex());
    int n = 0;
    for (const QString &line : qAsConst(lines()))
        n += line.contains(part) ? 1 : 0;
    return n;
}

inline bool contains(const QString &part)
{
    return count(part) > 0;
}

} // namespace LogRecorder
