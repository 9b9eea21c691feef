/*
 * Swaps a standard descriptor for a temporary file and back again on destruction. The stdio stream
 * is flushed before each swap, so buffered text lands where it was meant to go.
 */
#include "StderrCapture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace castreltest {

namespace {
void flushStream(int fd)
{
    fflush(fd == 1 ? stdout : stderr);
}
}  // namespace

StderrCapture::StderrCapture(int fd) : fd_(fd)
{
    char path[] = "/tmp/castrel-stderr-XXXXXX";
    file_ = mkstemp(path);
    if (file_ < 0)
        return;
    // The unlinked file lives on through its descriptor and vanishes with it, even after a crash.
    unlink(path);
    flushStream(fd_);
    saved_ = dup(fd_);
    dup2(file_, fd_);
}

StderrCapture::~StderrCapture()
{
    if (saved_ >= 0) {
        flushStream(fd_);
        dup2(saved_, fd_);
        close(saved_);
    }
    if (file_ >= 0)
        close(file_);
}

std::string StderrCapture::text() const
{
    flushStream(fd_);
    std::string out;
    if (file_ < 0)
        return out;
    char buffer[4096];
    off_t offset = 0;
    ssize_t n;
    // pread leaves the file offset alone; the redirected descriptor shares it, so later output
    // still goes to the end.
    while ((n = pread(file_, buffer, sizeof(buffer), offset)) > 0) {
        out.append(buffer, size_t(n));
        offset += n;
    }
    return out;
}

}  // namespace castreltest
