/*
 * Wraps a non-blocking pipe whose two ends are opened and closed together. Closed ends hold
 * kInvalidSocket, which makes Write and Read return -1 and a repeated Close harmless.
 */
#include "Pipe.h"

namespace xop {

Pipe::Pipe() : pipe_fd_{kInvalidSocket, kInvalidSocket} {}

Pipe::~Pipe()
{
    Close();
}

bool Pipe::Create()
{
    // Drops an earlier pair first, so calling Create again does not leak descriptors.
    Close();
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    pipe_fd_[0] = fds[0];
    pipe_fd_[1] = fds[1];
    return true;
}

int Pipe::Write(void* buf, int len)
{
    if (pipe_fd_[1] == kInvalidSocket)
        return -1;
    ssize_t n;
    do {
        n = ::write(pipe_fd_[1], buf, static_cast<size_t>(len));
    } while (n < 0 && errno == EINTR);
    // A full pipe already guarantees a wake-up; the byte is not needed.
    return static_cast<int>(n);
}

int Pipe::Read(void* buf, int len)
{
    if (pipe_fd_[0] == kInvalidSocket)
        return -1;
    ssize_t n;
    // Only an interrupted call is repeated. An empty pipe gives -1 at once, which ends a draining
    // loop.
    do {
        n = ::read(pipe_fd_[0], buf, static_cast<size_t>(len));
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

void Pipe::Close()
{
    for (SOCKET& fd : pipe_fd_) {
        if (fd != kInvalidSocket) {
            ::close(fd);
            fd = kInvalidSocket;
        }
    }
}

}  // namespace xop
