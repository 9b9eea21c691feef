#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class ExceptionHandler;

// Told the path of a crash dump after it was written.
typedef void (*QBreakpadDumpCallback)(const QString &dumpPath, void *context);

class QBreakpadHandlerPrivate
{
public:
    ExceptionHandler *handler = nullptr;
    QString dumpPath;
    QUrl uploadUrl;
    QString reporterPath;
    QBreakpadDumpCallback dumpCallback = nullptr;
    void *callbackContext = nullptr;
};

// Owns the crash folder, the program's dump callback and the crash handler of
// the process. One instance per process, created on first use.
class QBreakpadHandler : public QObject
{
    Q_OBJECT

public:
    static QBreakpadHandler *instance();

    // Creates the folder (relative paths are taken from the program's folder)
    // and installs the crash handler writing into it.
    void setDumpPath(const QString &path, QBreakpadDumpCallback callback, void *context);

    QString dumpPath() const;
    bool isInstalled() const;
    QBreakpadDumpCallback dumpCallback() const;
    void *callbackContext() const;

private:
    QBreakpadHandler();
    ~QBreakpadHandler() override;

    QBreakpadHandlerPrivate *d;
};

// Runs after a dump: logs it, then tells the program's callback.
bool DumpCallback(const char *dumpFolder, const char *dumpId, void *context, bool succeeded);
