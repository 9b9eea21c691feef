#pragma once

#include <QObject>
#include <QString>

#include "MqttClient.h"

// Keeps one teacher account logged in on one machine at a time. The guard
// holds a broker connection of its own (clean session, the library's own
// client id, so it never takes the lesson connection's id), announces this
// machine's MAC on a topic named after the application and the account, and
// listens there: a later machine announcing another MAC for the same account
// ends this connection and emits sigAccountMutex once. There is no
// reconnection. One guard per process.
class KvAccountMutext : public QObject
{
    Q_OBJECT
public:
    static KvAccountMutext *instance();

    // "/kvuserlogin/mutex/" + application name + "/" + the teacher's user name,
    // computed anew each time.
    static QString topic();

    MqttClient::ClientState state() const;
    // Announced and subscribed: other machines' announcements now arrive.
    bool isWatching() const { return m_watching; }

signals:
    void sigAccountMutex();

private slots:
    void onStateChanged(MqttClient::ClientState state);
    void onMessageReceived(const QByteArray &message, const QString &topic);

private:
    explicit KvAccountMutext(QObject *parent = nullptr);

    MqttClient *m_client = nullptr;
    bool m_watching = false;
    bool m_reported = false;
};
