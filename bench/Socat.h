#pragma once

#include <sys/types.h>

#include <cstdint>

namespace bench {

// socat relaying one connection from 127.0.0.1:port to the host bot.
class Socat {
public:
    Socat(uint16_t listenPort, uint16_t botPort);
    ~Socat();
    Socat(const Socat&) = delete;
    Socat& operator=(const Socat&) = delete;

private:
    pid_t pid = -1;
};

}  // namespace bench
