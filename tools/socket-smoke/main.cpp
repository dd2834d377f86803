// A short loopback run of the socket layer that says what it does: a server
// listens, a client connects without blocking, both exchange a line, the
// client closes and the server sees the close.
#include <cstdio>
#include <memory>
#include <string>

#include "net/CTCPClient.h"
#include "net/CTCPServer.h"
#include "platform/Sockets.h"
#include "util/Clock.h"

namespace {

// One turn of the owner's poll loop over the given sockets.
void Poll(std::initializer_list<CTCPSocket*> sockets, SocketSet* read, SocketSet* write) {
    read->Clear();
    write->Clear();
    for (CTCPSocket* socket : sockets) {
        socket->SetFD(read, write, nullptr);
    }
    // The waits run one after the other, each up to 20 ms, so an idle turn can take about 40 ms.
    platform::WaitReadable(*read, 20000);
    platform::WaitWritable(*write, 20000);
}

// Returns the exit code, so main can report and leave in one statement.
int Fail(const char* what) {
    std::printf("FAILED: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    if (!platform::StartSocketLibrary()) {
        return Fail("socket library");
    }
    CTCPServer server;
    // Port 0 lets the system pick a free port, so the run can't collide with a fixed one.
    if (!server.Listen("127.0.0.1", 0)) {
        return Fail(("listen: " + server.GetErrorName()).c_str());
    }
    // The chosen port is known only after Listen, and is stored in network byte order.
    const uint16_t port = platform::NetworkToHost16(server.GetSocketAddress()->port);
    std::printf("server listening on %s:%u\n", server.GetAddressString().c_str(), port);

    CTCPClient client;
    client.Connect("", "127.0.0.1", port);
    std::printf("client connecting (non-blocking): %s\n", client.IsConnecting() ? "yes" : "no");

    SocketSet read;
    SocketSet write;
    std::unique_ptr<CTCPSocket> accepted;
    // Taken once: the three loops below share a single budget of 5000 ms.
    const uint32_t start = GetTicks();
    // The two ends may finish in either order, so the loop runs until the server has a socket and
    // the client is connected.
    while ((!accepted || !client.IsConnected()) && GetTicks() - start < 5000) {
        Poll({&server}, &read, &write);
        // Once a socket is held, Accept is not called again, so reset can't replace it.
        if (!accepted) {
            accepted.reset(server.Accept(&read));
        }
        // The client isn't in the polled sets here; its progress is checked once each turn
        // instead.
        if (client.CheckConnect()) {
            std::printf("client connected after %u ms\n", GetTicks() - start);
        }
    }
    if (!accepted || !client.IsConnected()) {
        return Fail("connect");
    }
    std::printf("server accepted a connection from %s\n", accepted->GetAddressString().c_str());

    client.QueueBytes(std::string("hello from the client"));
    accepted->QueueBytes(std::string("hello from the server"));
    // Both greetings are 21 bytes long. TCP may deliver them in pieces, so the loop waits for the
    // full length on both sides rather than for a first read.
    while ((accepted->GetReceiveBuffer()->size() < 21 || client.GetReceiveBuffer()->size() < 21) &&
           GetTicks() - start < 5000) {
        Poll({accepted.get(), &client}, &read, &write);
        // Sends and receives use the sets filled by the Poll just above, so each turn must poll
        // first.
        client.DoSend(&write);
        accepted->DoSend(&write);
        client.DoReceive(&read);
        accepted->DoReceive(&read);
    }
    std::printf("server received: \"%s\"\n", accepted->GetReceiveBuffer()->c_str());
    std::printf("client received: \"%s\"\n", client.GetReceiveBuffer()->c_str());

    client.Disconnect();
    // The server side learns of the close by receiving, so it keeps polling and reading until it
    // is no longer connected.
    while (accepted->IsConnected() && GetTicks() - start < 5000) {
        Poll({accepted.get()}, &read, &write);
        accepted->DoReceive(&read);
    }
    std::printf("client closed; server sees connected=%s error=%s\n",
                accepted->IsConnected() ? "yes" : "no", accepted->GetErrorName().c_str());
    // A timeout in the last two loops doesn't return early; it shows up here as a missing close or
    // a text that differs. The close must also have left no error on the server's socket.
    const bool ok = !accepted->IsConnected() && !accepted->HasError() &&
                    *accepted->GetReceiveBuffer() == "hello from the client" &&
                    *client.GetReceiveBuffer() == "hello from the server";
    std::printf(ok ? "socket layer smoke run: OK\n" : "socket layer smoke run: FAILED\n");
    return ok ? 0 : 1;
}
