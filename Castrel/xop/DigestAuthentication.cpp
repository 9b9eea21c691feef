/*
 * Computes the two values of a digest login: a nonce to hand out, and the response expected for
 * it. Nothing links the two calls here, so the caller must keep the nonce and pass it back.
 */
#include "DigestAuthentication.h"

#include <chrono>
#include <random>

namespace xop {

DigestAuthentication::DigestAuthentication(std::string realm, std::string username, std::string password)
    : realm_(std::move(realm)), username_(std::move(username)), password_(std::move(password)),
      md5_(new CngMd5())
{
}

DigestAuthentication::~DigestAuthentication() = default;

std::string DigestAuthentication::GetNonce()
{
    std::random_device rd;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch()).count();
    uint32_t value = uint32_t(rd()) + uint32_t(uint64_t(ms));
    return md5_->GetMd5HashString(std::to_string(value));
}

std::string DigestAuthentication::GetResponse(std::string nonce, std::string cmd, std::string url)
{
    std::string ha1 = md5_->GetMd5HashString(username_ + ":" + realm_ + ":" + password_);
    // Only the exact method and URL text the client hashed gives the same response.
    std::string ha2 = md5_->GetMd5HashString(cmd + ":" + url);
    return md5_->GetMd5HashString(ha1 + ":" + nonce + ":" + ha2);
}

} // namespace xop
