#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xop {

// The parts of the text after "rtsp://": host (without brackets), port, path suffix.
struct RtspUrlParts {
    std::string host;
    uint16_t port = 0;
    bool has_port = false;
    std::string suffix;
    bool has_suffix = false;
};

enum class RtspUrlScan {
    NoMatch,   // the form does not fit
    Match,     // the form's fields were read
    TooLong,   // the form fits, but a field is longer than its limit
    BadPort,   // the form has a port that is no 16-bit number: the URL is illegal
};

// The four accepted forms, tried in this order:
//   0 "[host]:port/suffix"  1 "[host]/suffix"  2 "host:port/suffix"  3 "host/suffix"
// Forms 0 and 2 need host and port, forms 1 and 3 the host; with requireSuffix
// every form needs the suffix as well. The suffix ends at the first white space.
RtspUrlScan ScanRtspUrlForm(int form, const char *text, size_t fieldLimit, bool requireSuffix,
                            RtspUrlParts &parts);

} // namespace xop
