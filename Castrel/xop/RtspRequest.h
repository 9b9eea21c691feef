#pragma once

#include "RtpPacket.h"
#include "RtspMessageText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace xop {

class BufferReader;

// Parser of the requests an RTSP client sends to the server, one per connection.
//
// Framing: the request line, then a header block that ends at the first empty
// line, then as many body bytes as Content-Length names (skipped). An
// interleaved binary frame ('$', channel, 16-bit length) where a request would
// start is not consumed: the method becomes RTCP and the caller takes the
// frame out. After a complete request the rest of the buffer is left alone:
// the caller handles the request, calls Reset() and parses again while bytes
// remain, so pipelined requests are each answered.
class RtspRequest
{
public:
    enum Method {
        OPTIONS = 0,
        DESCRIBE,
        SETUP,
        PLAY,
        TEARDOWN,
        GET_PARAMETER,
        RTCP,   // an interleaved binary frame is next in the buffer; no request is pending
        NONE,   // unknown method
    };

    enum RtspRequestParseState {
        kParseRequestLine = 0,
        kParseHeadersLine = 1,
        kGotAll = 2,
    };

    static constexpr size_t kMethodLimit = 63;
    static constexpr size_t kUrlLimit = 511;
    static constexpr size_t kVersionLimit = 63;
    static constexpr size_t kUrlFieldLimit = 63;        // host and suffix inside the URL
    static constexpr size_t kMaxRequestLine = kMethodLimit + kUrlLimit + kVersionLimit + 16;
    static constexpr size_t kMaxHeaderBlock = 8192;
    static constexpr size_t kMaxContentLength = 1 << 20;

    // Parses what the buffer holds and consumes what was understood. False: the
    // request is malformed and the connection should be closed.
    bool ParseRequest(BufferReader *buffer);
    // The same on raw bytes; consumed receives the number of bytes used.
    bool ParseRequest(const char *data, size_t size, size_t &consumed);

    bool GotRequest() const { return state_ == kGotAll; }
    RtspRequestParseState GetState() const { return state_; }
    void Reset();

    Method GetMethod() const { return method_; }
    const char *GetMethodString() const;
    uint32_t GetCSeq() const;
    std::string GetRtspUrl() const;
    std::string GetRtspUrlSuffix() const;
    uint8_t GetChannelId() const { return channel_id_; }
    TransportMode GetTransportMode() const { return transport_; }
    uint16_t GetRtpPort() const;
    uint16_t GetRtcpPort() const;
    uint8_t GetRtpChannel() const;
    uint8_t GetRtcpChannel() const;
    std::string GetAuthResponse() const { return auth_response_; }

    // The two steps, each on one line or one header block without its final CRLF.
    bool ParseRequestLine(const char *begin, const char *end);
    bool ParseHeaders(const char *begin, const char *end);

private:
    // The 32-character digest response of the Authorization header, or empty.
    void ParseAuthorization(const std::vector<rtsptext::Header> &headers);
    // The track number of a SETUP's URL (its last "/track<n>") as the channel id.
    bool ParseMediaChannel();

    using Param = std::pair<std::string, uint32_t>;
    using ParamMap = std::unordered_map<std::string, Param>;

    static void Insert(ParamMap &map, const std::string &key, const std::string &text, uint32_t number);
    static Param Lookup(const ParamMap &map, const std::string &key);

    Method method_ = NONE;
    uint8_t channel_id_ = 0;
    TransportMode transport_ = TRANSPORT_NONE;
    std::string auth_response_;
    ParamMap request_line_params_;
    ParamMap header_line_params_;
    RtspRequestParseState state_ = kParseRequestLine;
    size_t skip_bytes_ = 0;      // rest of an interleaved frame or of a body
    size_t pending_body_ = 0;    // body of the request just parsed
};

} // namespace xop
