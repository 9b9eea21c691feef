/*
 * Reads the text after a URL's scheme against one chosen form, moving a single pointer over host,
 * optional port and suffix. NoMatch lets a caller go on to the next form. parts is written only on
 * a match, so a failed try leaves its contents as they were.
 */
#include "RtspUrl.h"

#include <cctype>

namespace xop {

RtspUrlScan ScanRtspUrlForm(int form, const char *text, size_t fieldLimit, bool requireSuffix,
                            RtspUrlParts &parts)
{
    if (form < 0 || form > 3 || !text)
        return RtspUrlScan::NoMatch;
    const bool bracketed = form < 2;
    const bool withPort = form == 0 || form == 2;

    // The form's structure is judged first, the field lengths only once it fits,
    // so that a field of one form never refuses a URL another form reads well.
    const char *p = text;
    std::string host;
    if (bracketed) {
        if (*p != '[')
            return RtspUrlScan::NoMatch;
        const char *q = ++p;
        while (*q && *q != ']')
            ++q;
        if (*q != ']' || q == p)
            return RtspUrlScan::NoMatch;
        host.assign(p, q);
        p = q + 1;
    } else {
        // Without a port the host runs up to the slash, so form 3 would read "cam:554/live" as
        // host "cam:554"; form 2 has to be tried first.
        const char stop = withPort ? ':' : '/';
        const char *q = p;
        while (*q && *q != stop)
            ++q;
        if (q == p)
            return RtspUrlScan::NoMatch;
        host.assign(p, q);
        p = q;
    }

    unsigned long port = 0;
    if (withPort) {
        if (*p != ':')
            return RtspUrlScan::NoMatch;
        ++p;
        int digits = 0;
        while (isdigit(static_cast<unsigned char>(*p))) {
            // Five digits reach 99999 at most, so port cannot overflow; 65536 passes here and is
            // caught by the range check below.
            if (++digits > 5)
                return RtspUrlScan::BadPort;
            port = port * 10 + unsigned(*p - '0');
            ++p;
        }
        if (digits == 0)
            return RtspUrlScan::NoMatch;
        if (port > 0xFFFF)
            return RtspUrlScan::BadPort;
    }

    std::string suffix;
    bool hasSuffix = false;
    if (*p == '/') {
        ++p;
        while (*p && isspace(static_cast<unsigned char>(*p)))
            ++p;
        const char *q = p;
        while (*q && !isspace(static_cast<unsigned char>(*q)))
            ++q;
        // A lone slash counts as no suffix. Later slashes stay part of it, so "/live/1 x" gives
        // "live/1".
        hasSuffix = q != p;
        suffix.assign(p, q);
    }
    if (requireSuffix && !hasSuffix)
        return RtspUrlScan::NoMatch;
    if (host.size() > fieldLimit || suffix.size() > fieldLimit)
        return RtspUrlScan::TooLong;

    parts.host = host;
    parts.has_port = withPort;
    parts.port = uint16_t(port);
    parts.has_suffix = hasSuffix;
    parts.suffix = suffix;
    return RtspUrlScan::Match;
}

} // namespace xop
