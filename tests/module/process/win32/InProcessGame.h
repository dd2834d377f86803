// The game's side inside this program, in which the hook library and the
// module DLL are loaded as in the game: its connects go through the import
// table that the hook library redirected.
#pragma once

#include <string>

#include "../GameEnd.h"
#include "support/LocalPath.h"
#include "support/LoopbackPeer.h"

class InProcessGame : public GameEnd {
public:
    std::string Connect(const std::string& address, uint16_t port) override;
    bool Send(const std::string& bytes) override { return peer.SendAll(bytes); }
    std::string ReceiveFrame() override;
    void Close() override { peer.Close(); }
    std::string RefusedName() const override;
    // The module runs in this process: its handle count.
    std::size_t OpenHandles() const override;

private:
    LoopbackPeer peer;
};

// Loads the hook library, then the module (its attach runs), from the build
// tree; false when either cannot be loaded.
bool LoadHookLibraryAndModule(const std::string& hookLibrary, const std::string& module);

// Waits until something listens on 127.0.0.1:port, as the system's table of
// TCP connections shows it, and then for the moment after which the module
// has published its host.
bool WaitForProxy(uint16_t port);
