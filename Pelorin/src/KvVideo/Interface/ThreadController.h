#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

// Owns the screen-grab thread of a session and its Worker. operate() asks for
// a picture; handleResults() brings it back in the owner's thread, requests
// served one after another in the order they were made. The destructor quits
// the thread and waits for it (a running grab finishes first).
class ThreadController : public QObject
{
    Q_OBJECT
public:
    explicit ThreadController(QObject* parent = nullptr);
    ~ThreadController() override;

signals:
    void handleResults(int type, int action, QString result);
    void operate(int type, int action);

private:
    QThread m_thread;
    QPointer<QObject> m_worker;
};
