#include "RtspUrl.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace xop {

RtspUrlScan ScanRtspUrlForm(int form, const char *text, size_t fieldLimit, bool requireSuffix,
                            RtspUrlParts &parts)
{
    if (form < 0 || form > 3 || !text || fieldLimit == 0 || fieldLimit > 4096)
        return RtspUrlScan::NoMatch;

    // Each field is scanned one character wider than its limit, so that an
    // overlong field shows instead of being cut silently.
    const unsigned width = unsigned(fieldLimit + 1);
    const bool bracketed = form < 2;
    const bool withPort = form == 0 || form == 2;
    char fmt[96];
    if (bracketed && withPort)
        snprintf(fmt, sizeof(fmt), "[%%%u[^]]]:%%6u%%n/%%%us", width, width);
    else if (bracketed)
        snprintf(fmt, sizeof(fmt), "[%%%u[^]]]/%%%us", width, width);
    else if (withPort)
        snprintf(fmt, sizeof(fmt), "%%%u[^:]:%%6u%%n/%%%us", width, width);
    else
        snprintf(fmt, sizeof(fmt), "%%%u[^/]/%%%us", width, width);

    std::vector<char> host(width + 1, '\0');
    std::vector<char> suffix(width + 1, '\0');
    unsigned port = 0;
    int portEnd = -1;
    int n = withPort ? sscanf(text, fmt, host.data(), &port, &portEnd, suffix.data())
                     : sscanf(text, fmt, host.data(), suffix.data());
    if (n < 1)
        return RtspUrlScan::NoMatch;
    if (strlen(host.data()) > fieldLimit)
        return RtspUrlScan::TooLong;

    int needed = (withPort ? 2 : 1) + (requireSuffix ? 1 : 0);
    if (n < needed)
        return RtspUrlScan::NoMatch;

    if (withPort) {
        if (port > 0xFFFF || (portEnd >= 0 && isdigit(static_cast<unsigned char>(text[portEnd]))))
            return RtspUrlScan::TooLong;
    }
    int suffixIndex = withPort ? 3 : 2;
    if (n >= suffixIndex && strlen(suffix.data()) > fieldLimit)
        return RtspUrlScan::TooLong;

    parts.host = host.data();
    parts.has_port = withPort;
    parts.port = withPort ? uint16_t(port) : 0;
    parts.has_suffix = n >= suffixIndex;
    parts.suffix = parts.has_suffix ? suffix.data() : std::string();
    return RtspUrlScan::Match;
}

} // namespace xop
