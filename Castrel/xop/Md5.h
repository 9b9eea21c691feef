#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xop {

// MD5 service. The base computes nothing; the text form of a hash that was not
// computed is 32 zeros.
class Md5
{
public:
    virtual ~Md5() = default;
    virtual void GetMd5Hash(const unsigned char *data, size_t length, unsigned char *output);
    // 32 lower-case hexadecimal digits, high half of each byte first.
    std::string GetMd5HashString(const std::string &str);

protected:
    static const char hex_digits_[17];
};

// The MD5 service of the RTSP layer, computed by OpenSSL's EVP interface.
class CngMd5 : public Md5
{
public:
    void GetMd5Hash(const unsigned char *data, size_t length, unsigned char *output) override;
};

} // namespace xop
