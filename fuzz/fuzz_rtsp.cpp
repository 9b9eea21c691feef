// Feeds arbitrary bytes to the RTSP request parser, the answer parser and the
// rtsp URL parser, whole and cut into pieces as several reads would deliver them.
#include "BufferReader.h"
#include "Rtsp.h"
#include "RtspRequest.h"
#include "RtspResponse.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A connection's read loop: parse, handle a complete request, parse again.
void FeedRequests(const uint8_t *data, size_t size, size_t chunk)
{
    xop::RtspRequest request;
    xop::BufferReader buffer;
    size_t pos = 0;
    size_t frameRest = 0;   // of an interleaved frame, skipped as the connection does
    while (pos < size) {
        size_t n = size - pos < chunk ? size - pos : chunk;
        buffer.Append(reinterpret_cast<const char *>(data + pos), n);
        pos += n;
        for (int rounds = 0; rounds < 64; ++rounds) {
            if (frameRest > 0) {
                size_t skip = frameRest < buffer.ReadableBytes() ? frameRest : buffer.ReadableBytes();
                buffer.Retrieve(uint32_t(skip));
                frameRest -= skip;
                if (buffer.ReadableBytes() == 0)
                    break;
            }
            uint32_t before = buffer.ReadableBytes();
            if (!request.ParseRequest(&buffer))
                return;   // malformed: the connection would close
            if (request.GetMethod() == xop::RtspRequest::RTCP && !request.GotRequest()) {
                if (buffer.ReadableBytes() < 4 || buffer.Peek()[0] != '$')
                    break;
                const uint8_t *head = reinterpret_cast<const uint8_t *>(buffer.Peek());
                frameRest = 4 + ((size_t(head[2]) << 8) | head[3]);
                continue;
            }
            if (!request.GotRequest())
                break;
            // What a handler reads of a request.
            volatile uint32_t sink = request.GetCSeq() + request.GetRtpPort() + request.GetRtcpPort()
                                     + request.GetRtpChannel() + request.GetChannelId();
            (void)sink;
            std::string url = request.GetRtspUrl() + request.GetRtspUrlSuffix() + request.GetAuthResponse()
                              + request.GetMethodString();
            request.Reset();
            if (buffer.ReadableBytes() == 0 || buffer.ReadableBytes() == before)
                break;
        }
        if (buffer.ReadableBytes() > 2048)
            buffer.RetrieveAll();   // as the connection does with unconsumed input
    }
}

void FeedResponses(const uint8_t *data, size_t size, size_t chunk)
{
    xop::RtspResponse response;
    xop::BufferReader buffer;
    size_t pos = 0;
    while (pos < size) {
        size_t n = size - pos < chunk ? size - pos : chunk;
        buffer.Append(reinterpret_cast<const char *>(data + pos), n);
        pos += n;
        for (int rounds = 0; rounds < 64; ++rounds) {
            xop::RtspResponse::ParseResult r = response.ParseResponse(&buffer);
            if (r == xop::RtspResponse::PARSE_FAILED)
                return;
            if (r != xop::RtspResponse::PARSE_COMPLETE)
                break;
        }
        if (buffer.ReadableBytes() > 2048)
            buffer.RetrieveAll();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Exact-size copy: any read past the end is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size)
        memcpy(exact.get(), data, size);

    FeedRequests(exact.get(), size, size ? size : 1);
    FeedResponses(exact.get(), size, size ? size : 1);
    size_t chunk = size ? size_t(exact[0] % 61) + 1 : 1;
    FeedRequests(exact.get(), size, chunk);
    FeedResponses(exact.get(), size, chunk);

    xop::RtspRequest direct;
    size_t consumed = 0;
    direct.ParseRequest(reinterpret_cast<const char *>(exact.get()), size, consumed);
    if (consumed > size)
        __builtin_trap();

    auto rtsp = std::make_shared<xop::Rtsp>();
    rtsp->ParseRtspUrl(std::string(reinterpret_cast<const char *>(exact.get()), size));
    return 0;
}
