#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class QNetworkAccessManager;
class QTimer;

// Sends log records as JSON to the log-collection server: error records at
// once, normal records in batches of eleven or once a minute, with a clock that
// follows the server's time. Bodies whose post failed are posted again on every
// tick of the timer; the number kept is bounded.
class LogHttpUpload : public QObject
{
    Q_OBJECT

public:
    explicit LogHttpUpload(QObject *parent = nullptr);
    ~LogHttpUpload() override;

    void setUploadInfo(const QString &app, const QString &device, const QString &os,
                       const QString &os_version, const QString &client_version,
                       const QString &server);
    void setUploadUserInfo(const QString &user_name, const QString &user_id);
    void uploadErrorLog(int type, const QString &msg);
    void uploadNormalLog(int type, const QString &msg);

    // Milliseconds of a steady clock that never jumps with the system clock.
    static qint64 steadyMSecs();
    static QString defaultServer();

    // Tick interval of the batch and retry timer (60000 ms by default).
    void setTimerInterval(int msec);
    int timerInterval() const;
    // How many failed bodies are kept for retry; the oldest are dropped beyond it.
    void setMaxFailedBodies(int count);
    int maxFailedBodies() const;
    int failedBodyCount() const;
    int pendingRecordCount() const;
    // Record posts sent whose answer has not been handled yet.
    int postsInFlight() const { return m_inFlight.load(); }

    QString server() const;
    QString uuid() const;
    QString bootId() const;
    qint64 clockOffset() const;
    qint64 serverTime() const;

public slots:
    void uploadMainData(QByteArray body);
    void slotUpload();
    void slotTime();
    void slotTimeout();

private:
    QJsonObject makeRecord(bool error, int type, const QString &msg) const;
    void requestTime();
    void applyServerTime(const QByteArray &answer);
    void postQueued(const QByteArray &body);
    void postRecords(const QJsonArray &records);
    // Moves every pending record into one array; the pending lock is held.
    QJsonArray takePendingLocked();

    mutable QMutex m_pendingMutex;
    QList<QJsonObject> m_pending;
    mutable QMutex m_failedMutex;
    QList<QByteArray> m_failed;
    QNetworkAccessManager *m_network;
    QTimer *m_timer;

    // Identity, written by the setters and read by record builders on any thread.
    mutable QMutex m_infoMutex;
    QString m_app;
    QString m_device;
    QString m_os;
    QString m_osVersion;
    QString m_clientVersion;
    QString m_server;
    QString m_userName;
    QString m_userId;
    QString m_uuid;
    QString m_bootId;

    std::atomic<qint64> m_serverTime{0};
    std::atomic<qint64> m_clockOffset{0};
    int m_maxFailed = 1000;
    std::atomic<int> m_inFlight{0};
};
