#pragma once

// Least form of the portal host link: the start-up switches ("-msn", "-zylom", "-aol",
// "-pq=") and the paused time the platform clock subtracts, until the portal link proper
// replaces this file. Each switch makes sure the game-state bus exists; no link is made.

#include <cstdint>

namespace QM50 {

void PortalHost_InstallMsn();
void PortalHost_InstallZylom();
void PortalHost_InstallAol();
// Milliseconds for which a portal host has held the game paused; 0 outside portal modes.
uint32_t PortalHost_GetPausedMilliseconds();

}  // namespace QM50
