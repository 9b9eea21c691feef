#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Media.h"
#include "MediaSession.h"
#include "Rtsp.h"
#include "TaskScheduler.h"

namespace xop {

class EventLoop;
class RtspConnection;

// Publishes one media session to a remote RTSP server: OPTIONS, ANNOUNCE,
// SETUP per track (interleaved, mode=record), RECORD, then every frame
// pushed. Always owned by a shared pointer.
class RtspPusher : public Rtsp
{
public:
    // Time a connect and the whole handshake may take.
    static constexpr int kTimeoutMs = 1000;

    static std::shared_ptr<RtspPusher> Create(EventLoop* loop);

    explicit RtspPusher(EventLoop* event_loop);
    ~RtspPusher() override;

    // Takes ownership, replacing and releasing an earlier session; true when
    // taken (also when this pusher already holds it). False, and the session
    // stays with the caller, for none or one a server or another pusher owns.
    bool AddSession(MediaSession* session);

    // 0 once the server has answered RECORD, -1 otherwise (bad URL, no
    // connection, a refused answer, or no RECORD answer in time).
    int OpenUrl(std::string url, int msec = kTimeoutMs);
    void Close();
    bool IsConnected();

    bool PushFrame(MediaChannelId channelId, AVFrame frame);

    std::shared_ptr<MediaSession> FindMediaSession(MediaSessionId sessionId) override;
    using Rtsp::FindMediaSession;

private:
    void DropConnectionLocked();

    EventLoop* event_loop_ = nullptr;
    std::shared_ptr<TaskScheduler> task_scheduler_;
    std::mutex mutex_;
    std::shared_ptr<RtspConnection> rtsp_conn_;
    std::shared_ptr<MediaSession> media_session_;
    // The session is read by the connection on the event-loop thread while
    // the public operations hold mutex_ (OpenUrl waits under it).
    std::mutex session_mutex_;
};

}  // namespace xop
