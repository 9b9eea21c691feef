/*
 * Formats one message as a line of UTF-8 bytes straight into the caller's buffer. Each put
 * function writes at out and returns the new end, which the next one continues from. None of them
 * checks the space left, so the caller must provide enough for the whole line. putLine chains them
 * and then searches the converted text for unwanted messages, returning null for those.
 */
#include "LogLineFormat.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace LogLineFormat {

namespace {

// The length test matters for a null text: memcpy must not get a null pointer even for zero bytes.
inline char *put(char *out, const char *text, int length)
{
    if (length > 0)
        std::memcpy(out, text, size_t(length));
    return out + length;
}

// Fills from the right and pads with zeros: 7 in width 3 gives "007". Digits beyond the width are
// cut off, and the value must not be negative.
inline char *putDigits(char *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// "yyyy-MM-dd hh:mm:ss-" of a local time.
char *putSecond(char *out, const QDateTime &time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    out = putDigits(out, date.year(), 4);
    *out++ = '-';
    out = putDigits(out, date.month(), 2);
    *out++ = '-';
    out = putDigits(out, date.day(), 2);
    *out++ = ' ';
    out = putDigits(out, clock.hour(), 2);
    *out++ = ':';
    out = putDigits(out, clock.minute(), 2);
    *out++ = ':';
    out = putDigits(out, clock.second(), 2);
    *out++ = '-';
    return out;
}

// Ten characters of date, a space, eight of time and the closing hyphen; no terminating zero is
// stored.
constexpr int kSecondLength = 20;

// A text of a log line seldom holds the needle's first letter at all: memchr
// skips through it faster than memmem sets up its tables.
inline bool contains(const char *text, int length, const char *needle, int needleLength)
{
    const char *at = text;
    // For a text shorter than the needle this lies before text, so the loop does not run.
    // Otherwise it keeps memcmp within the text: length 10 and needle length 6 allow starts 0 to
    // 4.
    const char *const last = text + length - needleLength; // last place it may start
    while (at <= last) {
        at = static_cast<const char *>(std::memchr(at, needle[0], size_t(last - at + 1)));
        if (!at)
            return false;
        if (std::memcmp(at, needle, size_t(needleLength)) == 0)
            return true;
        ++at;
    }
    return false;
}

} // namespace

// Measures both names once so that putLine can copy them without scanning. A missing name gets
// length 0 and leaves its brackets empty.
Site::Site(const QMessageLogContext &context)
    : file(context.file)
    , function(context.function)
    , fileLength(context.file ? int(std::strlen(context.file)) : 0)
    , functionLength(context.function ? int(std::strlen(context.function)) : 0)
{
}

char *putTag(char *out, QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return put(out, "[Debug]", 7);
    case QtWarningMsg: return put(out, "[Warning]", 9);
    case QtCriticalMsg: return put(out, "[Critical]", 10);
    case QtFatalMsg: return put(out, "[Fatal]", 7);
    // Other types, such as QtInfoMsg, get no tag, and their line starts with the stamp's bracket.
    default: return out;
    }
}

char *putCurrentStamp(char *out)
{
    // The time-zone lookup of a local time dominates a message's cost;
    // within one second only the milliseconds change.
    thread_local qint64 cachedSecond = INT64_MIN;
    // Each thread has its own prefix, so no lock is needed. The starting second is one no real
    // time yields, so the first call fills it.
    thread_local char cachedPrefix[kSecondLength];
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Rounds down for times before 1970 too: -1 ms gives second -1 and leaves 999 ms. Plain
    // division would give second 0 and a negative remainder, which putDigits cannot write.
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != cachedSecond) {
        putSecond(cachedPrefix, QDateTime::fromMSecsSinceEpoch(second * 1000));
        cachedSecond = second;
    }
    out = put(out, cachedPrefix, kSecondLength);
    return putDigits(out, int(ms - second * 1000), 3);
}

char *putStamp(char *out, const QDateTime &time)
{
    out = putSecond(out, time);
    return putDigits(out, time.time().msec(), 3);
}

// Needs up to three bytes of room per UTF-16 unit; a surrogate pair takes four bytes for its two
// units.
char *putUtf8(char *out, const QChar *text, int length)
{
    const ushort *in = reinterpret_cast<const ushort *>(text);
    const ushort *const end = in + length;
    while (in < end) {
#ifdef __SSE2__
        // Eight ASCII units at a time: the usual log text.
        while (end - in >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            // A unit is ASCII when none of the bits in 0xff80 is set. Each matching unit sets two
            // mask bits, so 0xffff means all eight match. Otherwise the code below converts one
            // unit and the block is tried again from the next.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xff80))),
                                                  _mm_setzero_si128()))
                != 0xffff)
                break;
            // Packing narrows the units to bytes, and only the low eight bytes are stored, so
            // nothing past the block is written.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
            in += 8;
            out += 8;
        }
        // The block loop may have used up the text; reading another unit would run past its end.
        if (in == end)
            break;
#endif
        const uint u = *in++;
        if (u < 0x80) {
            *out++ = char(u);
        } else if (u < 0x800) {
            *out++ = char(0xc0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (u >= 0xd800 && u < 0xe000) {
            // Only a high surrogate followed by a low one forms a character. A lone one becomes
            // '?', and the unit after it is left for the next round.
            if (u < 0xdc00 && in < end && *in >= 0xdc00 && *in < 0xe000) {
                // For example, d83d and de00 give 0x10000 + 0xf400 + 0x200 = 0x1f600, written as
                // f0 9f 98 80.
                const uint c = 0x10000 + ((u - 0xd800) << 10) + (*in++ - 0xdc00);
                *out++ = char(0xf0 | (c >> 18));
                *out++ = char(0x80 | ((c >> 12) & 0x3f));
                *out++ = char(0x80 | ((c >> 6) & 0x3f));
                *out++ = char(0x80 | (c & 0x3f));
            } else {
                *out++ = '?';
            }
        } else {
            *out++ = char(0xe0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3f));
            *out++ = char(0x80 | (u & 0x3f));
        }
    }
    return out;
}

// "libpng" hides a message only when it is a warning; the QPainter text hides it at any level.
bool isFiltered(QtMsgType type, const char *text, int length)
{
    return (type == QtWarningMsg && contains(text, length, "libpng", 6))
           || contains(text, length, "QPainter::setRenderHint", 23);
}

char *putLine(char *out, QtMsgType type, const Site &s, int line, const QString &msg,
              const QDateTime *time)
{
    out = putTag(out, type);
    *out++ = '[';
    out = time ? putStamp(out, *time) : putCurrentStamp(out);
    *out++ = ']';
    *out++ = '[';
    out = put(out, s.file, s.fileLength);
    *out++ = ']';
    *out++ = '[';
    if (line < 0)
        *out++ = '-';
    // Negating as unsigned also works for the smallest int, whose positive value does not fit an
    // int.
    uint number = line < 0 ? 0u - uint(line) : uint(line);
    char digits[12];
    char *d = digits + sizeof(digits);
    // Digits are made from the last to the first, at the end of the array; do-while so that 0
    // still prints one digit. Ten digits are the most a 32-bit value needs.
    do {
        *--d = char('0' + number % 10);
        number /= 10;
    } while (number > 0);
    out = put(out, d, int(digits + sizeof(digits) - d));
    *out++ = ']';
    *out++ = '[';
    out = put(out, s.function, s.functionLength);
    *out++ = ']';
    char *const text = out;
    out = putUtf8(out, msg.constData(), msg.size());
    // Only the message bytes are searched, so a file or function name cannot hide a line. The
    // buffer has been written by then: on null the caller must treat those bytes as unused and not
    // take the result as an end.
    if (isFiltered(type, text, int(out - text)))
        return nullptr;
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

} // namespace LogLineFormat
