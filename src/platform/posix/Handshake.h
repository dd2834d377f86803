#pragma once

namespace platform {

// Whether a TCP connection's handshake completed (the peer acknowledged our
// SYN), even if the connection has been reset or closed since.
bool HandshakeCompleted(int fd);

}  // namespace platform
