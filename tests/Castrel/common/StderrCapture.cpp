#include "StderrCapture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace castreltest {

StderrCapture::StderrCapture()
{
    char path[] = "/tmp/castrel-stderr-XXXXXX";
    file_ = mkstemp(path);
    if (file_ < 0)
        return;
    unlink(path);
    fflush(stderr);
    saved_ = dup(2);
    dup2(file_, 2);
}

StderrCapture::~StderrCapture()
{
    if (saved_ >= 0) {
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    if (file_ >= 0)
        close(file_);
}

std::string StderrCapture::text() const
{
    fflush(stderr);
    std::string out;
    if (file_ < 0)
        return out;
    char buffer[4096];
    off_t offset = 0;
    ssize_t n;
    while ((n = pread(file_, buffer, sizeof(buffer), offset)) > 0) {
        out.append(buffer, size_t(n));
        offset += n;
    }
    return out;
}

}  // namespace castreltest
