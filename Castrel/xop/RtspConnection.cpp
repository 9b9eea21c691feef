/*
 * Runs the RTSP dialogue of one TCP connection, either answering a client or pushing to a server;
 * conn_mode_ decides which parser gets the input. As a server, DESCRIBE joins a session and
 * creates rtp_conn_, SETUP gives its tracks a transport and PLAY starts the media. As a pusher,
 * each answer triggers the next request: OPTIONS, ANNOUNCE, one SETUP per track, then RECORD. Both
 * roles share session_id_ and rtp_conn_, so a step that finds them missing cannot go on.
 */
#include "RtspConnection.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Logger.h"
#include "MediaSession.h"
#include "Rtsp.h"
#include "RtspMessageText.h"
#include "RtspServer.h"
#include "SocketUtil.h"
#include "Timestamp.h"

namespace xop {

namespace {

// A reply or request text in a fresh buffer of the given size, cut to fit.
struct Message
{
    std::shared_ptr<char> buf;
    uint32_t size = 0;
};

// Lets the compiler check the arguments against the format: parameter 2 is the format string, and
// the values start at 3.
Message Format(size_t capacity, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Output beyond capacity - 1 characters is dropped, so a 2048-byte buffer carries at most 2047.
// The size is measured with strlen because vsnprintf returns the length the uncut text would have
// had.
Message Format(size_t capacity, const char* fmt, ...)
{
    Message m;
    m.buf.reset(new char[capacity], std::default_delete<char[]>());
    std::memset(m.buf.get(), 0, capacity);
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(m.buf.get(), capacity, fmt, args);
    va_end(args);
    m.size = static_cast<uint32_t>(std::strlen(m.buf.get()));
    return m;
}

}  // namespace

RtspConnection::RtspConnection(std::shared_ptr<Rtsp> rtsp, std::shared_ptr<TaskScheduler> task_scheduler,
                               SOCKET sockfd)
    : TcpConnection(std::move(task_scheduler), sockfd)
    , rtsp_(rtsp)
    , rtsp_request_(new RtspRequest)
    , rtsp_response_(new RtspResponse)
{
    // The callbacks capture a bare this: shared_from_this() is not usable in a constructor, and a
    // stored shared pointer to itself would keep the connection alive.
    SetReadCallback([this](std::shared_ptr<TcpConnection>, BufferReader& buffer) { return this->OnRead(buffer); });
    SetCloseCallback([this](std::shared_ptr<TcpConnection>) { this->OnClose(); });

    // The request clock starts here, so a client that connects and stays silent is timed as well.
    last_request_ms_ = Timestamp::NowMs();
    // Credentials are copied once; a later SetAuthConfig() does not reach this connection. A null
    // auth_info_ means the handlers skip the authentication step.
    if (rtsp && rtsp->HasAuthConfig()) {
        has_auth_ = false;
        auth_info_.reset(new DigestAuthentication(rtsp->GetRealm(), rtsp->GetUsername(), rtsp->GetPassword()));
    }
}

// Takes the RTCP channels that still watch events off the scheduler, for the case that OnClose()
// has not already done so.
RtspConnection::~RtspConnection()
{
    auto scheduler = GetTaskScheduler();
    for (auto& entry : rtcp_channels_) {
        if (scheduler && !entry.second->IsNoneEvent())
            scheduler->RemoveChannel(entry.second);
    }
}

bool RtspConnection::OnRead(BufferReader& buffer)
{
    if (buffer.ReadableBytes() == 0)
        return false;

    bool ok = conn_mode_ == RTSP_SERVER ? HandleRtspRequest(buffer) : HandleRtspResponse(buffer);
    if (!ok)
        return false;

    // Measured after the handler ran, so complete messages have been consumed and only an
    // unfinished remainder counts.
    if (buffer.ReadableBytes() > kMaxPendingInput) {
        // A client that never completes its message must not make us hold
        // its bytes; start over with whatever comes next.
        LOG_ERROR("RTSP input of %u bytes without a complete message, discarded.\n", buffer.ReadableBytes());
        buffer.RetrieveAll();
        // The parser may be halfway through the discarded message; without the reset it would take
        // the next bytes for its continuation.
        if (conn_mode_ == RTSP_SERVER)
            rtsp_request_->Reset();
    }
    return true;
}

// Undoes JoinSession() and stops watching the RTCP sockets. The address and port saved on joining
// are used, since the system may no longer report a peer once the connection is gone. A
// session_id_ of 0 means no session was joined.
void RtspConnection::OnClose()
{
    if (session_id_ != 0) {
        if (auto rtsp = rtsp_.lock()) {
            if (auto session = rtsp->FindMediaSession(session_id_)) {
                SOCKET fd = GetSocket();
                session->RemoveClient(fd, joined_ip_, joined_port_);
            }
        }
    }

    auto scheduler = GetTaskScheduler();
    // erase() returns the following iterator, so the loop advances in its two branches and not in
    // its head.
    for (auto iter = rtcp_channels_.begin(); iter != rtcp_channels_.end();) {
        if (!iter->second->IsNoneEvent()) {
            if (scheduler)
                scheduler->RemoveChannel(iter->second);
            iter = rtcp_channels_.erase(iter);
        } else {
            ++iter;
        }
    }
}

void RtspConnection::HandleDisconnect()
{
    if (rtp_conn_)
        rtp_conn_->Teardown();
}

// Used by both DESCRIBE and ANNOUNCE. The caller must have created rtp_conn_ first, as it is
// dereferenced unchecked. What is stored here is what OnClose() needs to remove the client again.
void RtspConnection::JoinSession(MediaSession& session)
{
    session_id_ = session.GetMediaSessionId();
    SOCKET fd = GetSocket();
    joined_ip_ = SocketUtil::GetPeerIp(fd, IsIpv6());
    joined_port_ = GetPeerPort();
    session.AddClient(fd, rtp_conn_, joined_ip_, joined_port_);

    for (uint32_t chn = 0; chn < session.GetMaxChannelCount(); chn++) {
        // A channel without a source yields null and keeps its payload type unset.
        MediaSource* source = session.GetMediaSource(static_cast<MediaChannelId>(chn));
        if (source)
            rtp_conn_->SetPayloadType(static_cast<MediaChannelId>(chn), source->GetPayloadType());
    }
}

bool RtspConnection::HandleRtspRequest(BufferReader& buffer)
{
    // Each complete request is answered, also when several came in one read.
    while (buffer.ReadableBytes() > 0) {
        // The rest of an interleaved frame goes first: these bytes are binary and must not reach
        // the request parser.
        if (rtcp_rest_ > 0) {
            uint32_t n = std::min(rtcp_rest_, buffer.ReadableBytes());
            buffer.Retrieve(n);
            rtcp_rest_ -= n;
            continue;
        }
        // Remembered to tell a parser that needs more bytes from one that consumed something
        // without completing a request. The first case must leave the loop or it would spin; the
        // second must go on, as a full request may follow.
        uint32_t before = buffer.ReadableBytes();
        if (!rtsp_request_->ParseRequest(&buffer)) {
            LOG_ERROR("Malformed RTSP request from %s, closing the connection.\n",
                      SocketUtil::GetPeerIp(GetSocket(), IsIpv6()).c_str());
            return false;
        }
        if (rtsp_request_->GetMethod() == RtspRequest::RTCP && !rtsp_request_->GotRequest()) {
            if (!HandleRtcp(buffer))
                break;  // wait for the rest of the frame's head
            continue;
        }
        if (!rtsp_request_->GotRequest()) {
            if (buffer.ReadableBytes() == before)
                break;  // wait for more bytes
            continue;   // interleaved data or a dropped request was consumed
        }

        // Only a completed request restarts the clock. Single bytes trickling in, or interleaved
        // data, do not extend the time limit.
        last_request_ms_ = Timestamp::NowMs();
        switch (rtsp_request_->GetMethod()) {
        case RtspRequest::OPTIONS:
            HandleCmdOptions();
            break;
        case RtspRequest::DESCRIBE:
            HandleCmdDescribe();
            break;
        case RtspRequest::SETUP:
            HandleCmdSetup();
            break;
        case RtspRequest::PLAY:
            HandleCmdPlay();
            break;
        case RtspRequest::TEARDOWN:
            HandleCmdTeardown();
            break;
        case RtspRequest::GET_PARAMETER:
            HandleCmdGetParameter();
            break;
        default:
            break;
        }
        // Reset only after the handler, which reads CSeq, URL and transport from the request
        // object.
        if (rtsp_request_->GotRequest())
            rtsp_request_->Reset();
        // A handler may have ended the connection; requests still in the buffer are then left
        // unanswered.
        if (IsClosed())
            break;
    }
    return true;
}

// Drops one interleaved frame, in pieces if need be. With a frame of 1204 bytes and 500 readable,
// 500 are dropped and rtcp_rest_ becomes 704; if the next read brings 800, HandleRtspRequest()
// skips 704 and parses the other 96. Returns false, consuming nothing, while the frame's length
// cannot be told yet.
bool RtspConnection::HandleRtcp(BufferReader& buffer)
{
    const uint32_t readable = buffer.ReadableBytes();
    const uint32_t length = readable > 0 && buffer.Peek()[0] == '$'
                                ? uint32_t(rtsptext::InterleavedFrameSize(buffer.Peek(), readable))
                                : 0;
    if (length == 0)
        return false;
    // Taken as it arrives rather than held whole: a frame may be longer than
    // the input a connection keeps.
    const uint32_t now = std::min(length, readable);
    buffer.Retrieve(now);
    rtcp_rest_ = length - now;
    return true;
}

void RtspConnection::SendRtspMessage(std::shared_ptr<char> buf, uint32_t size)
{
    Send(std::move(buf), size);
}

// The session identifier held by the response parser, repeated in the requests of the pushing
// side.
std::string RtspConnection::SessionText() const
{
    return rtsp_response_->GetSession();
}

// Needs neither a session nor credentials, so it can be the first request on a connection.
void RtspConnection::HandleCmdOptions()
{
    Message m = Format(2048, "RTSP/1.0 200 OK\r\nCSeq: %u\r\nPublic: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n\r\n",
                       rtsp_request_->GetCSeq());
    SendRtspMessage(m.buf, m.size);
}

// Finds the session by the URL suffix, joins it and replies with its SDP. An unknown suffix gets
// 404, an empty SDP gets 500; in the latter case the client stays joined until OnClose().
void RtspConnection::HandleCmdDescribe()
{
    if (auth_info_ && !HandleAuthentication())
        return;

    std::shared_ptr<MediaSession> session;
    auto rtsp = rtsp_.lock();
    if (rtsp)
        session = rtsp->FindMediaSession(rtsp_request_->GetRtspUrlSuffix());

    // Created once and reused by a repeated DESCRIBE, so its channel count stays that of the first
    // session found. It refers back to this connection only weakly, so the two do not keep each
    // other alive.
    if (!rtp_conn_ && session) {
        rtp_conn_ = std::make_shared<RtpConnection>(shared_from_this(),
                                                    static_cast<uint8_t>(session->GetMaxChannelCount()));
    }

    const uint32_t cseq = rtsp_request_->GetCSeq();
    if (rtsp && session) {
        JoinSession(*session);
        std::string sdp =
            session->GetSdpMessage(SocketUtil::GetSocketIp(GetSocket(), IsIpv6()), rtsp->GetVersion(), IsIpv6());
        if (!sdp.empty()) {
            Message m = Format(4096, "RTSP/1.0 200 OK\r\nCSeq: %u\r\nContent-Length: %d\r\nContent-Type: application/sdp\r\n\r\n%s",
                               cseq, static_cast<int>(sdp.size()), sdp.c_str());
            SendRtspMessage(m.buf, m.size);
        } else {
            Message m = Format(4096, "RTSP/1.0 500 Internal Server Error\r\nCSeq: %u\r\n\r\n", cseq);
            SendRtspMessage(m.buf, m.size);
        }
        return;
    }

    Message m = Format(4096, "RTSP/1.0 404 Not Found\r\nCSeq: %u\r\n\r\n", cseq);
    SendRtspMessage(m.buf, m.size);
}

// Relies on an earlier DESCRIBE for session_id_ and rtp_conn_; without them the answer is 500.
// Every path past authentication sends exactly one reply.
void RtspConnection::HandleCmdSetup()
{
    if (auth_info_ && !HandleAuthentication())
        return;

    const uint32_t cseq = rtsp_request_->GetCSeq();
    const MediaChannelId channel_id = static_cast<MediaChannelId>(rtsp_request_->GetChannelId());

    std::shared_ptr<MediaSession> session;
    auto rtsp = rtsp_.lock();
    // The session is looked up again by its number instead of being held, so one removed since
    // DESCRIBE shows up as null here.
    if (rtsp && session_id_ != 0)
        session = rtsp->FindMediaSession(session_id_);

    if (!rtsp || !session || !rtp_conn_) {
        Message m = Format(4096, "RTSP/1.0 500 Internal Server Error\r\nCSeq: %u\r\n\r\n", cseq);
        SendRtspMessage(m.buf, m.size);
        return;
    }

    // A track the session does not have: refuse before any per-track slot
    // of the RTP connection is touched.
    if (channel_id >= session->GetMaxChannelCount() || channel_id >= rtp_conn_->GetMaxChannelCount()) {
        LOG_ERROR("RTSP SETUP of track %u, the session has %u.\n", unsigned(channel_id),
                  unsigned(session->GetMaxChannelCount()));
        Message m = Format(4096, "RTSP/1.0 404 Not Found\r\nCSeq: %u\r\n\r\n", cseq);
        SendRtspMessage(m.buf, m.size);
        return;
    }

    Message m;
    switch (rtsp_request_->GetTransportMode()) {
    case RTP_OVER_TCP: {
        // The client chooses the interleaved channel numbers, and the reply repeats them.
        uint8_t rtp_channel = rtsp_request_->GetRtpChannel();
        uint8_t rtcp_channel = rtsp_request_->GetRtcpChannel();
        rtp_conn_->SetupRtpOverTcp(channel_id, rtp_channel, rtcp_channel);
        m = Format(4096, "RTSP/1.0 200 OK\r\nCSeq: %u\r\nTransport: RTP/AVP/TCP;unicast;interleaved=%d-%d\r\nSession: %u\r\n\r\n",
                   cseq, rtp_channel, rtcp_channel, unsigned(rtp_conn_->GetRtpSessionId()));
        break;
    }
    case RTP_OVER_UDP: {
        uint16_t peer_rtp_port = rtsp_request_->GetRtpPort();
        uint16_t peer_rtcp_port = rtsp_request_->GetRtcpPort();
        // The sockets must exist before the reply is built, because server_port carries the local
        // ports they were given.
        if (!rtp_conn_->SetupRtpOverUdp(channel_id, peer_rtp_port, peer_rtcp_port)) {
            m = Format(4096, "RTSP/1.0 500 Internal Server Error\r\nCSeq: %u\r\n\r\n", cseq);
            break;
        }
        SOCKET rtcpfd = rtp_conn_->GetRtcpSocket(channel_id);
        auto channel = std::make_shared<Channel>(rtcpfd);
        // Captures only the descriptor, not the connection. MSG_DONTWAIT keeps a wakeup without
        // data from blocking the event loop, and the read takes a datagram off the socket's queue.
        channel->SetReadCallback([rtcpfd]() {
            char buf[1024];
            ::recv(rtcpfd, buf, sizeof(buf), MSG_DONTWAIT);  // receiver reports are not used
        });
        channel->EnableReading();
        auto scheduler = GetTaskScheduler();
        // On a repeated SETUP of the same track the old channel leaves the scheduler before its
        // map entry is overwritten; after that, OnClose() and the destructor could no longer find
        // it.
        auto old = rtcp_channels_.find(channel_id);
        if (old != rtcp_channels_.end() && scheduler)
            scheduler->RemoveChannel(old->second);
        if (scheduler)
            scheduler->UpdateChannel(channel);
        rtcp_channels_[channel_id] = channel;
        m = Format(4096, "RTSP/1.0 200 OK\r\nCSeq: %u\r\nTransport: RTP/AVP;unicast;client_port=%hu-%hu;server_port=%hu-%hu\r\nSession: %u\r\n\r\n",
                   cseq, peer_rtp_port, peer_rtcp_port, rtp_conn_->GetRtpPort(channel_id),
                   rtp_conn_->GetRtcpPort(channel_id), unsigned(rtp_conn_->GetRtpSessionId()));
        break;
    }
    default:
        m = Format(4096, "RTSP/1.0 461 Unsupported transport\r\nCSeq: %d\r\n\r\n", static_cast<int>(cseq));
        break;
    }
    SendRtspMessage(m.buf, m.size);
}

void RtspConnection::HandleCmdPlay()
{
    if (auth_info_ && !HandleAuthentication())
        return;
    if (!rtp_conn_)
        return;
    rtp_conn_->Play();
    // Exempts the connection from the request time limit, as a client that only receives media may
    // send nothing for long.
    playing_ = true;
    Message m = Format(2048, "RTSP/1.0 200 OK\r\nCSeq: %d\r\nRange: npt=0.000-\r\nSession: %u; timeout=60\r\n\r\n",
                       static_cast<int>(rtsp_request_->GetCSeq()), unsigned(rtp_conn_->GetRtpSessionId()));
    SendRtspMessage(m.buf, m.size);
    // The reply first, then the picture of now from the cache.
    if (auto rtsp = rtsp_.lock()) {
        if (auto session = rtsp->FindMediaSession(session_id_))
            session->StartClient(rtp_conn_);
    }
    // Only a server has listeners for this event; for another class derived from Rtsp the cast
    // gives null and the step is skipped.
    if (auto server = std::dynamic_pointer_cast<RtspServer>(rtsp_.lock())) {
        SOCKET fd = GetSocket();
        server->NotifyPlay(session_id_, SocketUtil::GetPeerIp(fd, IsIpv6()), GetPeerPort());
    }
}

// Stops the media but does not leave the session; OnClose() does that.
void RtspConnection::HandleCmdTeardown()
{
    if (!rtp_conn_)
        return;
    rtp_conn_->Teardown();
    // The time limit applies again, counted from this TEARDOWN, since its arrival has just
    // restarted the clock.
    playing_ = false;
    Message m = Format(2048, "RTSP/1.0 200 OK\r\nCSeq: %d\r\nSession: %u\r\n\r\n",
                       static_cast<int>(rtsp_request_->GetCSeq()), unsigned(rtp_conn_->GetRtpSessionId()));
    SendRtspMessage(m.buf, m.size);
}

// Replies with an empty 200 whatever parameter was asked for, which is enough for clients that use
// this request as a keep-alive.
void RtspConnection::HandleCmdGetParameter()
{
    if (!rtp_conn_)
        return;
    Message m = Format(2048, "RTSP/1.0 200 OK\r\nCSeq: %d\r\nSession: %u\r\n\r\n",
                       static_cast<int>(rtsp_request_->GetCSeq()), unsigned(rtp_conn_->GetRtpSessionId()));
    SendRtspMessage(m.buf, m.size);
}

// Starts the repeating check for idle clients; a limit of 0 turns it off. The period is a quarter
// of the limit, held between 10 and 1000 ms: a limit of 2000 gives 500, 10000 gives 1000 and 20
// gives 10. The limit is read once, so a later change does not affect a running timer.
void RtspConnection::HandleStart()
{
    const uint32_t limitMs = request_time_limit_ms_;
    auto scheduler = GetTaskScheduler();
    if (limitMs == 0 || !scheduler)
        return;
    // Checked a few times per limit, so a connection goes at most a quarter
    // of the limit late; a connection that is gone ends its timer.
    const uint32_t period = std::max<uint32_t>(10, std::min<uint32_t>(limitMs / 4, 1000));
    // Weak, so that the timer does not keep a finished connection alive.
    std::weak_ptr<TcpConnection> weak = shared_from_this();
    scheduler->AddTimer(
        [weak, limitMs]() {
            // Casting an expired pointer gives null, which makes the result false and ends the
            // timer, just as a true from CheckRequestTimeLimit() does.
            auto conn = std::static_pointer_cast<RtspConnection>(weak.lock());
            return conn && !conn->CheckRequestTimeLimit(limitMs);
        },
        period);
}

// Returns true when there is nothing more to watch: the connection is closed already or is closed
// here. While playing it returns false, so the timer keeps running and can act after a TEARDOWN.
bool RtspConnection::CheckRequestTimeLimit(uint32_t limitMs)
{
    if (IsClosed())
        return true;
    // With a limit of 10000 and the last request at 50000, a check at 59999 passes and one at
    // 60000 closes the connection.
    if (playing_ || Timestamp::NowMs() - last_request_ms_ < int64_t(limitMs))
        return false;
    LOG_ERROR("RTSP client %s completed no request within %u ms, closing the connection.\n",
              SocketUtil::GetPeerIp(GetSocket(), IsIpv6()).c_str(), limitMs);
    // The peer's address is fetched for the log before this point, while the lock is not yet held
    // and the socket is still open.
    std::lock_guard<std::mutex> lock(mutex_);
    Close();
    return true;
}

// Digest login in two rounds. The first request finds no nonce and is answered with 401 and a new
// one; the client repeats it with a response, compared with the one computed from that nonce, the
// method and the URL. A match holds for the rest of the connection. On false the 401 is already
// sent, so the caller must return without replying.
bool RtspConnection::HandleAuthentication()
{
    if (has_auth_)
        return true;

    std::string cmd = rtsp_request_->GetMethodString();
    std::string url = rtsp_request_->GetRtspUrl();

    if (!nonce_.empty()) {
        std::string expected = auth_info_->GetResponse(nonce_, cmd, url);
        if (expected == rtsp_request_->GetAuthResponse()) {
            nonce_.clear();
            has_auth_ = true;
            return true;
        }
    }

    // Each failed round replaces the nonce, so a response computed from the previous one no longer
    // matches.
    nonce_ = auth_info_->GetNonce();
    Message m = Format(4096, "RTSP/1.0 401 Unauthorized\r\nCSeq: %d\r\nWWW-Authenticate: Digest realm=\"%s\", nonce=\"%s\"\r\n\r\n",
                       static_cast<int>(rtsp_request_->GetCSeq()), auth_info_->GetRealm().c_str(), nonce_.c_str());
    SendRtspMessage(m.buf, m.size);
    return false;
}

// Pushing side.

void RtspConnection::SendOptions(ConnectionMode mode)
{
    // First step of the push. The later steps run from HandleRtspResponse() as answers arrive.
    auto rtsp = rtsp_.lock();
    if (!rtsp) {
        HandleClose();
        return;
    }
    // The pushing side looks its session up under the fixed number 1, here and in SendAnnounce();
    // after JoinSession() the stored session_id_ is used.
    std::shared_ptr<MediaSession> session = rtsp->FindMediaSession(1);
    if (!session) {
        // Nothing to push: the handshake cannot start.
        LOG_ERROR("RTSP pusher without a session.\n");
        HandleClose();
        return;
    }
    if (!rtp_conn_) {
        rtp_conn_ = std::make_shared<RtpConnection>(shared_from_this(),
                                                    static_cast<uint8_t>(session->GetMaxChannelCount()));
    }

    // Switched before the request goes out, so the answer is read by the response parser and not
    // taken for a request.
    conn_mode_ = mode;
    rtsp_response_->SetUserAgent("-_-");
    rtsp_response_->SetRtspUrl(rtsp->GetRtspUrl());

    // A request is numbered one above the CSeq held by rtsp_response_: if that is 3, this sends 4.
    Message m = Format(2048, "OPTIONS %s RTSP/1.0\r\nCSeq: %u\r\nUser-Agent: %s\r\n\r\n",
                       rtsp_response_->GetRtspUrl().c_str(), rtsp_response_->GetCSeq() + 1,
                       rtsp_response_->GetUserAgent().c_str());
    // An RTSP answer does not name the method it belongs to, so the outstanding one is recorded
    // before sending; HandleRtspResponse() chooses the next step by it.
    rtsp_response_->SetMethod(RtspResponse::OPTIONS);
    SendRtspMessage(m.buf, m.size);
}

// Runs on the answer to OPTIONS. It joins the session, which sets session_id_ for
// SendSetupAndRecord(), and offers the SDP as the request body. Without a session or an SDP the
// handshake cannot go on and the connection is closed.
void RtspConnection::SendAnnounce()
{
    auto rtsp = rtsp_.lock();
    std::shared_ptr<MediaSession> session = rtsp ? rtsp->FindMediaSession(1) : nullptr;
    if (!rtsp || !session || !rtp_conn_) {
        HandleClose();
        return;
    }

    JoinSession(*session);
    std::string sdp =
        session->GetSdpMessage(SocketUtil::GetSocketIp(GetSocket(), IsIpv6()), rtsp->GetVersion(), IsIpv6());
    if (sdp.empty()) {
        HandleClose();
        return;
    }

    Message m = Format(4096,
                       "ANNOUNCE %s RTSP/1.0\r\nContent-Type: application/sdp\r\nCSeq: %u\r\nUser-Agent: %s\r\n"
                       "Session: %s\r\nContent-Length: %d\r\n\r\n%s",
                       rtsp_response_->GetRtspUrl().c_str(), rtsp_response_->GetCSeq() + 1,
                       rtsp_response_->GetUserAgent().c_str(), SessionText().c_str(), static_cast<int>(sdp.size()),
                       sdp.c_str());
    rtsp_response_->SetMethod(RtspResponse::ANNOUNCE);
    SendRtspMessage(m.buf, m.size);
}

// Sends one request per call and is called again for the answers to ANNOUNCE and SETUP. With
// sources on channels 0 and 1, the first call sets up track 0 on interleaved channels 0-1, the
// second track 1 on 2-3, and the third finds nothing left and sends RECORD.
void RtspConnection::SendSetupAndRecord()
{
    auto rtsp = rtsp_.lock();
    std::shared_ptr<MediaSession> session = rtsp ? rtsp->FindMediaSession(session_id_) : nullptr;
    if (!rtsp || !session || !rtp_conn_) {
        HandleClose();
        return;
    }

    Message m;
    int next = -1;
    // The session and rtp_conn_ each have their own channel count; the smaller one keeps the index
    // valid for both.
    const uint32_t count = std::min<uint32_t>(session->GetMaxChannelCount(), rtp_conn_->GetMaxChannelCount());
    for (uint32_t chn = 0; chn < count; chn++) {
        // Channels without a source are passed over, so a gap in the session does not stall the
        // handshake.
        if (session->GetMediaSource(static_cast<MediaChannelId>(chn)) &&
            !rtp_conn_->IsSetup(static_cast<MediaChannelId>(chn))) {
            next = static_cast<int>(chn);
            break;
        }
    }

    if (next >= 0) {
        // Marking the track as set up here is what makes the next call move on. RTP gets the even
        // channel number and RTCP the odd one after it.
        rtp_conn_->SetupRtpOverTcp(static_cast<MediaChannelId>(next), static_cast<uint8_t>(next * 2),
                                   static_cast<uint8_t>(next * 2 + 1));
        m = Format(2048,
                   "SETUP %s/track%d RTSP/1.0\r\nTransport: RTP/AVP/TCP;unicast;mode=record;interleaved=%d-%d\r\n"
                   "CSeq: %u\r\nUser-Agent: %s\r\nSession: %s\r\n\r\n",
                   rtsp_response_->GetRtspUrl().c_str(), next, next * 2, next * 2 + 1, rtsp_response_->GetCSeq() + 1,
                   rtsp_response_->GetUserAgent().c_str(), SessionText().c_str());
        rtsp_response_->SetMethod(RtspResponse::SETUP);
    } else {
        m = Format(2048, "RECORD %s RTSP/1.0\r\nRange: npt=0.000-\r\nCSeq: %u\r\nUser-Agent: %s\r\nSession: %s\r\n\r\n",
                   rtsp_response_->GetRtspUrl().c_str(), rtsp_response_->GetCSeq() + 1,
                   rtsp_response_->GetUserAgent().c_str(), SessionText().c_str());
        rtsp_response_->SetMethod(RtspResponse::RECORD);
    }
    SendRtspMessage(m.buf, m.size);
}

// Handles the complete answers in the buffer and leaves an unfinished one for the next read. The
// case is chosen by the method last sent, so only one request may be outstanding at a time.
bool RtspConnection::HandleRtspResponse(BufferReader& buffer)
{
    while (buffer.ReadableBytes() > 0) {
        RtspResponse::ParseResult result = rtsp_response_->ParseResponse(&buffer);
        if (result == RtspResponse::PARSE_FAILED) {
            LOG_ERROR("RTSP server refused or sent a malformed answer (status %d), closing.\n",
                      rtsp_response_->GetStatusCode());
            return false;
        }
        if (result == RtspResponse::PARSE_INCOMPLETE)
            break;

        switch (rtsp_response_->GetMethod()) {
        case RtspResponse::OPTIONS:
            // In another mode the exchange ends with the answer to OPTIONS.
            if (conn_mode_ == RTSP_PUSHER)
                SendAnnounce();
            break;
        case RtspResponse::ANNOUNCE:
        case RtspResponse::SETUP:
            SendSetupAndRecord();
            break;
        case RtspResponse::RECORD:
            HandleRecord();
            break;
        default:
            break;
        }
        // A step that could not continue has called HandleClose(), so further input is ignored.
        if (IsClosed())
            break;
    }
    return true;
}

// Runs once the server has answered RECORD; only then is the RTP sender switched on, as the
// receiver is not ready for media before.
void RtspConnection::HandleRecord()
{
    is_recording_ = true;
    if (rtp_conn_)
        rtp_conn_->Record();
}

}  // namespace xop
