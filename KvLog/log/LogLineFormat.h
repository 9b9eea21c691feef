#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <limits>

// Writes the parts of a log line straight as UTF-8 bytes into a buffer the
// caller provides; nothing here allocates. A line is
//   tag [yyyy-MM-dd hh:mm:ss-zzz][file][line][function]text CR LF
namespace LogLineFormat {

// The file and function of a message with their lengths. They are already
// UTF-8 and are copied into the line as they are. (Not cached by address:
// QML and other forwarders pass names in buffers that are reused.)
struct Site
{
    explicit Site(const QMessageLogContext &context);
    const char *file;
    const char *function;
    int fileLength;
    int functionLength;
};

// Upper bound of the UTF-8 bytes of `units` UTF-16 units (at most three
// each), held below what an int can count; no queue takes that much anyway.
inline int maxUtf8Bytes(qint64 units)
{
    return int(qMin<qint64>(3 * units, std::numeric_limits<int>::max() / 2));
}

// Upper bound of the bytes of a line for this site and text.
inline int maxLineBytes(const Site &s, const QString &msg)
{
    // tag 10, time 25, brackets 6, line number 11, CR LF 2.
    return maxUtf8Bytes(qint64(msg.size()) + (64 + qint64(s.fileLength) + s.functionLength) / 3 + 1);
}

char *putTag(char *out, QtMsgType type);
// The current local time, converted to local time once a second per thread.
char *putCurrentStamp(char *out);
char *putStamp(char *out, const QDateTime &time);
// UTF-16 to UTF-8 as QString::toUtf8 does it (a lone surrogate becomes '?').
char *putUtf8(char *out, const QChar *text, int length);

// The whole line, stamped with `time`, or with the current time when that is
// null. Returns null when the message is one that is never logged.
char *putLine(char *out, QtMsgType type, const Site &s, int line, const QString &msg,
              const QDateTime *time = nullptr);

// True for the messages that are never logged (libpng warnings,
// QPainter::setRenderHint complaints), judged on the UTF-8 text.
bool isFiltered(QtMsgType type, const char *text, int length);

} // namespace LogLineFormat
