#pragma once

#include <string>

namespace castreltest {

// Sends the process's standard error stream (or, given 1, its standard
// output) into a temporary file while it lives; text() gives what was written
// so far.
class StderrCapture
{
public:
    explicit StderrCapture(int fd = 2);
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const;

private:
    int fd_ = 2;
    int saved_ = -1;
    int file_ = -1;
};

}  // namespace castreltest
