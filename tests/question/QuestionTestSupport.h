#pragma once

#include <QDir>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>
#include <QtTest>

// What the question tools' tests share: grabs kept with the test log, and
// the program's log lines for replies that must be seen and dropped.
namespace QuestionTestSupport {

// Saves the widget's grab under PELORIN_SCREENSHOT_DIR when it is set.
inline void saveShot(QWidget *w, const QString &file)
{
    const QString dir = qEnvironmentVariable("PELORIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QVERIFY(w->grab().save(QDir(dir).filePath(file)));
}

inline QStringList &logLines()
{
    static QStringList lines;
    return lines;
}

inline QtMessageHandler &previousHandler()
{
    static QtMessageHandler previous = nullptr;
    return previous;
}

inline void recordLine(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    logLines() << msg;
    if (previousHandler())
        previousHandler()(type, ctx, msg);
}

// Records every line from now on, passing it on to the handler before.
inline void startRecordingLog()
{
    previousHandler() = qInstallMessageHandler(recordLine);
}

inline void stopRecordingLog()
{
    qInstallMessageHandler(previousHandler());
}

inline bool logged(const QString &part)
{
    for (const QString &line : qAsConst(logLines()))
        if (line.contains(part))
            return true;
    return false;
}

} // namespace QuestionTestSupport
