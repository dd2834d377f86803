#include "support/posix/PrivateNetwork.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

bool PrivateNetwork::Enter(std::string* why) {
    if (geteuid() != 0) {
        *why = "a private network needs root";
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        *why = "unshare(CLONE_NEWNET) failed";
        return false;
    }
    if (!Run("ip link set lo up")) {
        *why = "cannot bring the private loopback up (ip)";
        return false;
    }
    // Unanswered connects resent after 1, 2, 4 s, as most systems' kernels
    // do; a newer Linux resends the first ones every second, which would
    // hide how late a connect notices a line that came back.
    std::ofstream("/proc/sys/net/ipv4/tcp_syn_linear_timeouts") << "0\n";
    // The input hook sees every packet on loopback once, whichever way.
    if (!Run("nft add table inet line") ||
        !Run("nft add chain inet line in '{ type filter hook input priority 0; }'")) {
        *why = "nft cannot add the dropping chain";
        return false;
    }
    return true;
}

bool PrivateNetwork::Silence(const std::string& address, int port) {
    const std::string match = port == 0 ? "" : " tcp dport " + std::to_string(port);
    const std::string back = port == 0 ? "" : " tcp sport " + std::to_string(port);
    return Run("nft add rule inet line in ip daddr " + address + match + " drop") &&
           Run("nft add rule inet line in ip saddr " + address + back + " drop");
}

bool PrivateNetwork::SilenceConnects(const std::string& address, int port) {
    return Run("nft add rule inet line in ip daddr " + address + " tcp dport " +
               std::to_string(port) + " 'tcp flags & (syn | ack) == syn' drop");
}

bool PrivateNetwork::Restore() {
    return Run("nft flush chain inet line in");
}
