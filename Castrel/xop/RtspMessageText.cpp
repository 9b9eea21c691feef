/*
 * Byte-level scanning driven by pointers and lengths, so received data needs no terminating null.
 * The finders report a position or size and consume nothing, which lets a parser try again once
 * more bytes have arrived. SplitHeaders turns a block into trimmed name and value pairs that
 * FindHeader searches without regard to case, and ReadNumber converts digits under limits the
 * caller sets.
 */
#include "RtspMessageText.h"

#include <cctype>
#include <cstring>

namespace xop {
namespace rtsptext {

size_t FindCrlf(const char *data, size_t size, size_t from)
{
    // Adding to i instead of subtracting from size keeps the bound right for an empty buffer,
    // where size - 1 would wrap.
    for (size_t i = from; i + 1 < size; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n')
            return i;
    }
    return std::string::npos;
}

size_t FindBlankLine(const char *data, size_t size)
{
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
            return i;
    }
    return std::string::npos;
}

size_t InterleavedFrameSize(const char *data, size_t size)
{
    if (size < 4)
        return 0;
    // The length is big-endian and excludes the head: bytes 0x01 0x02 give 4 + 258 = 262. The
    // uint8_t casts stop bytes above 0x7F from sign-extending.
    return 4 + ((size_t(uint8_t(data[2])) << 8) | uint8_t(data[3]));
}

static std::string Trim(const char *b, const char *e)
{
    while (b < e && isspace(static_cast<unsigned char>(*b)))
        ++b;
    while (e > b && isspace(static_cast<unsigned char>(e[-1])))
        --e;
    return std::string(b, e);
}

std::vector<Header> SplitHeaders(const char *begin, const char *end)
{
    std::vector<Header> headers;
    const char *line = begin;
    while (line < end) {
        const char *eol = line;
        while (eol < end && *eol != '\n')
            ++eol;
        const char *colon = line;
        while (colon < eol && *colon != ':')
            ++colon;
        if (colon < eol)
            headers.push_back({Trim(line, colon), Trim(colon + 1, eol)});
        line = eol < end ? eol + 1 : end;
    }
    return headers;
}

bool EqualsNoCase(const std::string &a, const char *b)
{
    size_t n = strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

const Header *FindHeader(const std::vector<Header> &headers, const char *name)
{
    // With repeated headers the first one wins. The pointer refers into the vector and is valid
    // only as long as that is unchanged.
    for (const auto &h : headers) {
        if (EqualsNoCase(h.name, name))
            return &h;
    }
    return nullptr;
}

bool ReadNumber(const std::string &text, size_t pos, unsigned maxDigits, uint64_t maxValue,
                uint64_t &value, size_t *end)
{
    value = 0;
    unsigned digits = 0;
    while (pos < text.size() && isdigit(static_cast<unsigned char>(text[pos]))) {
        // Digits are counted before multiplying, so a small maxDigits rules out 64-bit overflow;
        // leading zeros count too.
        if (++digits > maxDigits)
            return false;
        value = value * 10 + uint64_t(text[pos] - '0');
        ++pos;
    }
    if (end)
        *end = pos;
    return value <= maxValue;
}

} // namespace rtsptext
} // namespace xop
