/*
 * Keeps the registered sessions in two maps, from id to session and from URL suffix to id, which
 * change together under mutex_. Lookups hand out shared pointers, so a session removed meanwhile
 * lives on until its last user lets go. Accepted sockets become connections while the bound allows
 * it. The play callback has its own lock, which is released before the callback runs.
 */
#include "RtspServer.h"

#include "EventLoop.h"
#include "Logger.h"
#include "RtspConnection.h"
#include "SocketUtil.h"
#include "Timestamp.h"

namespace xop {

// OnConnect needs weak_from_this(), which finds the server only while a shared pointer owns it.
std::shared_ptr<RtspServer> RtspServer::Create(EventLoop* loop)
{
    return std::make_shared<RtspServer>(loop);
}

RtspServer::RtspServer(EventLoop* loop) : TcpServer(loop) {}

RtspServer::~RtspServer()
{
    // Stop while this object is whole: accepting calls our OnConnect.
    TcpServer::Stop();
    std::lock_guard<std::mutex> locker(mutex_);
    media_sessions_.clear();
    rtsp_suffix_map_.clear();
}

MediaSessionId RtspServer::AddSession(MediaSession* session)
{
    if (!session)
        return 0;
    std::lock_guard<std::mutex> locker(mutex_);

    if (rtsp_suffix_map_.find(session->GetRtspUrlSuffix()) != rtsp_suffix_map_.end())
        return 0;  // also the same session a second time
    // Asked only once the suffix is known to be free, so a session refused for its suffix is not
    // left adopted by a server that does not hold it.
    if (!session->Adopt(this))
        return 0;  // another server or a pusher owns it

    auto scheduler = event_loop_->GetTaskScheduler();
    session->SetTaskScheduler(scheduler);

    // Ownership starts here, after the last refusal. A shared pointer made earlier would delete
    // the caller's session on a refused return.
    std::shared_ptr<MediaSession> media_session(session);
    MediaSessionId sessionId = media_session->GetMediaSessionId();
    rtsp_suffix_map_.emplace(media_session->GetRtspUrlSuffix(), sessionId);
    media_sessions_.emplace(sessionId, std::move(media_session));
    return sessionId;
}

void RtspServer::RemoveSession(MediaSessionId sessionId)
{
    std::shared_ptr<MediaSession> removed;
    {
        std::lock_guard<std::mutex> locker(mutex_);
        auto iter = media_sessions_.find(sessionId);
        if (iter == media_sessions_.end())
            return;
        // The suffix is read through the map entry, so this has to come before the move that
        // empties it.
        rtsp_suffix_map_.erase(iter->second->GetRtspUrlSuffix());
        removed = std::move(iter->second);
        media_sessions_.erase(iter);
    }
    // The session goes with the last reference, outside the lock.
}

std::shared_ptr<MediaSession> RtspServer::FindMediaSession(std::string suffix)
{
    // One lock spans both lookups, so no removal can fall between finding the id and finding its
    // session.
    std::lock_guard<std::mutex> locker(mutex_);
    auto iter = rtsp_suffix_map_.find(suffix);
    if (iter == rtsp_suffix_map_.end())
        return nullptr;
    auto session = media_sessions_.find(iter->second);
    return session == media_sessions_.end() ? nullptr : session->second;
}

std::shared_ptr<MediaSession> RtspServer::FindMediaSession(MediaSessionId sessionId)
{
    std::lock_guard<std::mutex> locker(mutex_);
    auto iter = media_sessions_.find(sessionId);
    return iter == media_sessions_.end() ? nullptr : iter->second;
}

bool RtspServer::PushFrame(MediaSessionId sessionId, MediaChannelId channelId, AVFrame frame)
{
    // The lock is held for the lookup alone; the shared pointer keeps the session alive through
    // HandleFrame, even if it is removed meanwhile.
    std::shared_ptr<MediaSession> session = FindMediaSession(sessionId);
    if (!session)
        return false;
    // Also while nobody plays: the session keeps its group of pictures, so
    // the first viewer has a picture at once too.
    const bool played = session->GetClientCount() > 0;
    // HandleFrame stands first in the condition, so the frame reaches the session even when the
    // result will be false.
    return session->HandleFrame(channelId, frame) && played;
}

// The early returns close the socket themselves, because no connection object exists yet to take
// it over.
TcpConnection::Ptr RtspServer::OnConnect(SOCKET sockfd)
{
    auto self = weak_from_this().lock();  // empty while the server is being destroyed
    auto scheduler = event_loop_->GetTaskScheduler();
    if (!self || !scheduler) {
        SocketUtil::Close(sockfd);
        return nullptr;
    }
    // With a bound of 2000 and 2000 connections held, the next one is refused; a bound of 0
    // refuses every connection.
    if (ConnectionCount() >= max_connections_.load()) {
        SocketUtil::Close(sockfd);
        LogRefused();
        return nullptr;
    }
    auto conn = std::make_shared<RtspConnection>(self, scheduler, sockfd);
    conn->SetRequestTimeLimit(request_time_limit_ms_.load());
    return conn;
}

void RtspServer::LogRefused()
{
    ++refused_unlogged_;
    const int64_t now = Timestamp::NowMs();
    // The first refusal is logged at once. If 40 more follow within the second, they are only
    // counted, and the next refusal after it reports 41.
    if (refused_log_ms_ != 0 && now - refused_log_ms_ < 1000)
        return;
    LOG_ERROR("RTSP server holds %u connections, its bound: refused %u more.\n", max_connections_.load(),
              refused_unlogged_);
    refused_log_ms_ = now;
    refused_unlogged_ = 0;
}

}  // namespace xop

namespace xop {

void RtspServer::SetPlayCallback(const PlayCallback& callback)
{
    std::lock_guard<std::mutex> locker(play_mutex_);
    play_callback_ = callback;
}

void RtspServer::NotifyPlay(MediaSessionId sessionId, const std::string& peerIp, uint16_t peerPort)
{
    // Calling a copy lets the callback itself use SetPlayCallback without a deadlock. A callback
    // replaced meanwhile may still run once more.
    PlayCallback callback;
    {
        std::lock_guard<std::mutex> locker(play_mutex_);
        callback = play_callback_;
    }
    if (callback)
        callback(sessionId, peerIp, peerPort);
}

}  // namespace xop
