// A UDP peer a test runs as another user (setpriv): "send <ip> <port>
// <file>" sends the file's bytes as one datagram, "bind <ip> <port>" takes
// the port. Either way it prints what it did and keeps its socket until its
// standard input closes, so the other side can look up the socket's owner.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[3])));
    if (fd < 0 || inet_pton(AF_INET, argv[2], &to.sin_addr) != 1)
        return 3;
    if (std::strcmp(argv[1], "bind") == 0) {
        if (bind(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            std::perror("bind");
            return 4;
        }
        std::printf("bound\n");
    } else if (std::strcmp(argv[1], "send") == 0 && argc > 4) {
        FILE *in = std::fopen(argv[4], "rb");
        if (!in)
            return 5;
        static char data[65536];
        const size_t n = std::fread(data, 1, sizeof data, in);
        std::fclose(in);
        if (sendto(fd, data, n, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) != static_cast<ssize_t>(n)) {
            std::perror("sendto");
            return 6;
        }
        std::printf("sent\n");
    } else {
        return 2;
    }
    std::fflush(stdout);
    char buffer[256];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    close(fd);
    return 0;
}
