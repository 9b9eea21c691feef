/*
 * Reads one RTSP answer at a time from a byte stream that may arrive in pieces. Each pass of the
 * loop first drops bytes still owed from an earlier frame or body, then steps over an interleaved
 * frame, and only then looks for a complete head. skip_bytes_ carries unfinished skipping from
 * call to call, and cseq_ moves on only after the checks on the head have passed.
 */
#include "RtspResponse.h"

#include "BufferReader.h"
#include "Logger.h"
#include "RtspMessageText.h"

#include <cctype>
#include <cstring>

namespace xop {

using namespace rtsptext;

RtspResponse::ParseResult RtspResponse::ParseResponse(BufferReader *buffer)
{
    size_t consumed = 0;
    ParseResult r = ParseResponse(buffer->Peek(), buffer->ReadableBytes(), consumed);
    // Skipped bytes count as consumed even when the answer is incomplete or refused. They must
    // leave the buffer then too, because skip_bytes_ has already been lowered for them.
    if (consumed > 0)
        buffer->Retrieve(consumed);
    return r;
}

RtspResponse::ParseResult RtspResponse::ParseResponse(const char *data, size_t size, size_t &consumed)
{
    consumed = 0;
    for (;;) {
        const char *rest = data + consumed;
        size_t left = size - consumed;

        // With 10 bytes owed and 4 in the buffer, 4 are consumed and the next call starts with 6
        // still owed.
        if (skip_bytes_ > 0) {
            size_t n = skip_bytes_ < left ? skip_bytes_ : left;
            skip_bytes_ -= n;
            consumed += n;
            if (skip_bytes_ > 0)
                return PARSE_INCOMPLETE;
            continue;
        }
        if (left == 0)
            return PARSE_INCOMPLETE;
        if (rest[0] == '$') {
            // The size counts from the '$', as nothing of the frame is consumed yet. Zero leaves
            // the bytes in place until more arrive.
            skip_bytes_ = InterleavedFrameSize(rest, left);
            if (skip_bytes_ == 0)
                return PARSE_INCOMPLETE;
            continue;
        }

        size_t blank = FindBlankLine(rest, left);
        if (blank == std::string::npos) {
            // Bounds the wait for the empty line, so a peer that never sends one cannot make the
            // buffer grow without end.
            if (left > kMaxHead) {
                LOG_ERROR("RTSP answer head too long.\n");
                return PARSE_FAILED;
            }
            return PARSE_INCOMPLETE;
        }

        // The two extra bytes take in the CRLF of the last line, so a head that is only a status
        // line still finds its end.
        size_t lineEnd = FindCrlf(rest, blank + 2);
        std::string status(rest, lineEnd);
        // "RTSP/1.0 " and a three-digit code, followed by the reason or nothing.
        if (status.compare(0, 9, "RTSP/1.0 ") != 0 || status.size() < 12
            || !isdigit(static_cast<unsigned char>(status[9])) || !isdigit(static_cast<unsigned char>(status[10]))
            || !isdigit(static_cast<unsigned char>(status[11]))
            || (status.size() > 12 && status[12] != ' ')) {
            LOG_ERROR("RTSP answer without a status line.\n");
            return PARSE_FAILED;
        }
        // Stored before the range check, so GetStatusCode() still tells the code of a refused
        // answer, such as 404 from 4 * 100 + 0 * 10 + 4.
        status_code_ = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');
        if (status_code_ < 200 || status_code_ > 299) {
            LOG_ERROR("RTSP request refused: %d.\n", status_code_);
            return PARSE_FAILED;
        }

        std::vector<Header> headers = SplitHeaders(rest + lineEnd + 2, rest + blank);
        const Header *cseq = FindHeader(headers, "CSeq");
        uint64_t number = 0;
        // The first answer must carry 1; a repeat of it fails, since 2 is expected by then.
        if (!cseq || cseq->value.empty() || !ReadNumber(cseq->value, 0, 10, 0xFFFFFFFFu, number)
            || number != uint64_t(cseq_) + 1) {
            LOG_ERROR("RTSP answer with a wrong or missing CSeq.\n");
            return PARSE_FAILED;
        }

        uint64_t bodyLength = 0;
        if (const Header *length = FindHeader(headers, "Content-Length")) {
            if (!ReadNumber(length->value, 0, 9, kMaxContentLength, bodyLength)) {
                LOG_ERROR("RTSP answer Content-Length out of range.\n");
                return PARSE_FAILED;
            }
        }

        if (const Header *session = FindHeader(headers, "Session")) {
            size_t end = 0;
            while (end < session->value.size() && !isspace(static_cast<unsigned char>(session->value[end])))
                ++end;
            if (end > kSessionLimit) {
                LOG_ERROR("RTSP answer with an overlong session.\n");
                return PARSE_FAILED;
            }
            // An answer without a session, or with an empty one, keeps the session learned
            // earlier.
            if (end > 0)
                session_ = session->value.substr(0, end);
        }

        ++cseq_;
        consumed += blank + 4;
        // The body goes with its answer; what has not arrived yet is skipped later.
        size_t available = size - consumed;
        // With a body of 100 bytes and 30 of them here, 30 are consumed now and 70 are left to
        // skip_bytes_, so the caller need not wait for the rest.
        size_t body = size_t(bodyLength) < available ? size_t(bodyLength) : available;
        consumed += body;
        skip_bytes_ = size_t(bodyLength) - body;
        return PARSE_COMPLETE;
    }
}

} // namespace xop
