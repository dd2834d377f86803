/*
 * Announces a game socket's loopback address and intended bot to the proxy host, then connects it
 * to the proxy.
 */
#include "support/RedirectedConnect.h"

#include "net/CTCPServer.h"

bool ConnectRedirected(CProxyHost& host, LoopbackPeer& game, const std::string& botAddress,
                       uint16_t botPort) {
    if (!game.BindLoopback()) {
        return false;
    }
    platform::SocketAddress bot{};
    bot.family = platform::kAddressFamilyInet;
    bot.address = platform::ParseIPv4(botAddress);
    bot.port = platform::HostToNetwork16(botPort);
    // The socket has to be bound by now so that its address is known, and announced before the
    // connection can arrive.
    host.ExpectRedirect(game.LocalAddress(), bot);
    const uint16_t proxyPort =
        platform::NetworkToHost16(host.GetListenServer()->GetSocketAddress()->port);
    return game.ConnectTo("127.0.0.1", proxyPort);
}
