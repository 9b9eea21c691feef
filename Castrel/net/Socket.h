#pragma once

// POSIX socket basics under the names the network classes use.
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

namespace xop {

using SOCKET = int;
constexpr SOCKET kInvalidSocket = -1;

}  // namespace xop
