#pragma once

// The web-portal host link: when a portal page hosts the game ("-msn", "-zylom", "-aol", "-pq="
// with "-wnd=" naming the page), game-state changes become text events for the page, the
// page's numbered commands become "windowmessage" changes of the bus (through the main window
// procedure), a pausable play clock leaves the page's pauses out, and the sound is muted while
// the page or the game wants silence. Without a portal switch nothing here is active.
//
// Main thread only.

#include <cstdint>
#include <memory>

#include "core/base/str.h"

namespace host {
class PortalTransport;
}

namespace QM50 {

// Installation: the mode and a portal handler on the bus.
void PortalHost_InstallMsn();
void PortalHost_InstallZylom();
void PortalHost_InstallAol();

// The link to the page: the peer named by "-wnd=" (a local socket), or a test's transport.
// Connecting again replaces the transport; null disconnects.
bool PortalHost_Connect(const str& peer);
void PortalHost_SetTransport(std::unique_ptr<host::PortalTransport> transport);
// Hands every message the page sent to the main window's queue (called once per frame).
void PortalHost_Poll();

bool PortalHost_IsMsn();
bool PortalHost_IsZylom();
bool PortalHost_IsMuted();
bool PortalHost_IsHostPaused();
// Milliseconds for which the page has held the game paused, a pause still running included;
// 0 outside portal modes. The platform clock subtracts it.
uint32_t PortalHost_GetPausedMilliseconds();
uint64_t PortalHost_GetPausedMilliseconds64();
bool PortalHost_TakeJumpToMenu();
bool PortalHost_TakeRestart();
bool PortalHost_CommercialIntervalElapsed();
void PortalHost_SetLevel(int32_t level, int32_t sublevel);
void PortalHost_SetCommercialInterval(int32_t seconds);

void PortalHost_SetGameMute(bool mute);
void PortalHost_SetGamePaused(bool paused);

// Events to the page.
void PortalHost_SubmitScore(int32_t score);
void PortalHost_EndGame();
void PortalHost_BroadcastScore(int32_t score);
void PortalHost_GameBreak();
void PortalHost_GameReady(const str& mode);
void PortalHost_LoadProgress(int32_t percent);
void PortalHost_SessionReady();
void PortalHost_Restart();
// A command number from the page.
void PortalHost_OnHostMessage(int32_t number);

// Event texts are cut into 8-byte pieces, each posted as one WM_USER message (word parameter:
// bytes 0-3, long parameter: bytes 4-7, little-endian); the last piece holds the zero byte.
bool PortalHost_SendEvent(const str& text, bool pauseAfter);
// The longest event text; a GameReady mode that would not fit is cut.
constexpr int kPortalEventMax = 255;

// Test seams: the millisecond tick count (null: the host's monotonic clock), and a reset of the
// whole link to its start state (modes off, no transport).
using TPortalTicks = uint64_t (*)();
void PortalHost_SetTickSource(TPortalTicks ticks);
void PortalHost_Reset();

}  // namespace QM50
