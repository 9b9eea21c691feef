#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real mosquitto broker for one test, on a loopback address of the test's
// choosing, with a generated configuration (anonymous access, no persistence).
class TestBroker : public QObject
{
    Q_OBJECT
public:
    explicit TestBroker(QObject *parent = nullptr);
    ~TestBroker() override; // stops the broker

    // Starts the broker and waits until it accepts connections. False when the
    // binary is missing, the address is taken or it does not come up in time.
    bool start(const QString &address, quint16 port = 1883);
    // Lines added to the generated configuration at the next start (e.g.
    // "max_inflight_messages 1"); the listener and anonymous access stay.
    void setExtraConfig(const QByteArray &lines) { m_extraConfig = lines; }

    // Ends the broker with SIGTERM and waits for it.
    void stop();
    // Ends the broker with SIGKILL (no clean shutdown) and waits for it.
    void kill();
    // Starts it again on the same address and port (after stop/kill, or running).
    bool restart();

    bool isRunning() const;
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    // The host clients connect to (the same as address()).
    QString host() const { return m_address; }
    // Everything the broker wrote to stdout/stderr so far (its log).
    QByteArray log() const;

private:
    bool waitAccepting(int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess *m_proc = nullptr;
    QString m_address;
    quint16 m_port = 0;
    mutable QByteArray m_log;
    QString m_logFile;          // the running broker's log
    mutable qint64 m_logRead = 0; // bytes of it already in m_log
    QByteArray m_extraConfig;
};
