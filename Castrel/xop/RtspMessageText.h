#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xop {

// Small helpers shared by the RTSP request and response parsers. They work on
// a bounded text and never look past its end.
namespace rtsptext {

struct Header {
    std::string name;
    std::string value;   // without leading and trailing white space
};

// Position of the first "\r\n" at or after from, or npos.
size_t FindCrlf(const char *data, size_t size, size_t from = 0);
// Position of the first "\r\n\r\n", or npos.
size_t FindBlankLine(const char *data, size_t size);
// Size of the interleaved binary frame ('$', channel, 16-bit length, data)
// that starts at data, or 0 while its four-byte head has not all arrived.
size_t InterleavedFrameSize(const char *data, size_t size);
// Header lines "Name: value" of a block; lines without a colon are skipped.
std::vector<Header> SplitHeaders(const char *begin, const char *end);
bool EqualsNoCase(const std::string &a, const char *b);
const Header *FindHeader(const std::vector<Header> &headers, const char *name);
// Leading decimal digits of text as a number. Returns false when there are
// more than maxDigits digits or the value is above maxValue; no digit gives 0.
bool ReadNumber(const std::string &text, size_t pos, unsigned maxDigits, uint64_t maxValue,
                uint64_t &value, size_t *end = nullptr);

} // namespace rtsptext
} // namespace xop
