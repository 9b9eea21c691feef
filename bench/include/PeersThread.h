#pragma once

// Runs the lesson rig's HTTP peers on a thread of their own while rounds are
// measured, so their answers to the program's requests are not served by the
// GUI thread under test. Set every route before; nothing may touch the
// servers from the GUI thread until they are back (release()).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "LessonRig.h"
#include "TestSupport.h"

class PeersThread
{
public:
    explicit PeersThread(LessonRig &rig)
        : m_rig(rig)
    {
        m_thread.start();
        m_rig.gateway.moveToThread(&m_thread);
        m_rig.classroom.moveToThread(&m_thread);
    }
    void release()
    {
        if (!m_thread.isRunning())
            return;
        QThread *gui = QCoreApplication::instance()->thread();
        QMetaObject::invokeMethod(&m_rig.gateway, [&] {
            m_rig.gateway.moveToThread(gui);
            m_rig.classroom.moveToThread(gui);
        }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    ~PeersThread() { release(); }

    // Waits until the classroom service received target requests, or none
    // came for quietMs (the program gave some up). False in the second case.
    bool waitClassroomRequests(int target, int quietMs = 2000)
    {
        int seen = classroomRequests();
        QElapsedTimer quiet;
        quiet.start();
        while (seen < target && quiet.elapsed() < quietMs) {
            TestSupport::waitUntil([] { return false; }, 50);
            const int now = classroomRequests();
            if (now != seen)
                quiet.restart();
            seen = now;
        }
        return seen >= target;
    }

    // Requests the classroom service received so far, read on its thread.
    int classroomRequests()
    {
        int n = 0;
        QMetaObject::invokeMethod(&m_rig.classroom, [&] { n = m_rig.classroom.requestCount(); },
                                  Qt::BlockingQueuedConnection);
        return n;
    }

private:
    LessonRig &m_rig;
    QThread m_thread;
};
