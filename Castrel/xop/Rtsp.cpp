/*
 * Holds the settings that RTSP connections read: credentials, version text and the parts of the
 * last accepted URL. Setters and getters take the same mutex, and getters return copies, so a
 * caller holds no reference to a string being replaced. Two getter calls lock separately and may
 * straddle a change.
 */
#include "Rtsp.h"

#include "Logger.h"
#include "MediaSession.h"
#include "RtspUrl.h"

namespace xop {

void Rtsp::SetAuthConfig(std::string realm, std::string username, std::string password)
{
    std::lock_guard<std::mutex> lock(rtsp_mutex_);
    realm_ = std::move(realm);
    username_ = std::move(username);
    password_ = std::move(password);
    // An empty password still leaves authentication on; an empty realm or user name turns it off
    // for connections created afterwards.
    has_auth_info_ = !realm_.empty() && !username_.empty();
}

void Rtsp::SetVersion(std::string version)
{
    std::lock_guard<std::mutex> lock(rtsp_mutex_);
    version_ = std::move(version);
}

std::string Rtsp::GetVersion()
{
    std::lock_guard<std::mutex> lock(rtsp_mutex_);
    return version_;
}

std::string Rtsp::GetRtspUrl()
{
    std::lock_guard<std::mutex> lock(rtsp_mutex_);
    return rtsp_url_info_.url;
}

bool Rtsp::HasAuthConfig()
{
    std::lock_guard<std::mutex> lock(rtsp_mutex_);
    return has_auth_info_;
}

std::string Rtsp::GetRealm()
{
    std::lock_guard<std::mutex> lock(rtsp_mutex_);
    return realm_;
}

std::string Rtsp::GetUsername()
{
    std::lock_guard<std::mutex> lock(rtsp_mutex_);
    return username_;
}

std::string Rtsp::GetPassword()
{
    std::lock_guard<std::mutex> lock(rtsp_mutex_);
    return password_;
}

std::string Rtsp::GetRtspUrlHost()
{
    std::lock_guard<std::mutex> lock(rtsp_mutex_);
    return rtsp_url_info_.ip;
}

uint16_t Rtsp::GetRtspUrlPort()
{
    std::lock_guard<std::mutex> lock(rtsp_mutex_);
    return rtsp_url_info_.port;
}

std::string Rtsp::GetRtspUrlSuffix()
{
    std::lock_guard<std::mutex> lock(rtsp_mutex_);
    return rtsp_url_info_.suffix;
}

bool Rtsp::ParseRtspUrl(std::string url)
{
    if (url.size() > 7) {
        const char *rest = url.c_str() + 7;   // the scheme itself is not compared
        for (int form = 0; form < 4; ++form) {
            RtspUrlParts parts;
            RtspUrlScan r = ScanRtspUrlForm(form, rest, kUrlFieldLimit, true, parts);
            if (r == RtspUrlScan::BadPort)
                break;
            if (r != RtspUrlScan::Match)
                continue;
            std::lock_guard<std::mutex> lock(rtsp_mutex_);
            rtsp_url_info_.port = parts.has_port ? parts.port : 554;
            rtsp_url_info_.ip = parts.host;
            rtsp_url_info_.suffix = parts.suffix;
            rtsp_url_info_.url = url;
            return true;
        }
    }
    LOG_ERROR("%s was illegal.\n", url.c_str());
    return false;
}

// The base class has no sessions to search; a derived class overrides this, and callers must
// handle null.
std::shared_ptr<MediaSession> Rtsp::FindMediaSession(MediaSessionId)
{
    return nullptr;
}

std::shared_ptr<MediaSession> Rtsp::FindMediaSession(std::string)
{
    return nullptr;
}

} // namespace xop
