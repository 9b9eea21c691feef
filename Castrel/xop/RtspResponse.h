#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xop {

class BufferReader;

// State of the requests the pusher sends, and the parser of the remote server's
// answers. An answer is accepted when its status line is "RTSP/1.0" with a 2xx
// code and its CSeq is that of the request in flight. Interleaved binary frames
// from the server are skipped, also when they span several reads, and a body
// announced by Content-Length is skipped after its answer.
class RtspResponse
{
public:
    enum Method {
        OPTIONS = 0,
        DESCRIBE,
        ANNOUNCE,
        SETUP,
        RECORD,
        RTCP,
        NONE,
    };

    enum ParseResult {
        PARSE_COMPLETE,     // an accepted answer was consumed
        PARSE_INCOMPLETE,   // no complete answer yet
        PARSE_FAILED,       // refused or malformed answer: close the connection
    };

    static constexpr size_t kSessionLimit = 49;
    static constexpr size_t kMaxHead = 8192;
    static constexpr size_t kMaxContentLength = 1 << 20;

    ParseResult ParseResponse(BufferReader *buffer);
    ParseResult ParseResponse(const char *data, size_t size, size_t &consumed);

    Method GetMethod() const { return method_; }
    void SetMethod(Method method) { method_ = method; }
    // Number of accepted answers; the next request carries GetCSeq() + 1.
    uint32_t GetCSeq() const { return cseq_; }
    std::string GetSession() const { return session_; }
    int GetStatusCode() const { return status_code_; }
    void SetUserAgent(const std::string &userAgent) { user_agent_ = userAgent; }
    std::string GetUserAgent() const { return user_agent_; }
    void SetRtspUrl(const std::string &url) { rtsp_url_ = url; }
    std::string GetRtspUrl() const { return rtsp_url_; }

private:
    Method method_ = OPTIONS;
    uint32_t cseq_ = 0;
    std::string user_agent_;
    std::string rtsp_url_;
    std::string session_;
    int status_code_ = 0;
    size_t skip_bytes_ = 0;
};

} // namespace xop
