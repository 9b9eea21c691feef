#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class QTimer;

// Keeps the service itself up to date: asks the application manager at start
// and then every "checkUpdateTime" minutes whether a newer service exists,
// and hands an offer on as an update message like the main program's.
class KvSelfUpdaterCtrl : public QObject
{
    Q_OBJECT
public:
    // The service's own version.
    static const QString Version;
    // Period used for a missing or too small setting, and the largest one
    // (minutes × 60000 must fit the timer's int).
    static constexpr int DefaultMinutes = 60;
    static constexpr int MaxMinutes = 35791;

    // configPath: the service's Config.ini (default: beside the program).
    explicit KvSelfUpdaterCtrl(const QString &configPath = QString(), QObject *parent = nullptr);

    void start();
    int periodMs() const;
    QString applicationId() const { return m_appId; }

signals:
    void sigNeedUpdate(QJsonObject msg);

public slots:
    void checkUpdate();
    void slotCheckUpdateFinished();

private:
    QString m_configPath;
    QTimer *m_timer = nullptr;
    QString m_appId;
};
