#pragma once

#include <QString>

// The main program's entry to the log library: installs the log file and the
// message handler, and flushes the file before a hard exit.
class CLog
{
public:
    static CLog *instance();

    // path: the log file the program wants (folder + time-stamped name). When
    // its folder cannot be made or written, the log goes to "logs" below the
    // user's data folder instead. Returns the folder used.
    QString installLog(const QString &path);
    bool isInstalled() const { return m_installed; }
    // Writes what is queued; harmless when no log is installed.
    void flush();

    // The folder the log goes to for a wanted path (the fallback rule above).
    static QString logFolderFor(const QString &path);

private:
    CLog() = default;
    bool m_installed = false;
};
