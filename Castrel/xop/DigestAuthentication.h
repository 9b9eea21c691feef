#pragma once

#include "Md5.h"

#include <memory>
#include <string>

namespace xop {

// RTSP digest access authentication (RFC 2617 without qop).
class DigestAuthentication
{
public:
    DigestAuthentication(std::string realm, std::string username, std::string password);
    virtual ~DigestAuthentication();

    std::string GetRealm() const { return realm_; }
    std::string GetUsername() const { return username_; }

    // A fresh nonce: the MD5 text of a random number plus the steady clock.
    std::string GetNonce();
    // The response a client must send for this nonce, method name and URL.
    std::string GetResponse(std::string nonce, std::string cmd, std::string url);

private:
    std::string realm_;
    std::string username_;
    std::string password_;
    std::unique_ptr<Md5> md5_;
};

} // namespace xop
