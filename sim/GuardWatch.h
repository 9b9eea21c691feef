#pragma once

#include <QObject>

#include <memory>

class FakeTablet;

// Listens on the broker for the one-login-per-account announcements, as a
// second machine of the same account would.
class GuardWatch : public QObject
{
    Q_OBJECT
public:
    explicit GuardWatch(QObject *parent = nullptr);
    ~GuardWatch() override;
    bool start(const QString &brokerHost, quint16 port);

private:
    std::unique_ptr<FakeTablet> m_client;
};
