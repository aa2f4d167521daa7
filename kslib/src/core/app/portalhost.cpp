/*
 * Keeps one shared link state and turns it into events for the page, a play clock and a mute
 * decision. Game calls build an event text and pass it to PortalHost_SendEvent, which cuts it up
 * for the transport and may start a host pause. Commands come back through PortalHost_Poll and
 * reach PortalHost_OnHostMessage, which changes flags that the Take functions hand to the game
 * once. An install function has to run first, because most calls do nothing until the msn or zylom
 * flag is set. Steps that change a silence flag end in ApplyMuteRule.
 */
#include "core/app/portalhost.h"

#include <string>

#include "core/app/application.h"
#include "core/app/gamestate.h"
#include "core/app/msnzylomhandler.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/sound/soundmanager.h"
#include "host/dxut/dxut.h"
#include "host/portal/portaltransport.h"
#include "host/win32/timer.h"
#include "host/win32/window.h"
#include "platform/platformdata.h"

namespace QM50 {

namespace {

uint64_t HostTicks() { return host::timeGetTime64(); }

// A pausable stopwatch of the link, on 64 bits.
struct TPortalClock {
  // While running is true, accumulated leaves out the current run, which is counted from
  // startedAt.
  bool running = false;
  uint64_t accumulated = 0;
  uint64_t startedAt = 0;
};

struct TPortalState {
  bool msn = false;
  bool zylom = false;
  bool sessionReadySent = false;
  bool menuRequest = false;
  bool restartRequest = false;
  bool hostMute = false;
  bool gameMute = false;
  bool muted = false;
  // The master volume to put back; it has meaning only while muted is true.
  float savedVolume = 0.0f;
  bool hostPaused = false;
  bool sessionRunning = false;
  bool gamePaused = false;
  bool scoreSent = false;
  int32_t breakpoint = 0;
  // Valid only while hostPaused is true; pausedTotal holds the pauses already finished.
  uint64_t hostPauseStart = 0;
  uint64_t pausedTotal = 0;
  uint64_t lastBroadcast = 0;
  bool broadcastYet = false;
  int32_t level = 0;
  int32_t sublevel = 0;
  // In seconds of play time; a negative value means the interval never elapses.
  int32_t commercialInterval = -1;
  // Tells a first start from a repeated one, so that only the latter raises restartRequest.
  bool firstSession = true;
  bool clockMade = false;
  TPortalClock clock;
  std::unique_ptr<host::PortalTransport> transport;
};

TPortalState& State() {
  static TPortalState state;
  return state;
}

TPortalTicks gTicks = &HostTicks;

uint64_t Ticks() { return gTicks(); }
// The aol installation sets neither flag, so functions guarded by this return early there.
bool PortalMode() { return State().msn || State().zylom; }

void EnsureClock() { State().clockMade = true; }
uint64_t ClockMs() {
  const TPortalClock& c = State().clock;
  // With 3000 ms accumulated and a run started at tick 10000, tick 10500 gives 3500.
  return c.accumulated + (c.running ? Ticks() - c.startedAt : 0);
}
void ClockStart() {
  TPortalClock& c = State().clock;
  // A second start must not move startedAt, or the time since the first start would be lost.
  if (c.running) return;
  c.startedAt = Ticks();
  c.running = true;
}
void ClockPause() {
  TPortalClock& c = State().clock;
  if (!c.running) return;
  c.accumulated += Ticks() - c.startedAt;
  c.running = false;
}
void ClockReset() {
  State().clock = TPortalClock{};
}
long ClockSeconds() { return static_cast<long>(ClockMs() / 1000); }

void ApplyMuteRule() {
  TPortalState& s = State();
  // Outside zylom mode a session that is not running is silent too; zylom mode ignores the session
  // here.
  const bool silence = s.hostMute || s.gamePaused || s.hostPaused || s.gameMute || (!s.zylom && !s.sessionRunning);
  TSoundManager* sound = TSoundManager::Instance();
  // The volume is saved only on the change to silence. Saving it again while muted would store the
  // 0 set here, and the sound would never come back.
  if (silence && !s.muted) {
    s.muted = true;
    s.savedVolume = sound ? sound->GetVolume(-1) : 1.0f;
    if (sound) sound->SetMasterVolume(0.0f);
  } else if (!silence && s.muted) {
    s.muted = false;
    if (sound) sound->SetMasterVolume(s.savedVolume);
    s.savedVolume = 0.0f;
  }
}

void BeginHostPause() {
  TPortalState& s = State();
  EnsureClock();
  if (s.hostPaused) return;
  s.hostPaused = true;
  s.hostPauseStart = Ticks();
  // When the game has paused itself the clock already stands still, so only the host pause time is
  // recorded.
  if (s.gamePaused) return;
  ClockPause();
  if (TPlatform* platform = TPlatform::Instance()) {
    platform->ShowCursor(false);
    host::SetCursor(host::LoadArrowCursor());
  }
}

void EndHostPause() {
  TPortalState& s = State();
  EnsureClock();
  if (!s.hostPaused) return;
  s.hostPaused = false;
  s.pausedTotal += Ticks() - s.hostPauseStart;
  s.hostPauseStart = 0;
  // The game's own pause outlasts the page's: the clock stays stopped until
  // PortalHost_SetGamePaused(false) starts it.
  if (s.gamePaused) return;
  ClockStart();
  // The arrow of the pause gives way to the game's own cursor image again.
  if (TPlatform* platform = TPlatform::Instance()) {
    platform->RestoreCursorImage();
    platform->ShowCursor(true);
  }
}

void Install() {
  TGameState::Instance();
  TGameState::AddHandler(new TMsnZylomHandler);
}

// Text for an XML payload: markup characters become entities, and the result stops before it
// would pass max bytes (never inside an entity or a character).
std::string EscapeBounded(const str& text, size_t max) {
  // The lead byte gives the character's length, so a multi-byte character is copied or dropped
  // whole. With max 8, "a&&" gives "a&amp;" (6 bytes), as a second entity would make 11.
  std::string out;
  const std::string in(text.c_str(), static_cast<size_t>(text.ByteLength()));
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    size_t length = 1;
    if (c >= 0xF0) length = 4;
    else if (c >= 0xE0) length = 3;
    else if (c >= 0xC0) length = 2;
    std::string piece;
    switch (c) {
      case '&': piece = "&amp;"; break;
      case '<': piece = "&lt;"; break;
      case '>': piece = "&gt;"; break;
      case '"': piece = "&quot;"; break;
      case '\'': piece = "&apos;"; break;
      default: piece = in.substr(i, length); break;
    }
    if (c < 0x20) piece.clear();  // control characters have no place in the event
    if (out.size() + piece.size() > max) break;
    out += piece;
    i += length;
  }
  return out;
}

str Event(const char* name, const std::string& payload) { return str::Format("%s(\"%s\")", name, payload.c_str()); }

}  // namespace

void PortalHost_InstallMsn() {
  State().msn = true;
  EnsureClock();
  Install();
}

void PortalHost_InstallZylom() {
  State().zylom = true;
  Install();
}

void PortalHost_InstallAol() { Install(); }

bool PortalHost_Connect(const str& peer) {
  auto transport = host::ConnectPortal(peer.c_str());
  if (!transport) {
    DebugLog(str::Format("Portal: no host page listens as '%s'; its events are lost", peer));
    State().transport.reset();
    // A failed attempt also drops an earlier connection, so later events are not sent to the old
    // page.
    return false;
  }
  State().transport = std::move(transport);
  return true;
}

void PortalHost_SetTransport(std::unique_ptr<host::PortalTransport> transport) { State().transport = std::move(transport); }

void PortalHost_Poll() {
  host::PortalTransport* transport = State().transport.get();
  if (!transport) return;
  host::PortalMessage message;
  const host::HWND window = host::DXUTGetHWND();
  // Drains everything waiting. With a window, commands take the queue and arrive in order with
  // other window messages; without one, the number goes straight to the bus.
  while (transport->Receive(&message)) {
    // Only commands are taken from the page; everything else it might send is dropped.
    if (message.message != host::WM_USER) continue;
    if (window) {
      host::PostMessage(window, host::WM_USER, message.wParam, message.lParam);
    } else if (TGameState* bus = TGameState::Instance()) {
      bus->SetStateInt("windowmessage", static_cast<int32_t>(message.wParam));
    }
  }
}

bool PortalHost_IsMsn() { return State().msn; }
bool PortalHost_IsZylom() { return State().zylom; }
bool PortalHost_IsMuted() { return State().muted; }
bool PortalHost_IsHostPaused() { return PortalMode() && State().hostPaused; }

uint64_t PortalHost_GetPausedMilliseconds64() {
  if (!PortalMode()) return 0;
  const TPortalState& s = State();
  // A running pause is added on the fly, so the value grows steadily and does not jump when
  // EndHostPause adds the same span to pausedTotal.
  return s.pausedTotal + (s.hostPaused ? Ticks() - s.hostPauseStart : 0);
}

// Keeps the low 32 bits, so the value wraps after about 49.7 days of pauses.
uint32_t PortalHost_GetPausedMilliseconds() { return static_cast<uint32_t>(PortalHost_GetPausedMilliseconds64()); }

bool PortalHost_TakeJumpToMenu() {
  if (!PortalMode()) return false;
  TPortalState& s = State();
  const bool was = s.menuRequest;
  s.menuRequest = false;
  if (was) {
    // The next start command after a return to the menu counts as a first session and raises no
    // restart request.
    s.firstSession = true;
    s.sessionRunning = false;
    ApplyMuteRule();
  }
  return was;
}

bool PortalHost_TakeRestart() {
  if (!PortalMode()) return false;
  TPortalState& s = State();
  const bool was = s.restartRequest;
  s.restartRequest = false;
  if (was) {
    s.sessionRunning = true;
    ApplyMuteRule();
  }
  return was;
}

bool PortalHost_CommercialIntervalElapsed() {
  EnsureClock();
  const int32_t interval = State().commercialInterval;
  // Strictly greater, in whole seconds: with an interval of 60, 60999 ms is still false and 61000
  // ms is true. Paused time does not count.
  return interval >= 0 && static_cast<int64_t>(ClockMs() / 1000) > interval;
}

void PortalHost_SetLevel(int32_t level, int32_t sublevel) {
  State().level = level;
  State().sublevel = sublevel;
}

void PortalHost_SetCommercialInterval(int32_t seconds) { State().commercialInterval = seconds; }

void PortalHost_SetGameMute(bool mute) {
  if (!PortalMode()) return;
  State().gameMute = mute;
  ApplyMuteRule();
}

void PortalHost_SetGamePaused(bool paused) {
  if (!PortalMode()) return;
  TPortalState& s = State();
  if (paused == s.gamePaused) return;
  s.gamePaused = paused;
  // During a host pause the clock is already stopped and no event is sent; EndHostPause later
  // reads gamePaused to decide whether the clock may run.
  if (!s.hostPaused) {
    EnsureClock();
    if (paused)
      ClockPause();
    else
      ClockStart();
    if (s.zylom) PortalHost_SendEvent(Event("GamePause", paused ? "<data>true</data>" : "<data>false</data>"), true);
  }
  ApplyMuteRule();
}

void PortalHost_SubmitScore(int32_t score) {
  if (!PortalMode()) return;
  EnsureClock();
  TPortalState& s = State();
  const long time = ClockSeconds();
  std::string payload;
  if (s.zylom) {
    payload = str::Format("<game><score>%ld</score><time>%ld</time><level>%d</level><sublevel>%d</sublevel></game>",
                          static_cast<long>(score), time, s.level, s.sublevel)
                  .c_str();
    // PortalHost_Restart sends nothing until this is set.
    s.scoreSent = true;
  } else {
    payload = str::Format("<game><score>%ld</score><time>%ld</time></game>", static_cast<long>(score), time).c_str();
  }
  PortalHost_SendEvent(Event("ScoreSubmit", payload), false);
}

void PortalHost_EndGame() {
  if (!PortalMode()) return;
  // Cleared before sending, because PortalHost_SendEvent applies the mute rule and in msn mode
  // should find the session over.
  State().sessionRunning = false;
  PortalHost_SendEvent(Event("GameEnd", "<gamedata></gamedata>"), true);
}

void PortalHost_BroadcastScore(int32_t score) {
  TPortalState& s = State();
  if (!PortalMode() || !s.sessionRunning) return;
  const uint64_t now = Ticks();
  // At most one broadcast per 5 seconds: after one at 10000 ms, 14999 is dropped and 15000 passes.
  // The broadcastYet flag lets the first one through whatever the tick count is.
  if (s.broadcastYet && now - s.lastBroadcast < 5000) return;
  s.broadcastYet = true;
  s.lastBroadcast = now;
  EnsureClock();
  PortalHost_SendEvent(
      Event("ScoreBroadcast", str::Format("<game><score>%ld</score><time>%ld</time></game>", static_cast<long>(score), ClockSeconds()).c_str()),
      false);
}

void PortalHost_GameBreak() {
  if (!PortalMode()) return;
  // Counts from 1 in each session, since command 7 sets it back to 0.
  ++State().breakpoint;
  PortalHost_SendEvent(Event("GameBreak", str::Format("<data><breakpoint>%d</breakpoint></data>", State().breakpoint).c_str()), true);
}

void PortalHost_GameReady(const str& mode) {
  if (!PortalMode()) return;
  // The event's frame and payload tags take 33 bytes; the mode gets the rest of the bound.
  const std::string frame = "GameReady(\"<data><mode></mode></data>\")";
  // The limit applies to the escaped text, so an "&" costs five bytes. The frame has 39
  // characters, which leaves 255 - 39 = 216 bytes.
  const std::string escaped = EscapeBounded(mode, kPortalEventMax - frame.size());
  PortalHost_SendEvent(Event("GameReady", "<data><mode>" + escaped + "</mode></data>"), true);
}

void PortalHost_LoadProgress(int32_t percent) {
  TPortalState& s = State();
  if (!s.msn || s.sessionReadySent) return;
  percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  PortalHost_SendEvent(Event("LoadBroadcast", str::Format("<data><percentcomplete>%d</percentcomplete></data>", percent).c_str()), true);
}

void PortalHost_SessionReady() {
  TPortalState& s = State();
  if (!PortalMode() || s.sessionReadySent) return;
  // Also ends the load progress events. It is set whether or not the post succeeds, so the event
  // is not repeated.
  s.sessionReadySent = true;
  PortalHost_SendEvent(Event("SessionReady", "<data></data>"), true);
}

void PortalHost_Restart() {
  const TPortalState& s = State();
  if (!s.zylom || !PortalHost_CommercialIntervalElapsed() || !s.scoreSent) return;
  PortalHost_SendEvent("Restart", false);
}

bool PortalHost_SendEvent(const str& text, bool pauseAfter) {
  TPortalState& s = State();
  // With this option nothing is posted and no pause begins; the session simply counts as running.
  if (HasPqOption()) {
    s.sessionRunning = true;
    return true;
  }
  // In zylom mode events never start a host pause; only command 4 does.
  if (s.zylom) pauseAfter = false;
  bool posted = s.transport != nullptr;
  const int length = text.ByteLength() + 1;  // with the zero byte
  const char* bytes = text.c_str();
  // "Restart" plus its zero byte fills one message: wParam 0x74736552 ("Rest") and lParam
  // 0x00747261 ("art"). A text of 8 bytes needs a second message for the zero byte.
  for (int at = 0; at < length && s.transport; at += 8) {
    unsigned char piece[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8 && at + i < length; ++i) piece[i] = static_cast<unsigned char>(bytes[at + i]);
    host::PortalMessage message;
    message.message = host::WM_USER;
    message.wParam = piece[0] | piece[1] << 8 | piece[2] << 16 | static_cast<uint32_t>(piece[3]) << 24;
    message.lParam = piece[4] | piece[5] << 8 | piece[6] << 16 | static_cast<uint32_t>(piece[7]) << 24;
    // One failed piece makes the result false, but the remaining pieces are still tried.
    if (!s.transport->Post(message)) posted = false;
  }
  // The pause begins even when posting failed or no transport exists; it lasts until the page
  // sends one of the commands that end it.
  if (pauseAfter) BeginHostPause();
  ApplyMuteRule();
  return posted;
}

void PortalHost_OnHostMessage(int32_t number) {
  if (!PortalMode()) return;
  TPortalState& s = State();
  switch (number) {
    case 1: s.menuRequest = true; break;
    case 2: s.hostMute = true; break;
    case 3: s.hostMute = false; break;
    case 4:
      if (HasPqOption()) host::ReleaseCapture();
      BeginHostPause();
      break;
    case 5:
    case 6:
    case 9:
    case 10: EndHostPause(); break;
    case 7:
      s.sessionRunning = true;
      s.lastBroadcast = 0;
      s.broadcastYet = false;
      // Must come before EndHostPause, which otherwise returns early and leaves the game's cursor
      // image unrestored.
      s.gamePaused = false;
      EndHostPause();
      EnsureClock();
      // EndHostPause may just have started the clock with the old time, so it is zeroed and
      // started afresh for the new session.
      ClockReset();
      ClockStart();
      s.breakpoint = 0;
      if (s.firstSession)
        s.firstSession = false;
      else
        s.restartRequest = true;
      break;
    case 8: s.restartRequest = true; break;
    default: break;
  }
  ApplyMuteRule();
}

// Ticks already stored are not converted, so change the source before any time is taken.
void PortalHost_SetTickSource(TPortalTicks ticks) { gTicks = ticks ? ticks : &HostTicks; }

// Replacing the state destroys the transport; the tick source lies outside it and stays as set.
void PortalHost_Reset() { State() = TPortalState{}; }

}  // namespace QM50
