#pragma once

#include <QApplication>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// The application object of a program that runs once per user. The first
// instance holds a lock file and listens on a local socket, both in the user's
// runtime folder; a lock left by a process that is gone counts as free, so a
// start after a crash or a hard exit is again the first. The lock goes with
// the object: a new object in the same process may take it again.
class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    QtSingleApplication(int &argc, char **argv, bool GUIenabled = true);
    // appId names the instance group (default: the program's name); tests
    // give their own.
    QtSingleApplication(const QString &appId, int &argc, char **argv);
    ~QtSingleApplication() override;

    // True when another live process holds the lock. While it does not, this
    // object takes the lock (if it has not yet) and starts listening, so a
    // call after the other instance was ended makes this one the instance.
    bool isRunning();
    // Waits up to timeoutMs for the lock to become free (the other instance
    // ending) and takes it; true when this object is the instance now.
    bool claim(int timeoutMs);
    // Sends text to the running instance; false when none answers.
    bool sendMessage(const QString &message, int timeoutMs = 5000);

    QString id() const { return m_id; }
    // Where the lock file and the socket of an id live for this user.
    static QString lockPath(const QString &appId);
    static QString serverName(const QString &appId);

signals:
    void messageReceived(const QString &message);

private:
    void init(const QString &appId);
    bool tryTake();
    void readClient();

    QString m_id;
    std::unique_ptr<QLockFile> m_lock;
    bool m_owner = false;
    QLocalServer *m_server = nullptr;
};
