#pragma once

#include <QObject>
#include <QString>

#include "kvlog_global.h"

namespace QLog {

class QLogControlPrivate;

// Told the path of a crash dump after it was written.
typedef void (*DumpCallbackFunc)(const QString &dumpPath, void *context);

// The whole exported surface of the log library: one call installs the crash
// handler, the Qt message handler and the time-stamped log file; the upload
// calls send log records to the log-collection server.
class KVLOG_EXPORT QLogControl : public QObject
{
    Q_OBJECT

public:
    static QLogControl *instance();
    ~QLogControl() override;

    void installLog(const QString &logDir, DumpCallbackFunc dumpCallback = nullptr,
                    void *context = nullptr);
    void setShowLog(bool show);
    // Writes every queued line to the log file now; call before the process
    // ends without running destructors. False when no log is installed or
    // the file stayed busy longer than timeoutMs.
    bool flush(int timeoutMs = 1000);
    void setUploadInfo(const QString &app, const QString &device, const QString &os,
                       const QString &os_version, const QString &client_version,
                       const QString &server);
    void setUploadUserInfo(const QString &user_name, const QString &user_id);
    void uploadErrorLog(int type, const QString &msg);
    void uploadNormalLog(int type, const QString &msg);

private:
    explicit QLogControl(QObject *parent = nullptr);
    Q_DISABLE_COPY(QLogControl)

    QLogControlPrivate *d;
};

} // namespace QLog
