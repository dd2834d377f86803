// A stand-in for the game: run under the preloaded hook library and module,
// it connects and talks with the plain C library calls, one command a line
// on standard input, one answer a line on standard output:
//   connect ADDRESS PORT  ->  ok | error ERRNO-NAME
//   send HEX              ->  ok | error
//   frame                 ->  frame HEX | closed
//   close                 ->  ok
// It ends at the end of its input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "../Hex.h"

namespace {

constexpr int kReceiveTimeoutMs = 10000;

int gameSocket = -1;

void CloseGameSocket() {
    if (gameSocket >= 0) {
        close(gameSocket);
        gameSocket = -1;
    }
}

std::string Connect(const std::string& address, int port) {
    CloseGameSocket();
    gameSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &record.sin_addr);
    if (connect(gameSocket, reinterpret_cast<sockaddr*>(&record), sizeof record) != 0) {
        const int error = errno;
        CloseGameSocket();
        return std::string("error ") + strerrorname_np(error);
    }
    return "ok";
}

std::string Send(const std::string& bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t sent =
            send(gameSocket, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (sent <= 0) {
            return "error";
        }
        offset += static_cast<std::size_t>(sent);
    }
    return "ok";
}

bool ReceiveExactly(std::size_t count, std::string* bytes) {
    while (bytes->size() < count) {
        pollfd readable{gameSocket, POLLIN, 0};
        if (poll(&readable, 1, kReceiveTimeoutMs) <= 0) {
            return false;
        }
        char buffer[4096];
        const std::size_t want = std::min(sizeof buffer, count - bytes->size());
        const ssize_t received = recv(gameSocket, buffer, want, 0);
        if (received <= 0) {
            return false;
        }
        bytes->append(buffer, static_cast<std::size_t>(received));
    }
    return true;
}

std::string Frame() {
    std::string frame;
    if (gameSocket < 0 || !ReceiveExactly(4, &frame)) {
        return "closed";
    }
    const std::size_t size = static_cast<uint8_t>(frame[2]) | static_cast<uint8_t>(frame[3]) << 8;
    if (size < 4 || !ReceiveExactly(size, &frame)) {
        return "closed";
    }
    return "frame " + ToHex(frame);
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::string answer = "error unknown command";
        if (command == "connect") {
            std::string address;
            int port = 0;
            words >> address >> port;
            answer = Connect(address, port);
        } else if (command == "send") {
            std::string hex;
            words >> hex;
            answer = Send(FromHex(hex));
        } else if (command == "frame") {
            answer = Frame();
        } else if (command == "close") {
            CloseGameSocket();
            answer = "ok";
        }
        std::cout << answer << std::endl;
    }
    CloseGameSocket();
    return 0;
}
