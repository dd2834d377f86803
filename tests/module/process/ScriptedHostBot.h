// A host bot on loopback that plays a scripted game through the proxy, and
// the checks that tell a redirected connection from a direct one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GameEnd.h"
#include "Hex.h"
#include "support/LoopbackPeer.h"

// One frame of either protocol from peer, or empty on close or time-out.
std::string ReceiveFrame(LoopbackPeer& peer, uint32_t timeoutMs = 5000);

// The proxy listens on this fixed port in every game process.
constexpr uint16_t kProxyPort = 6119;

// Connects the game to address:port, where a listener waits, and checks that
// the game reached it directly: the bytes the game sends arrive unchanged
// (the proxy would end its relay on them, as they are no W3GS frame).
void ExpectDirect(GameEnd& game, const std::string& address, uint16_t port);

// Connects the game to address:port, where a listener waits, and sends the
// join: it must reach the listener as sent. Direct or through the proxy alike;
// the proxy's log tells which.
void ExpectRelayed(GameEnd& game, const std::string& address, uint16_t port);

// Plays a protected game through the proxy: the game connects to the host
// bot at 127.0.0.2:40000, joins, the protection is armed, the link breaks,
// the proxy resumes on the resume port and replays what the host bot had
// not received, and the game goes on. Once the game has left, its process
// holds no more open handles than before it connected.
void PlayProtectedGameAcrossALinkBreak(GameEnd& game);

// The host bot of the protected game.
constexpr const char* kHostBotAddress = "127.0.0.2";
constexpr uint16_t kHostBotPort = 40000;
constexpr uint16_t kResumePort = 40001;
