#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

// Owns the screen-grab thread of a session and its Worker. operate() asks for
// a picture; handleResults() brings it back in the owner's thread, requests
// served one after another in the order they were made. request() does the
// same with a number of its own that grabbed() carries back, so an owner
// pairs each picture with the request it answers. A failed grab answers with
// an empty path. The destructor quits the thread and waits for it (a running
// grab finishes first).
class ThreadController : public QObject
{
    Q_OBJECT
public:
    explicit ThreadController(QObject* parent = nullptr);
    ~ThreadController() override;

    // Asks for a picture; returns the request's number (from 1).
    int request(int type, int action);

signals:
    void handleResults(int type, int action, QString result);
    void operate(int type, int action);
    void grabbed(int request, int type, int action, QString result);
    void requested(int request, int type, int action);

private:
    QThread m_thread;
    QPointer<QObject> m_worker;
    int m_lastRequest = 0;
};
