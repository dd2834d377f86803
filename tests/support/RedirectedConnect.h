// A game socket that connects to the proxy the way the redirection sends it:
// bound to 127.0.0.1 first, its address handed to the host with the host bot
// it is meant for, then connected to the proxy's port.
#pragma once

#include <cstdint>
#include <string>

#include "core/CProxyHost.h"
#include "support/LoopbackPeer.h"

bool ConnectRedirected(CProxyHost& host, LoopbackPeer& game, const std::string& botAddress,
                       uint16_t botPort);
