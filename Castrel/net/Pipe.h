#pragma once

#include "Socket.h"

namespace xop {

// The wake-up pair of a task scheduler: a non-blocking pipe. Unlike a loopback
// TCP pair, no other process can connect to it first.
class Pipe
{
public:
    Pipe();
    virtual ~Pipe();

    bool Create();
    int Write(void* buf, int len);
    int Read(void* buf, int len);
    void Close();

    SOCKET ReadFd() const { return pipe_fd_[0]; }
    SOCKET WriteFd() const { return pipe_fd_[1]; }

private:
    SOCKET pipe_fd_[2];
};

}  // namespace xop
