/*
 * Produces MD5 digests as text: GetMd5HashString formats whatever the virtual GetMd5Hash writes,
 * so a subclass supplies just the 16 bytes.
 */
#include "Md5.h"

#include "Logger.h"

#include <openssl/evp.h>

namespace xop {

const char Md5::hex_digits_[17] = "0123456789abcdef";

void Md5::GetMd5Hash(const unsigned char *, size_t, unsigned char *)
{
}

std::string Md5::GetMd5HashString(const std::string &str)
{
    // Must start as zeros, because the base method and a failed digest both leave it untouched.
    unsigned char digest[16] = {0};
    GetMd5Hash(reinterpret_cast<const unsigned char *>(str.data()), str.size(), digest);
    std::string out;
    out.reserve(32);
    for (unsigned char b : digest) {
        out += hex_digits_[b >> 4];
        out += hex_digits_[b & 0x0F];
    }
    return out;
}

void CngMd5::GetMd5Hash(const unsigned char *data, size_t length, unsigned char *output)
{
    // OpenSSL writes here first, so output changes only after success.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(data, length, digest, &digestLength, EVP_md5(), nullptr) != 1 || digestLength != 16) {
        LOG_ERROR("MD5 digest failed.\n");
        return;
    }
    for (unsigned int i = 0; i < 16; ++i)
        output[i] = digest[i];
}

} // namespace xop
