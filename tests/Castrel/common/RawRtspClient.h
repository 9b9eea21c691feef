#pragma once

#include <string>

namespace castreltest {

// A plain RTSP client over a blocking socket, independent of the library:
// sends request texts and reads whole replies (header block plus the body
// that Content-Length announces). Interleaved '$' frames are returned whole
// by readFrame, or skipped by readReply.
class RawRtspClient
{
public:
    RawRtspClient() = default;
    ~RawRtspClient();
    RawRtspClient(const RawRtspClient&) = delete;
    RawRtspClient& operator=(const RawRtspClient&) = delete;

    bool connect(const std::string& ip, uint16_t port);
    bool send(const std::string& text);
    // The next reply; empty when none arrived within timeoutMs or the server
    // closed. Interleaved frames before it are skipped.
    std::string readReply(int timeoutMs = 10000);
    // The next interleaved frame ('$', channel, length, data); empty on
    // time-out or close. RTSP text before it is skipped.
    std::string readFrame(int timeoutMs = 10000);
    // True when the server closes the connection within timeoutMs.
    bool waitClosed(int timeoutMs = 10000);
    void close();
    int fd() const { return fd_; }

private:
    bool fill(int timeoutMs);

    int fd_ = -1;
    std::string pending_;
    bool eof_ = false;
};

// "METHOD url RTSP/1.0", the CSeq, the extra header lines (each ending in
// CRLF) and the blank line.
std::string rtspRequest(const std::string& url, const char* method, int cseq, const std::string& extra = "");
// DESCRIBE, SETUP of track0 interleaved on channels 0-1 and PLAY of url,
// each answered 200.
bool playOverTcp(RawRtspClient& client, const std::string& url);

// The value of a header in a reply ("" when absent).
std::string headerValue(const std::string& reply, const std::string& name);
// "RTSP/1.0 200 OK" -> 200; 0 when the status line is not RTSP.
int statusCode(const std::string& reply);

}  // namespace castreltest
