#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

struct HttpFileResult;
struct HttpResult;
class QTimer;

// Files the beginning and the end of a classroom activity with the classroom
// service, each with a screenshot: capture, upload, form post. Answers come
// only as signals carrying the caller's user info. GUI thread.
class ClassRecordController : public QObject
{
    Q_OBJECT
public:
    static ClassRecordController *instance();

    void begin(const QString &actyName, const QStringList &studentIds, const int &fileType,
               const QVariant &userInfo);
    void stop(const QString &activityId, const int &fileType, const QVariant &userInfo);
    bool isIdle() const;

    // Bound of each wait of an operation (capture and upload, then the
    // post's answer), 5000 ms unless changed.
    void setTimeoutInterval(int msecs) { m_timeout = msecs; }

signals:
    void sigStartFinished(bool bOk, QString strActivityId, QVariant userInfo);
    void sigStopFinished(bool bOk, QString strActivityId, QVariant userInfo);
    void sigFinsihed();

private slots:
    void slotTimerOut();

private:
    struct BeginRecord {
        QString uuid;
        QString actyName;
        QStringList studentIds;
        // The lesson the activity began in: the next lesson may have begun
        // by the time the post is made.
        QString courseGuid;
        QString activityId;
        QVariant userInfo;
    };
    struct StopRecord {
        QString uuid;
        QString activityId;
        QVariant userInfo;
    };

    ClassRecordController();

    void startCapture(const QString &uuid, int fileType, int type);
    void captureFinished(bool ok, const QString &path, const QString &uuid, int fileType, int type);
    void uploadResultCallBack(const HttpFileResult &result);
    void beginUploadFinished(const HttpFileResult &result);
    void endUploadFinsihed(const HttpFileResult &result);
    void httpResultCallBack(const HttpResult &result);
    void beginError(const QString &uuid);
    void stopError(const QString &uuid);
    void removeBeginRecord(const QString &uuid);
    void removeStopRecord(const QString &uuid);
    void clearTimer(const QString &uuid);
    void stopTimer(const QString &uuid);
    void restartTimer(const QString &uuid);

    QList<BeginRecord> m_beginList;
    QList<StopRecord> m_stopList;
    QMap<QString, QTimer *> m_timers;
    int m_timeout = 5000;
};
