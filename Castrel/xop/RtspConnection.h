#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Channel.h"
#include "DigestAuthentication.h"
#include "Media.h"
#include "RtpConnection.h"
#include "RtspRequest.h"
#include "RtspResponse.h"
#include "TaskScheduler.h"
#include "TcpConnection.h"

namespace xop {

class Rtsp;
class MediaSession;

// One RTSP control connection: a client of the RTSP server (mode 0), or the
// pusher's connection to a remote server (mode 1). Everything runs on the
// thread of the scheduler that serves its socket.
class RtspConnection : public TcpConnection
{
public:
    enum ConnectionMode
    {
        RTSP_SERVER = 0,
        RTSP_PUSHER = 1,
    };

    // Unconsumed input beyond this is discarded after each read.
    static constexpr uint32_t kMaxPendingInput = 2048;

    RtspConnection(std::shared_ptr<Rtsp> rtsp, std::shared_ptr<TaskScheduler> task_scheduler, SOCKET sockfd);
    ~RtspConnection() override;

    MediaSessionId GetMediaSessionId() const { return session_id_; }
    bool IsRecord() const { return is_recording_.load(); }
    int GetMode() const { return conn_mode_; }

    // Server side: once started, the connection is closed when it has not
    // completed a request for limitMs (since it connected, or since its last
    // complete request), unless it is playing. 0: no limit. Before Start.
    void SetRequestTimeLimit(uint32_t limitMs) { request_time_limit_ms_ = limitMs; }

    // Pushing side; event-loop thread.
    void SendOptions(ConnectionMode mode = RTSP_PUSHER);
    void SendAnnounce();
    void SendSetupAndRecord();

protected:
    void HandleDisconnect() override;
    void HandleStart() override;

private:
    bool OnRead(BufferReader& buffer);
    void OnClose();

    bool HandleRtspRequest(BufferReader& buffer);
    // Consumes the interleaved frame at the front of the buffer (its content,
    // a client's RTCP, is not used); a frame longer than what has arrived is
    // consumed as it arrives. False when its four-byte head is not all there.
    bool HandleRtcp(BufferReader& buffer);
    bool HandleRtspResponse(BufferReader& buffer);
    void HandleRecord();

    void SendRtspMessage(std::shared_ptr<char> buf, uint32_t size);
    // Becomes a client of the session (its frames go to rtp_conn_) and gives
    // each of its tracks the payload type of its source.
    void JoinSession(MediaSession& session);

    void HandleCmdOptions();
    void HandleCmdDescribe();
    void HandleCmdSetup();
    void HandleCmdPlay();
    void HandleCmdTeardown();
    void HandleCmdGetParameter();
    bool HandleAuthentication();

    std::string SessionText() const;
    // True when the connection was closed for being too slow.
    bool CheckRequestTimeLimit(uint32_t limitMs);

    std::weak_ptr<Rtsp> rtsp_;
    int conn_mode_ = RTSP_SERVER;
    std::atomic_bool is_recording_{false};
    MediaSessionId session_id_ = 0;
    // The peer's address as it joined: a closed socket no longer tells it,
    // and the leave notice must name the same client as the join notice.
    std::string joined_ip_;
    uint16_t joined_port_ = 0;
    bool has_auth_ = true;
    std::string nonce_;
    std::unique_ptr<DigestAuthentication> auth_info_;
    std::map<MediaChannelId, std::shared_ptr<Channel>> rtcp_channels_;
    uint32_t rtcp_rest_ = 0;  // bytes of an interleaved frame still to come
    std::unique_ptr<RtspRequest> rtsp_request_;
    std::unique_ptr<RtspResponse> rtsp_response_;
    std::shared_ptr<RtpConnection> rtp_conn_;
    // Scheduler thread only.
    uint32_t request_time_limit_ms_ = 0;
    int64_t last_request_ms_ = 0;  // connect time, then each complete request
    bool playing_ = false;         // between PLAY and TEARDOWN
};

}  // namespace xop
