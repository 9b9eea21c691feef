#pragma once

#include <QObject>

class QSocketNotifier;

// Brings SIGTERM, SIGINT, SIGUSR1, SIGUSR2 and the command signal into the
// event loop: the handlers only write to a pipe, the loop reads it.
class ServiceSignalPipe : public QObject
{
    Q_OBJECT
public:
    // The signal that carries a command code (sigqueue's value).
    static int commandSignal();

    explicit ServiceSignalPipe(QObject *parent = nullptr);
    ~ServiceSignalPipe() override;

    bool isValid() const { return m_notifier != nullptr; }

signals:
    // value: the code sent with the command signal, else 0.
    void signalReceived(int signo, int value);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
