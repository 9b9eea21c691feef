#include "ThreadController.h"

#include "Worker.h"

ThreadController::ThreadController(QObject* parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("screen-grab"));
    auto* worker = new Worker;
    m_worker = worker;
    worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(this, &ThreadController::operate, worker, &Worker::doWork);
    connect(worker, &Worker::resultReady, this, &ThreadController::handleResults);
    connect(this, &ThreadController::requested, worker, &Worker::doRequest);
    connect(worker, &Worker::requestReady, this, &ThreadController::grabbed);
    m_thread.start(QThread::InheritPriority);
}

ThreadController::~ThreadController()
{
    m_thread.quit();
    m_thread.wait();
    // Without an event loop left (at the end of the process) the deferred
    // deletion never runs; the thread has finished, so it is safe here.
    delete m_worker;
}

int ThreadController::request(int type, int action)
{
    const int number = ++m_lastRequest;
    emit requested(number, type, action);
    return number;
}
