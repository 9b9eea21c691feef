#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Builds the log line for one message: level tag, time, source position,
// function, text and CR LF. Returns a null string for the messages that are
// never logged (libpng warnings, QPainter::setRenderHint complaints).
QString formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &msg,
                      const QDateTime &now);

// The handler installed with qInstallMessageHandler.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// Writes every line queued so far to the log file from the calling thread.
// Used before the process goes down (fatal messages, crashes). Gives up when
// the file is held longer than timeoutMs.
bool flushLog(int timeoutMs);
