// Apart from Sockets.cpp: the kernel's tcp_info, which has the acknowledged
// byte count, clashes with the C library's TCP header.
#include "Handshake.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform {

bool HandshakeCompleted(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    // The acknowledged SYN counts as one byte.
    return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_bytes_acked > 0;
}

}  // namespace platform
