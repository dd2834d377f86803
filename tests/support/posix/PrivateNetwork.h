// A network of this process's own (and of the programs it starts from now
// on), with its loopback up, in which the host bot's address can be made
// silent: every packet from or to it is dropped on arrival, as a line that
// went dead would drop them. Needs root; nft for the drop.
#pragma once

#include <string>

class PrivateNetwork {
public:
    // False, with the reason, when this process cannot have one.
    bool Enter(std::string* why);
    // Drops every packet from or to address (both directions), or only those
    // of one TCP port on it when port is not 0.
    bool Silence(const std::string& address, int port = 0);
    // Drops only the opening segments to address:port: connects there go
    // unanswered, while the connections already made carry on (and their
    // end is seen).
    bool SilenceConnects(const std::string& address, int port);
    bool Restore();
};
