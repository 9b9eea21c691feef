#pragma once

#include <string>

namespace castreltest {

// Sends the process's standard error stream into a temporary file while it
// lives; text() gives what was written so far.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const;

private:
    int saved_ = -1;
    int file_ = -1;
};

}  // namespace castreltest
