/*
 * Opens an outgoing RTSP connection, waits until it is recording, and then hands frames to the
 * session held here. OpenUrl blocks the caller's thread while the handshake runs on the event
 * loop; it learns the outcome by polling the connection's recording and closed states. mutex_
 * serialises the public operations, and session_mutex_ guards just the session pointer. Where both
 * are held, mutex_ is taken first. A session has to be added before OpenUrl can succeed.
 */
#include "RtspPusher.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include "EventLoop.h"
#include "Logger.h"
#include "RtspConnection.h"
#include "SocketUtil.h"
#include "TcpSocket.h"
#include "Timestamp.h"

namespace xop {

std::shared_ptr<RtspPusher> RtspPusher::Create(EventLoop* loop)
{
    return std::make_shared<RtspPusher>(loop);
}

RtspPusher::RtspPusher(EventLoop* event_loop) : event_loop_(event_loop) {}

RtspPusher::~RtspPusher()
{
    Close();
}

bool RtspPusher::AddSession(MediaSession* session)
{
    if (!session)
        return false;
    // Declared ahead of the locks so that it is destroyed after them: if this is the last
    // reference to the old session, its destructor runs with both mutexes released.
    std::shared_ptr<MediaSession> previous;
    std::lock_guard<std::mutex> locker(mutex_);
    std::lock_guard<std::mutex> sessionLock(session_mutex_);
    // Resetting the pointer with the object it already holds would create a second owner and
    // delete the session twice.
    if (media_session_.get() == session)
        return true;
    // Done before anything is replaced, so a refusal leaves the current session in place.
    if (!session->Adopt(this))
        return false;
    previous = std::move(media_session_);
    media_session_.reset(session);
    return true;
}

std::shared_ptr<MediaSession> RtspPusher::FindMediaSession(MediaSessionId)
{
    // Takes session_mutex_ alone: a lookup from the event loop during the handshake would
    // otherwise block on mutex_, which OpenUrl holds while it waits. The id is ignored, as there
    // is just one session.
    std::lock_guard<std::mutex> sessionLock(session_mutex_);
    return media_session_;
}

// The caller must hold mutex_. Moving the pointer out leaves rtsp_conn_ empty, so a repeated call
// does nothing.
void RtspPusher::DropConnectionLocked()
{
    if (!rtsp_conn_)
        return;
    // Closed on its scheduler's thread, or here once that loop has ended;
    // nothing queued keeps the connection and its scheduler alive.
    auto conn = std::move(rtsp_conn_);
    conn->Disconnect();
}

int RtspPusher::OpenUrl(std::string url, int msec)
{
    std::lock_guard<std::mutex> lock(mutex_);

    Timestamp timestamp;
    timestamp.Reset();

    if (!this->ParseRtspUrl(url)) {
        LOG_ERROR("rtsp url(%s) was illegal.\n", url.c_str());
        return -1;
    }

    // Reached only with a parsable URL, so a malformed one leaves the existing connection up; a
    // later failure does not.
    DropConnectionLocked();

    {
        std::lock_guard<std::mutex> sessionLock(session_mutex_);
        if (!media_session_) {
            LOG_ERROR("rtsp pusher has no session to push to %s.\n", url.c_str());
            return -1;
        }
    }

    TcpSocket tcpSocket;
    tcpSocket.Create(false);
    if (tcpSocket.GetSocket() == kInvalidSocket)
        return -1;
    if (!tcpSocket.Connect(GetRtspUrlHost(), GetRtspUrlPort(), msec)) {
        tcpSocket.Close();
        return -1;
    }

    task_scheduler_ = event_loop_->GetTaskScheduler();
    if (!task_scheduler_) {
        tcpSocket.Close();
        return -1;
    }
    // The connection keeps only a weak reference back to the pusher, so the two do not keep each
    // other alive.
    rtsp_conn_ = std::make_shared<RtspConnection>(shared_from_this(), task_scheduler_, tcpSocket.GetSocket());
    rtsp_conn_->Start();
    std::weak_ptr<RtspConnection> weakConn = rtsp_conn_;
    event_loop_->AddTriggerEvent([weakConn]() {
        if (auto conn = weakConn.lock())
            conn->SendOptions();
    });

    // The time spent connecting comes out of the budget: with msec 1000 and 300 elapsed, 700
    // remain, enough for 70 polls of 10 ms.
    int timeout = msec - static_cast<int>(timestamp.Elapsed());
    if (timeout < 0)
        timeout = msec;

    // Poll the recording flag in short steps; the handshake runs on the
    // event-loop thread.
    const int step = 10;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
        timeout -= step;
        if (rtsp_conn_->IsRecord())
            return 0;
        if (rtsp_conn_->IsClosed())
            break;  // refused: no need to wait out the budget
    } while (timeout > 0);

    DropConnectionLocked();
    return -1;
}

void RtspPusher::Close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    DropConnectionLocked();
}

bool RtspPusher::IsConnected()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rtsp_conn_ && !rtsp_conn_->IsClosed();
}

bool RtspPusher::PushFrame(MediaChannelId channelId, AVFrame frame)
{
    std::lock_guard<std::mutex> locker(mutex_);
    // The local copy lets HandleFrame run without session_mutex_, so lookups from the event loop
    // are not held up by a frame.
    std::shared_ptr<MediaSession> session;
    {
        std::lock_guard<std::mutex> sessionLock(session_mutex_);
        session = media_session_;
    }
    if (!rtsp_conn_ || !session)
        return false;
    return session->HandleFrame(channelId, frame);
}

}  // namespace xop
