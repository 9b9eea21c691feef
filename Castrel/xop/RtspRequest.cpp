/*
 * Turns buffered bytes into one parsed RTSP request at a time. ParseRequest is a state machine
 * that reads the request line, then the header block, then skips the body, and stops at kGotAll;
 * Reset must be called before the next request can be parsed. State is kept between calls, so a
 * request may arrive in pieces. A true result can also mean that more input is needed, so the
 * caller has to look at the state as well; false means the input was rejected. Parsed values go
 * into two maps that the getters read.
 */
#include "RtspRequest.h"

#include "BufferReader.h"
#include "Logger.h"
#include "RtspMessageText.h"
#include "RtspUrl.h"

#include <cctype>
#include <cstring>

namespace xop {

using namespace rtsptext;

namespace {

// The order must follow the Method enum: GetMethodString indexes this table with method_, and
// ParseRequestLine uses the matching index as the method.
const char *const kMethodNames[] = {
    "OPTIONS", "DESCRIBE", "SETUP", "PLAY", "TEARDOWN", "GET_PARAMETER", "RTCP", "NONE",
};

// The next white-space separated token at pos; false when it is longer than limit.
bool NextToken(const char *&pos, const char *end, size_t limit, std::string &token)
{
    // At the end of the line this yields an empty token and still returns true; ParseRequestLine
    // detects missing fields by the empty version.
    while (pos < end && isspace(static_cast<unsigned char>(*pos)))
        ++pos;
    const char *start = pos;
    while (pos < end && !isspace(static_cast<unsigned char>(*pos)))
        ++pos;
    token.assign(start, pos);
    return token.size() <= limit;
}

// The value of parameter name= inside one transport spec, or npos.
size_t FindTransportParam(const std::string &spec, const char *name)
{
    size_t len = strlen(name);
    size_t pos = 0;
    // A hit counts only directly after ';', so a longer name that merely ends in this one is
    // passed over. In "RTP/AVP;unicast;client_port=5000-5001" the name client_port= starts at 16
    // and the result is 28, the first digit.
    while ((pos = spec.find(name, pos)) != std::string::npos) {
        if (pos > 0 && spec[pos - 1] == ';')
            return pos + len;
        pos += len;
    }
    return std::string::npos;
}

// "a-b" at pos, each at most maxValue.
bool ReadRange(const std::string &text, size_t pos, uint64_t maxValue, uint64_t &a, uint64_t &b)
{
    size_t end = 0;
    // ReadNumber accepts an absent number as 0, so end == pos is what rejects "-5001". Five digits
    // are enough for the largest port, 65535, and maxValue then rejects 65536 to 99999.
    if (!ReadNumber(text, pos, 5, maxValue, a, &end) || end == pos)
        return false;
    if (end >= text.size() || text[end] != '-')
        return false;
    size_t start = end + 1;
    if (!ReadNumber(text, start, 5, maxValue, b, &end) || end == start)
        return false;
    return true;
}

} // namespace

void RtspRequest::Insert(ParamMap &map, const std::string &key, const std::string &text, uint32_t number)
{
    map.emplace(key, Param(text, number));   // the first value of a key stays
}

RtspRequest::Param RtspRequest::Lookup(const ParamMap &map, const std::string &key)
{
    // A missing key reads as an empty string and 0, so the getters work at any stage of parsing; a
    // CSeq of 0 looks the same as none.
    auto it = map.find(key);
    return it == map.end() ? Param(std::string(), 0) : it->second;
}

const char *RtspRequest::GetMethodString() const
{
    return kMethodNames[method_];
}

uint32_t RtspRequest::GetCSeq() const
{
    return Lookup(header_line_params_, "cseq").second;
}

std::string RtspRequest::GetRtspUrl() const
{
    return Lookup(request_line_params_, "url").first;
}

std::string RtspRequest::GetRtspUrlSuffix() const
{
    return Lookup(request_line_params_, "url_suffix").first;
}

uint16_t RtspRequest::GetRtpPort() const
{
    // Nothing is lost in the cast, since ReadRange has capped client ports at 65535.
    return uint16_t(Lookup(header_line_params_, "rtp_port").second);
}

uint16_t RtspRequest::GetRtcpPort() const
{
    return uint16_t(Lookup(header_line_params_, "rtcp_port").second);
}

uint8_t RtspRequest::GetRtpChannel() const
{
    // Interleaved channels were capped at 255 by ReadRange, so they fit in eight bits.
    return uint8_t(Lookup(header_line_params_, "rtp_channel").second);
}

uint8_t RtspRequest::GetRtcpChannel() const
{
    return uint8_t(Lookup(header_line_params_, "rtcp_channel").second);
}

void RtspRequest::Reset()
{
    // skip_bytes_ is deliberately untouched: body bytes of the finished request may still be on
    // their way and must not be read as the next request line.
    state_ = kParseRequestLine;
    request_line_params_.clear();
    header_line_params_.clear();
}

bool RtspRequest::ParseRequest(BufferReader *buffer)
{
    size_t consumed = 0;
    bool ok = ParseRequest(buffer->Peek(), buffer->ReadableBytes(), consumed);
    // What was consumed is removed even when parsing failed, so a rejected line or block does not
    // stay at the front of the buffer.
    if (consumed > 0)
        buffer->Retrieve(consumed);
    return ok;
}

bool RtspRequest::ParseRequest(const char *data, size_t size, size_t &consumed)
{
    consumed = 0;
    for (;;) {
        const char *rest = data + consumed;
        size_t left = size - consumed;

        // Comes before the kGotAll test so that a body is consumed along with its request. With
        // Content-Length 10 and 4 bytes present, 4 are consumed and the other 6 are skipped on
        // later calls.
        if (skip_bytes_ > 0) {
            size_t n = skip_bytes_ < left ? skip_bytes_ : left;
            skip_bytes_ -= n;
            consumed += n;
            if (skip_bytes_ > 0)
                break;
            continue;
        }
        if (state_ == kGotAll || left == 0)
            break;

        if (state_ == kParseRequestLine) {
            if (rest[0] == '$') {
                // An interleaved binary frame, not a request: left for the
                // caller (the connection's HandleRtcp) to consume.
                method_ = RTCP;
                break;
            }
            size_t crlf = FindCrlf(rest, left);
            if (crlf == std::string::npos) {
                // The limit applies to a line whose end has not arrived; a complete line is
                // bounded by the token limits in ParseRequestLine.
                if (left > kMaxRequestLine) {
                    LOG_ERROR("RTSP request line too long.\n");
                    return false;
                }
                break;
            }
            // After an ignored line, such as a stray empty one between requests, the state is
            // unchanged and the loop tries the following line.
            consumed += crlf + 2;
            if (!ParseRequestLine(rest, rest + crlf))
                return false;
            continue;
        }

        // Header block: up to the first empty line. A request without headers
        // has its empty line straight behind the request line.
        size_t blockEnd;
        size_t skip;
        if (left >= 2 && rest[0] == '\r' && rest[1] == '\n') {
            blockEnd = 0;
            skip = 2;
        } else {
            // The block is parsed only once its blank line is there, so until then nothing is
            // consumed and the search restarts from the block's beginning on the next call.
            size_t blank = FindBlankLine(rest, left);
            if (blank == std::string::npos) {
                if (left > kMaxHeaderBlock) {
                    LOG_ERROR("RTSP header block too long.\n");
                    return false;
                }
                break;
            }
            // For "CSeq: 2" followed by the blank line, blank is 7: seven bytes are parsed and 11
            // consumed. SplitHeaders copes with the last line having no line break.
            blockEnd = blank;
            skip = blank + 4;
        }
        consumed += skip;
        // Cleared so that a request without Content-Length does not inherit the body size of an
        // earlier one.
        pending_body_ = 0;
        if (!ParseHeaders(rest, rest + blockEnd))
            return false;
        skip_bytes_ = pending_body_;
        // The headers were well formed but insufficient for the method. The request is dropped
        // without failing the call, and since skip_bytes_ is already set, its body is skipped too.
        if (state_ != kGotAll) {
            LOG_ERROR("RTSP %s request without the headers it needs, dropped.\n", GetMethodString());
            Reset();
        }
    }

    return true;
}

bool RtspRequest::ParseRequestLine(const char *begin, const char *end)
{
    std::string method, url, version;
    const char *pos = begin;
    bool fits = NextToken(pos, end, kMethodLimit, method) && NextToken(pos, end, kUrlLimit, url)
                && NextToken(pos, end, kVersionLimit, version);
    if (!fits) {
        LOG_ERROR("RTSP request line with an overlong field.\n");
        return false;
    }
    if (version.empty())
        return true;   // fewer than three tokens: the line is ignored

    method_ = NONE;
    // The comparison is case-sensitive and stops at GET_PARAMETER, so the table's last two names
    // are not accepted from the wire.
    for (int m = OPTIONS; m <= GET_PARAMETER; ++m) {
        if (method == kMethodNames[m]) {
            method_ = Method(m);
            break;
        }
    }
    if (method_ == NONE) {
        LOG_ERROR("RTSP method %s not supported.\n", method.c_str());
        return false;
    }

    if (url.compare(0, 7, "rtsp://") != 0) {
        LOG_ERROR("RTSP request URL without rtsp://.\n");
        return false;
    }
    const char *rest = url.c_str() + 7;
    RtspUrlParts parts;
    bool found = false;
    // The forms are tried in order and the first match wins. An overlong field or bad port ends
    // the request at once instead of letting a later form reinterpret the URL.
    for (int form = 0; form < 4 && !found; ++form) {
        RtspUrlScan r = ScanRtspUrlForm(form, rest, kUrlFieldLimit, false, parts);
        if (r == RtspUrlScan::TooLong || r == RtspUrlScan::BadPort) {
            LOG_ERROR("RTSP request URL with an overlong field.\n");
            return false;
        }
        found = r == RtspUrlScan::Match;
    }
    if (!found) {
        LOG_ERROR("RTSP request URL not understood.\n");
        return false;
    }

    Insert(request_line_params_, "url", url, 0);
    Insert(request_line_params_, "url_suffix", parts.suffix, 0);
    // Set only after the whole line has been accepted; until then the parser keeps expecting a
    // request line.
    state_ = kParseHeadersLine;
    return true;
}

void RtspRequest::ParseAuthorization(const std::vector<Header> &headers)
{
    // Cleared first so that a request without credentials is not judged by the response of an
    // earlier one.
    auth_response_.clear();
    const Header *auth = FindHeader(headers, "Authorization");
    size_t pos = auth ? auth->value.find("response=") : std::string::npos;
    if (pos == std::string::npos)
        return;
    pos += 9;
    if (pos < auth->value.size() && auth->value[pos] == '"')
        ++pos;
    size_t stop = pos;
    // The value may be quoted or bare. The loop runs up to 33 characters so that a longer value
    // can be told from one of exactly 32; a 40-character value stops at 33 and is not stored.
    while (stop < auth->value.size() && stop - pos <= 32 && auth->value[stop] != '"' && auth->value[stop] != ',')
        ++stop;
    if (stop - pos == 32)
        auth_response_ = auth->value.substr(pos, 32);
}

bool RtspRequest::ParseMediaChannel()
{
    std::string url = GetRtspUrl();
    size_t track = url.rfind("/track");
    uint64_t channel = 0;
    size_t digitsEnd = 0;
    if (track == std::string::npos || !ReadNumber(url, track + 6, 3, 255, channel, &digitsEnd)
        || digitsEnd == track + 6)
        return false;
    channel_id_ = uint8_t(channel);
    return true;
}

bool RtspRequest::ParseHeaders(const char *begin, const char *end)
{
    std::vector<Header> headers = SplitHeaders(begin, end);

    const Header *cseq = FindHeader(headers, "CSeq");
    if (cseq) {
        uint64_t value = 0;
        // Ten digits hold the largest 32-bit value, 4294967295; the maximum then rejects
        // 4294967296 and above, so the cast below cannot truncate.
        if (!ReadNumber(cseq->value, 0, 10, 0xFFFFFFFFu, value)) {
            LOG_ERROR("RTSP CSeq out of range.\n");
            return false;
        }
        Insert(header_line_params_, "cseq", std::string(), uint32_t(value));
    } else if (header_line_params_.find("cseq") == header_line_params_.end()) {
        LOG_ERROR("RTSP request without CSeq.\n");
        return false;
    }

    if (const Header *length = FindHeader(headers, "Content-Length")) {
        uint64_t value = 0;
        if (!ReadNumber(length->value, 0, 9, kMaxContentLength, value)) {
            LOG_ERROR("RTSP Content-Length out of range.\n");
            return false;
        }
        // Only noted here; ParseRequest turns it into skip_bytes_ once the headers have been
        // accepted.
        pending_body_ = size_t(value);
    }

    if (method_ == DESCRIBE || method_ == SETUP || method_ == PLAY)
        ParseAuthorization(headers);

    // Each case sets kGotAll only when the headers that method needs are present. Breaking out
    // earlier still returns true, and ParseRequest then drops the request while parsing continues
    // behind it.
    switch (method_) {
    case OPTIONS:
    case TEARDOWN:
    case GET_PARAMETER:
        state_ = kGotAll;
        break;
    case DESCRIBE: {
        const Header *accept = FindHeader(headers, "Accept");
        if (accept && accept->value.find("sdp") != std::string::npos)
            state_ = kGotAll;
        break;
    }
    case SETUP: {
        const Header *transport = FindHeader(headers, "Transport");
        if (!transport)
            break;
        // Only the first of several alternative transport specs is looked at.
        std::string spec = transport->value.substr(0, transport->value.find(','));
        uint64_t a = 0, b = 0;
        // Tested first because "RTP/AVP" is also a prefix of "RTP/AVP/TCP"; in the other order,
        // interleaved requests would be taken for UDP.
        if (spec.find("RTP/AVP/TCP") != std::string::npos) {
            size_t p = FindTransportParam(spec, "interleaved=");
            if (p == std::string::npos || !ReadRange(spec, p, 255, a, b))
                break;
            transport_ = RTP_OVER_TCP;
            Insert(header_line_params_, "rtp_channel", std::string(), uint32_t(a));
            Insert(header_line_params_, "rtcp_channel", std::string(), uint32_t(b));
        } else if (spec.find("RTP/AVP") != std::string::npos) {
            if (spec.find("unicast") != std::string::npos) {
                size_t p = FindTransportParam(spec, "client_port=");
                if (p == std::string::npos || !ReadRange(spec, p, 65535, a, b))
                    break;
                transport_ = RTP_OVER_UDP;
            } else if (spec.find("multicast") != std::string::npos) {
                // No ports are read from a multicast request: a and b are still 0 and are stored
                // as such below.
                transport_ = RTP_OVER_MULTICAST;
            } else {
                break;
            }
            Insert(header_line_params_, "rtp_port", std::string(), uint32_t(a));
            Insert(header_line_params_, "rtcp_port", std::string(), uint32_t(b));
        } else {
            break;
        }
        if (!ParseMediaChannel())
            channel_id_ = 255;   // no usable track number: complete, so it is refused with a reply
        state_ = kGotAll;
        break;
    }
    case PLAY: {
        const Header *session = FindHeader(headers, "Session");
        // Only checks that the value starts with a digit; the session id itself is not stored or
        // compared here.
        if (session && !session->value.empty() && isdigit(static_cast<unsigned char>(session->value[0])))
            state_ = kGotAll;
        break;
    }
    default:
        break;
    }
    return true;
}

} // namespace xop
