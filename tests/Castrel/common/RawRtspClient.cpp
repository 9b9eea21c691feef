/*
 * Speaks RTSP over one blocking socket and splits what arrives into replies and interleaved
 * frames. fill is where the socket is read: it appends to pending_, from which readReply and
 * readFrame cut whole units, leaving the rest for the next call. Each of the two drops the other
 * kind when it stands in front, so the order of calls decides what a test sees. The free functions
 * build requests and pick values out of replies, and playOverTcp chains them.
 */
#include "RawRtspClient.h"

#include "CastrelTestUtil.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace castreltest {

RawRtspClient::~RawRtspClient()
{
    close();
}

bool RawRtspClient::connect(const std::string& ip, uint16_t port)
{
    // Drops an earlier connection together with its unread bytes and end mark.
    close();
    fd_ = connectTo(ip, port);
    return fd_ >= 0;
}

bool RawRtspClient::send(const std::string& text)
{
    return fd_ >= 0 && sendAll(fd_, text.data(), text.size());
}

bool RawRtspClient::fill(int timeoutMs)
{
    if (fd_ < 0 || eof_)
        return false;
    pollfd pfd{fd_, POLLIN, 0};
    int r;
    do {
        r = ::poll(&pfd, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // A time-out leaves eof_ unset, which is how waitClosed tells it from a closed connection.
    if (r <= 0)
        return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
    // A receive error counts as the end too; after that fill fails at once without polling.
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    pending_.append(buf, size_t(n));
    return true;
}

std::string RawRtspClient::readReply(int timeoutMs)
{
    for (;;) {
        // Skip whole interleaved frames in front of the reply.
        while (pending_.size() >= 4 && pending_[0] == '$') {
            // The length is big-endian and excludes the four header bytes: 0x05 0xDC is 1500, so
            // the frame takes 1504 bytes. The uint8_t casts keep bytes above 127 from turning
            // negative.
            size_t len = (size_t(uint8_t(pending_[2])) << 8) | uint8_t(pending_[3]);
            if (pending_.size() < len + 4)
                break;
            pending_.erase(0, len + 4);
        }
        // While an incomplete frame stands in front, the search has to wait, since its data could
        // contain a blank line.
        if (pending_.empty() || pending_[0] != '$') {
            size_t end = pending_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = pending_.substr(0, end + 4);
                // A reply without the header gives an empty string, which atoi turns into a body
                // of 0 bytes.
                size_t body = size_t(std::atoi(headerValue(head, "Content-Length").c_str()));
                // Nothing is removed until the whole body is there, so a time-out keeps the
                // partial reply for the next call.
                if (pending_.size() >= end + 4 + body) {
                    std::string reply = pending_.substr(0, end + 4 + body);
                    pending_.erase(0, end + 4 + body);
                    return reply;
                }
            }
        }
        if (!fill(timeoutMs))
            return std::string();
    }
}

std::string RawRtspClient::readFrame(int timeoutMs)
{
    for (;;) {
        size_t dollar = pending_.find('$');
        if (dollar != std::string::npos) {
            pending_.erase(0, dollar);
            if (pending_.size() >= 4) {
                size_t len = (size_t(uint8_t(pending_[2])) << 8) | uint8_t(pending_[3]);
                if (pending_.size() >= len + 4) {
                    std::string frame = pending_.substr(0, len + 4);
                    pending_.erase(0, len + 4);
                    return frame;
                }
            }
        } else {
            // No frame starts in here, so all of it is text to skip.
            pending_.clear();
        }
        if (!fill(timeoutMs))
            return std::string();
    }
}

bool RawRtspClient::waitClosed(int timeoutMs)
{
    while (!eof_) {
        if (!fill(timeoutMs))
            return eof_;
        // Data before the close is discarded, and each arrival starts the time-out afresh.
        pending_.clear();
    }
    return true;
}

void RawRtspClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pending_.clear();
    eof_ = false;
}

std::string headerValue(const std::string& reply, const std::string& name)
{
    size_t pos = 0;
    while (pos < reply.size()) {
        size_t end = reply.find("\r\n", pos);
        if (end == std::string::npos)
            end = reply.size();
        std::string line = reply.substr(pos, end - pos);
        // The blank line ends the headers, so the body is never searched.
        if (line.empty())
            break;
        size_t colon = line.find(':');
        // The colon has to follow the name directly, so "Content" does not match "Content-Length".
        // Case is ignored.
        if (colon != std::string::npos && colon == name.size() &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ')
                ++v;
            return line.substr(v);
        }
        pos = end + 2;
    }
    return std::string();
}

int statusCode(const std::string& reply)
{
    // An empty reply ends up here as well, so a time-out fails a check for 200.
    if (reply.compare(0, 9, "RTSP/1.0 ") != 0)
        return 0;
    return std::atoi(reply.c_str() + 9);
}

std::string rtspRequest(const std::string& url, const char* method, int cseq, const std::string& extra)
{
    return std::string(method) + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extra + "\r\n";
}

bool playOverTcp(RawRtspClient& client, const std::string& url)
{
    // Each reply is read before the next request goes out, and the first failure stops the chain.
    // PLAY names session 1 outright instead of taking the id from the SETUP reply, so the server
    // has to accept that.
    return client.send(rtspRequest(url, "DESCRIBE", 1, "Accept: application/sdp\r\n"))
           && statusCode(client.readReply()) == 200
           && client.send(rtspRequest(url + "/track0", "SETUP", 2, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"))
           && statusCode(client.readReply()) == 200
           && client.send(rtspRequest(url, "PLAY", 3, "Session: 1\r\n")) && statusCode(client.readReply()) == 200;
}

}  // namespace castreltest
