#include "core/app/application.h"
#include "core/asset/assetmanager.h"
#include "core/app/gamestate.h"
#include "core/app/portalhost.h"
#include "core/text/ksminivecdraw.h"
#include "core/asset/loader.h"
#include "core/app/platform.h"
#include "core/render/renderer.h"
#include "core/file/settings.h"
#include "core/base/debuglog.h"
#include "core/sound/soundmanager.h"
#include "core/render/texture.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "platform/platformdata.h"
#include "support/waits.h"
#include "support/setup_skip.h"
#include "support/xvfb_display.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

// The X server's screen, read with Xlib (the header undefines Xlib's clashing macros).
#include "support/x_screen.h"

using namespace QM50;

namespace {

struct Seen {
  int32_t type, param, modifiers, x, y;
};

std::vector<Seen> gEvents;
std::function<void(const TInputEvent&)> gOnEvent;
constexpr uint32_t kGameColor = 0xFF336699u;
constexpr uint32_t kTopLeftColor = 0xFFFFFF00u;
constexpr uint32_t kBottomRightColor = 0xFF00FF00u;
bool gCornerMarks = false;

bool RecordEvent(const TInputEvent& e) {
  gEvents.push_back(Seen{e.type, e.param, e.modifiers, e.x, e.y});
  if (gOnEvent) gOnEvent(e);
  return true;
}

void FillGameArea() {
  TRenderer* r = TRenderer::Instance();
  if (!r->BeginDraw()) return;
  int32_t w = 0, h = 0;
  TPlatform::Instance()->GetDisplayMode(&w, &h, nullptr, nullptr, nullptr);
  r->FillRect(TRect(0, 0, w, h), TVec4(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f));
  if (gCornerMarks) {
    r->FillRect(TRect(0, 0, 16, 16), TVec4(1.0f, 1.0f, 0.0f, 1.0f));
    r->FillRect(TRect(w - 16, h - 16, w, h), TVec4(0.0f, 1.0f, 0.0f, 1.0f));
  }
  r->EndDraw(1);
}

void NoUpdate(float) {}

host::DWORD gClock = 0;
host::DWORD FakeClock() { return gClock; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Snapshot {
  bool restoring;
  int32_t rendererLocks;
  bool loaderHeld;
  bool loaderEnabled;
};
std::vector<Snapshot> gAssetCalls;
void RecordAssetCall(bool restoring) {
  gAssetCalls.push_back(Snapshot{restoring, TRenderer::Instance()->GetLock()->GetLockCount(), TLoader::Instance()->IsHeld(),
                                 TLoader::Instance()->IsEnabled()});
}

// A registered asset that records what holds when the device hooks release and restore it.
class TProbeAsset : public TAsset {
 public:
  void Release() override { RecordAssetCall(false); }
  void Restore() override { RecordAssetCall(true); }
};

struct ShapeCase {
  int displayW, displayH;
  bool letterbox;
};
class PlatformHost;
int PlayDisplayShape(PlatformHost& t, ShapeCase c);

// The platform data and facade as the application entry makes them, without the main loop:
// the tests pump the messages and render frames themselves.
class PlatformHost : public ::testing::Test {
  friend int PlayDisplayShape(PlatformHost& t, ShapeCase c);

 protected:
  void SetUp() override {
    gEvents.clear();
    gOnEvent = nullptr;
    gAssetCalls.clear();
    gCornerMarks = false;
    InitFolderSettings();
    pd_ = TPlatformData::Create(nullptr, nullptr, "--multiple", 1, true);
    pd_->SetCallbacks(FillGameArea, NoUpdate, RecordEvent, nullptr);
    pd_->InitDataFolders("platform-host-test");
    platform_ = new TPlatform(pd_);
    sound_ = new TSoundManager();
    RegisterFrameworkCallbacks(pd_);
  }
  void TearDown() override {
    delete platform_;
    TGameState::DestroyInstance();
    host::DXUTSetDesktopResolutionForTest(0, 0);
    host::DXUTResetForTest();
    gOnEvent = nullptr;
  }
  // One pass of the main loop per waiting message, then the idle delivery of queued events.
  void Pump() {
    host::MSG m;
    while (host::PeekMessage(&m, nullptr, 0, 0, host::PM_REMOVE)) {
      if (m.message == host::WM_QUIT) {
        quitCode_ = static_cast<int>(m.wParam);
        continue;
      }
      OnIdle();
      host::TranslateMessage(&m);
      host::DispatchMessage(&m);
    }
    OnIdle();
  }
  uint32_t WindowId() { return SDL_GetWindowID(host::GetSdlWindow(host::DXUTGetHWND())); }
  void Key(SDL_Keycode sym, uint16_t mod, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = WindowId();
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  void Mouse(uint32_t type, uint8_t button, uint8_t clicks, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.windowID = WindowId();
      e.motion.x = x;
      e.motion.y = y;
    } else {
      e.button.windowID = WindowId();
      e.button.button = button;
      e.button.clicks = clicks;
      e.button.x = x;
      e.button.y = y;
    }
    SDL_PushEvent(&e);
  }
  void Wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = WindowId();
    e.wheel.y = y;
    SDL_PushEvent(&e);
  }
  void WindowEvent(uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = WindowId();
    e.window.event = what;
    SDL_PushEvent(&e);
  }
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> px;
    host::UINT w = 0, h = 0;
    if (!host::DXUTGetD3D9Device()->ReadBackBufferForTest(&px, &w, &h)) return 0xDEADBEEF;
    return px[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
  }

  TPlatformData* pd_ = nullptr;
  TPlatform* platform_ = nullptr;
  TSoundManager* sound_ = nullptr;
  int quitCode_ = -12345;
};

TEST_F(PlatformHost, InputBecomesTheEventsOfTheTables) {
  platform_->SetDisplayMode(320, 240, false, false, 0);
  ASSERT_FALSE(platform_->IsFullscreen());
  Pump();
  gEvents.clear();
  Mouse(SDL_MOUSEMOTION, 0, 0, 30, 40);
  Mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 30, 40);
  Mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 30, 40);
  Mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 30, 40);
  Mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 2, 30, 40);
  Mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 30, 40);
  Mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, 30, 40);
  Mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 30, 40);
  Mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, 30, 40);
  Mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 30, 40);
  Wheel(1);
  Wheel(-1);
  Key(SDLK_a, KMOD_LALT);
  Key(SDLK_a, KMOD_LALT, false);
  Key(SDLK_INSERT, KMOD_LSHIFT);
  Key(SDLK_INSERT, KMOD_NONE);
  Key(SDLK_INSERT, KMOD_LCTRL | KMOD_LSHIFT);
  Key(SDLK_UP, KMOD_LCTRL);
  Key(SDLK_F5, KMOD_NONE);
  Key(SDLK_ESCAPE, KMOD_NONE);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = WindowId();
  std::strcpy(text.text.text, "\xF0\x9F\x98\x80");
  SDL_PushEvent(&text);
  Pump();
  host::PostMessage(host::DXUTGetHWND(), host::WM_MOUSEWHEEL, host::MAKEWPARAM(0, 0), 0);
  host::PostMessage(host::DXUTGetHWND(), host::WM_CHAR, 0xDC00, 0);  // a lone low surrogate
  Pump();

  const std::vector<Seen> expected = {
      {4, 0, 0, 30, 40},     {1, 0, 0, 30, 40},   {3, 0, 0, 30, 40},   {1, 0, 0, 30, 40},   {3, 0, 0, 30, 40},
      {2, 1, 0, 30, 40},     {2, 0, 0, 30, 40},   {2, 3, 0, 30, 40},   {2, 2, 0, 30, 40},   {2, 4, 0, 30, 40},
      {2, 6, 0, 30, 40},     {2, 7, 0, 30, 40},   {7, 65, 4, 30, 40},  {8, 65, 4, 30, 40},  {7, -124, 9, 30, 40},
      {7, -128, 10, 30, 40}, {7, -96, 0, 30, 40}, {7, 27, 0, 30, 40},  {9, 27, 0, 30, 40},  {9, 0x1F600, 0, 30, 40},
      {2, 7, 0, 30, 40},
  };
  ASSERT_EQ(gEvents.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(gEvents[i].type, expected[i].type) << "event " << i;
    EXPECT_EQ(gEvents[i].param, expected[i].param) << "event " << i;
    EXPECT_EQ(gEvents[i].modifiers, expected[i].modifiers) << "event " << i;
    EXPECT_EQ(gEvents[i].x, expected[i].x) << "event " << i;
    EXPECT_EQ(gEvents[i].y, expected[i].y) << "event " << i;
  }
}

// The events one pump reads are delivered one after the other once all are read, when the pointer
// stands where the last move left it: each move and button still says where it came.
TEST_F(PlatformHost, MouseEventsOfOnePumpKeepTheirOwnPoints) {
  platform_->SetDisplayMode(320, 240, false, false, 0);
  ASSERT_FALSE(platform_->IsFullscreen());
  Pump();
  gEvents.clear();
  const struct {
    uint32_t type;
    uint8_t button;
    int x, y;
    int32_t event, param;
  } steps[] = {
      {SDL_MOUSEMOTION, 0, 30, 40, TInputEvent::kMouseMove, 0},
      {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 30, 40, TInputEvent::kLeftDown, 0},
      {SDL_MOUSEMOTION, 0, 100, 120, TInputEvent::kMouseMove, 0},
      {SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 120, TInputEvent::kLeftUp, 0},
      {SDL_MOUSEMOTION, 0, 200, 50, TInputEvent::kMouseMove, 0},
      {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 200, 50, TInputEvent::kLeftDown, 0},
      {SDL_MOUSEMOTION, 0, 250, 60, TInputEvent::kMouseMove, 0},
      {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 250, 60, TInputEvent::kOtherButton, 1},
      {SDL_MOUSEMOTION, 0, 10, 200, TInputEvent::kMouseMove, 0},
      {SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 10, 200, TInputEvent::kOtherButton, 0},
      {SDL_MOUSEMOTION, 0, 300, 230, TInputEvent::kMouseMove, 0},
  };
  for (const auto& s : steps) Mouse(s.type, s.button, 1, s.x, s.y);
  Pump();
  std::vector<Seen> mouse;
  for (const Seen& e : gEvents)
    if (e.type == TInputEvent::kMouseMove || e.type == TInputEvent::kLeftDown || e.type == TInputEvent::kLeftUp ||
        e.type == TInputEvent::kOtherButton)
      mouse.push_back(e);
  ASSERT_EQ(mouse.size(), std::size(steps));
  for (size_t i = 0; i < mouse.size(); ++i) {
    EXPECT_EQ(mouse[i].type, steps[i].event) << "event " << i;
    EXPECT_EQ(mouse[i].param, steps[i].param) << "event " << i;
    EXPECT_EQ(mouse[i].x, steps[i].x) << "event " << i;
    EXPECT_EQ(mouse[i].y, steps[i].y) << "event " << i;
  }
}

TEST_F(PlatformHost, CloseAndActivationGoThroughTheQueue) {
  platform_->SetDisplayMode(320, 240, false, false, 0);
  Pump();
  gEvents.clear();
  WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  WindowEvent(SDL_WINDOWEVENT_CLOSE);
  host::MSG m;
  // Dispatch without the idle delivery: the events wait in the queue.
  while (host::PeekMessage(&m, nullptr, 0, 0, host::PM_REMOVE)) host::DispatchMessage(&m);
  EXPECT_TRUE(gEvents.empty());
  EXPECT_EQ(pd_->GetQueuedEventCount(), 2u);
  EXPECT_TRUE(sound_->IsPaused());  // sound runs only while active
  // An event posted while the queue is delivered comes in the same drain.
  gOnEvent = [this](const TInputEvent& e) {
    if (e.type == TInputEvent::kActivate) pd_->PostEvent(TInputEvent::kFullscreen, 7, 0, TPoint(1, 2), true);
  };
  pd_->DrainEvents();
  gOnEvent = nullptr;
  ASSERT_EQ(gEvents.size(), 3u);
  EXPECT_EQ(gEvents[0].type, TInputEvent::kActivate);
  EXPECT_EQ(gEvents[0].param, 0);
  EXPECT_EQ(gEvents[1].type, TInputEvent::kCloseRequest);
  EXPECT_EQ(gEvents[2].type, TInputEvent::kFullscreen);
  EXPECT_EQ(gEvents[2].param, 7);
  EXPECT_TRUE(host::IsWindow(host::DXUTGetHWND()));  // the game decides what closing means
  gEvents.clear();
  WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Pump();
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].param, 1);
  EXPECT_FALSE(sound_->IsPaused());
}

// The setting hooks act on the platform data as the value is stored.
TEST_F(PlatformHost, SettingHooksActOnThePlatformData) {
  const std::string folder = std::string(KS_TEST_BINARY_DIR) + "/testhome/hooks";
  mkdir(folder.c_str(), 0777);
  unlink((folder + "/dxdiag.xml").c_str());
  OpenLog(folder.c_str());
  DebugLog("before the hooks");
  TPlatform::SetSetting("viewportscale", "0.5");
  float scale = 0;
  pd_->GetViewportScale(&scale);
  EXPECT_FLOAT_EQ(scale, 0.5f);
  TPlatform::SetSetting("memorymax", "100");  // a size hint: the log keeps its file
  DebugLog("after the hooks");
  TPlatform::SetSetting("collectspecs", folder.c_str());
  const std::string log = ReadFile(folder + "/logfile.txt");
  EXPECT_NE(log.find("before the hooks"), std::string::npos);
  EXPECT_NE(log.find("after the hooks"), std::string::npos);
  EXPECT_NE(ReadFile(folder + "/dxdiag.xml").find("<DxDiag>"), std::string::npos);
  OpenLog(nullptr);
}

// A game that gave no event function cannot be run: the first event says so in the log and
// ends the loop.
TEST_F(PlatformHost, AnEventWithoutAnEventFunctionIsLoggedAndEndsTheLoop) {
  platform_->SetDisplayMode(320, 240, false, false, 0);
  Pump();
  const std::string folder = std::string(KS_TEST_BINARY_DIR) + "/testhome/noevent";
  mkdir(folder.c_str(), 0777);
  OpenLog(folder.c_str());
  pd_->SetCallbacks(FillGameArea, NoUpdate, nullptr, nullptr);
  pd_->PostEvent(TInputEvent::kMouseMove, 0, 0, TPoint(1, 1), false);
  Pump();
  EXPECT_EQ(quitCode_, 0);
  EXPECT_NE(ReadFile(folder + "/logfile.txt").find("No event function registered! ERROR! Abort!"), std::string::npos);
  OpenLog(nullptr);
}

TEST_F(PlatformHost, AltEnterTogglesLetterboxedFullScreenWithBlackBars) {
  host::DXUTSetDesktopResolutionForTest(1920, 1080);
  platform_->SetDisplayMode(1024, 768, false, true, 0);
  ASSERT_FALSE(platform_->IsFullscreen());
  host::DXUTRender3DEnvironment();
  EXPECT_EQ(Pixel(5, 5), kGameColor);
  gEvents.clear();

  Key(SDLK_RETURN, KMOD_LALT);
  Key(SDLK_RETURN, KMOD_LALT, false);
  Pump();
  ASSERT_TRUE(platform_->IsFullscreen());
  EXPECT_EQ(host::DXUTGetWindowWidth(), 1365u);
  EXPECT_EQ(host::DXUTGetWindowHeight(), 768u);
  EXPECT_EQ(pd_->GetLetterboxOffset().x, 170);
  EXPECT_EQ(pd_->GetLetterboxOffset().y, 0);
  host::DXUTRender3DEnvironment();
  host::DXUTRender3DEnvironment();
  EXPECT_EQ(Pixel(0, 0), 0u);
  EXPECT_EQ(Pixel(169, 400), 0u);
  EXPECT_EQ(Pixel(170, 0), kGameColor);
  EXPECT_EQ(Pixel(1193, 767), kGameColor);
  EXPECT_EQ(Pixel(1194, 767), 0u);
  EXPECT_EQ(Pixel(1364, 0), 0u);

  Key(SDLK_RETURN, KMOD_LALT);
  Pump();
  EXPECT_FALSE(platform_->IsFullscreen());
  EXPECT_EQ(host::DXUTGetWindowWidth(), 1024u);
  EXPECT_EQ(pd_->GetLetterboxOffset().x, 0);
  std::vector<int32_t> fullscreenEvents;
  for (const Seen& e : gEvents)
    if (e.type == TInputEvent::kFullscreen) fullscreenEvents.push_back(e.param);
  EXPECT_EQ(fullscreenEvents, (std::vector<int32_t>{1, 0}));
}

// The screen once the presented frames reached the X server: read until the pixel at (x, y)
// shows the colour, a bounded number of times.
ScreenPicture ScreenShowing(int x, int y, uint32_t colour) {
  ScreenPicture s;
  for (int i = 0; i < 200; ++i) {
    SyncWithServer();
    s = ReadScreen();
    if (s.w > x && s.h > y && s.At(x, y) == colour) break;
    host::DXUTRender3DEnvironment();
  }
  return s;
}

// One display shape in a child process on an Xvfb of its own (X11 driver, no window manager):
// the 1024 x 768 game in full screen keeps its proportions, centred between black bars, whether
// the back buffer is the mode's (letterbox off, the display scales it) or widened to the
// desktop's shape (letterbox on); clicks land on the game position the picture shows under
// them, a click on a bar on the picture's nearest edge; Alt+Enter switches to a 1024 x 768
// window and back when one fits the desktop.
int PlayDisplayShape(PlatformHost& t, ShapeCase c) {
  int fails = 0;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "%dx%d letterbox %d: %s\n", c.displayW, c.displayH, c.letterbox ? 1 : 0, what.c_str());
      ++fails;
    }
  };
  auto hex = [](uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return std::string(b);
  };
  gCornerMarks = true;
  t.platform_->SetDisplayMode(1024, 768, true, c.letterbox, 0);
  check(t.platform_->IsFullscreen(), "not full screen");
  auto present = [&]() {
    t.Pump();
    host::DXUTRender3DEnvironment();
    host::DXUTRender3DEnvironment();
  };
  // The game area's place on the display, from the even scale that fits it.
  const double scale = std::min(c.displayW / 1024.0, c.displayH / 768.0);
  const double left = (c.displayW - 1024.0 * scale) / 2, top = (c.displayH - 768.0 * scale) / 2;
  const double right = left + 1024.0 * scale, bottom = top + 768.0 * scale;
  auto checkFullScreenPicture = [&](const char* when) {
    present();
    const ScreenPicture s = ScreenShowing(c.displayW / 2, c.displayH / 2, kGameColor);
    check(s.w == c.displayW && s.h == c.displayH, std::string(when) + ": the screen is " + std::to_string(s.w) + "x" + std::to_string(s.h));
    if (s.w != c.displayW || s.h != c.displayH) return;
    const int midX = c.displayW / 2, midY = c.displayH / 2;
    check(s.At(midX, midY) == kGameColor, std::string(when) + ": centre " + hex(s.At(midX, midY)));
    check(s.At(int(left) + 3, int(top) + 3) == kTopLeftColor, std::string(when) + ": top left mark " + hex(s.At(int(left) + 3, int(top) + 3)));
    check(s.At(int(right) - 4, int(bottom) - 4) == kBottomRightColor, std::string(when) + ": bottom right mark");
    // The marks stay square: 16 game pixels are as many display pixels across as down.
    int markW = 0, markH = 0;
    while (markW < 100 && s.At(int(left) + 3 + markW, int(top) + 3) == kTopLeftColor) ++markW;
    while (markH < 100 && s.At(int(left) + 3, int(top) + 3 + markH) == kTopLeftColor) ++markH;
    check(std::abs(markW - markH) <= 1, std::string(when) + ": the mark is " + std::to_string(markW) + " by " + std::to_string(markH));
    if (left >= 4) {
      check(s.At(int(left) - 3, midY) == 0xFF000000u, std::string(when) + ": left bar " + hex(s.At(int(left) - 3, midY)));
      check(s.At(int(right) + 2, midY) == 0xFF000000u, std::string(when) + ": right bar");
      check(s.At(0, 0) == 0xFF000000u && s.At(c.displayW - 1, c.displayH - 1) == 0xFF000000u, std::string(when) + ": bar corners");
    }
    if (top >= 4) {
      check(s.At(midX, int(top) - 3) == 0xFF000000u, std::string(when) + ": top bar " + hex(s.At(midX, int(top) - 3)));
      check(s.At(midX, int(bottom) + 2) == 0xFF000000u, std::string(when) + ": bottom bar");
    }
  };
  auto clickAt = [&](int x, int y) {
    gEvents.clear();
    t.Mouse(SDL_MOUSEMOTION, 0, 0, x, y);
    t.Mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, x, y);
    t.Mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, x, y);
    t.Pump();
    for (const Seen& e : gEvents)
      if (e.type == TInputEvent::kLeftDown) return TPoint(e.x, e.y);
    return TPoint(-1, -1);
  };
  // One display pixel covers 1 / scale game pixels: a click is as exact as that.
  const int slack = 1 + static_cast<int>(1.0 / scale);
  auto near = [slack](TPoint p, int x, int y) { return std::abs(p.x - x) <= slack && std::abs(p.y - y) <= slack; };
  auto checkFullScreenClicks = [&](const char* when) {
    const TPoint centre = clickAt(int(left + 512 * scale), int(top + 384 * scale));
    check(near(centre, 512, 384), std::string(when) + ": the picture's centre clicked at " + std::to_string(centre.x) + "," + std::to_string(centre.y));
    const TPoint mark = clickAt(int(left + 100 * scale), int(top + 700 * scale));
    check(near(mark, 100, 700), std::string(when) + ": (100, 700) clicked at " + std::to_string(mark.x) + "," + std::to_string(mark.y));
    if (left >= 4) {
      // Without the letterbox the display shows the mode alone: the pointer stops at the
      // picture's edge. With it the back buffer holds the bars too, left of the game area.
      const TPoint bar = clickAt(1, c.displayH / 2);
      const int edge = c.letterbox ? -t.pd_->GetLetterboxOffset().x : 0;
      check(bar.x == edge && near(bar, edge, 384), std::string(when) + ": the left bar clicked at " + std::to_string(bar.x) + "," + std::to_string(bar.y));
    }
    if (top >= 4) {
      const TPoint bar = clickAt(c.displayW / 2, c.displayH - 2);
      const int edge = c.letterbox ? 767 + t.pd_->GetLetterboxOffset().y : 767;
      check(bar.y == edge && near(bar, 512, edge), std::string(when) + ": the bottom bar clicked at " + std::to_string(bar.x) + "," + std::to_string(bar.y));
    }
  };
  checkFullScreenPicture("full screen");
  checkFullScreenClicks("full screen");

  const bool fits = c.displayW > 1100 && c.displayH > 850;
  t.Key(SDLK_RETURN, KMOD_LALT);
  t.Key(SDLK_RETURN, KMOD_LALT, false);
  present();
  check(t.platform_->IsFullscreen() != fits, "Alt+Enter");
  if (fits) {
    int w = 0, h = 0;
    SDL_GetWindowSize(host::GetSdlWindow(host::DXUTGetHWND()), &w, &h);
    check(w == 1024 && h == 768, "the window is " + std::to_string(w) + "x" + std::to_string(h));
    const ScreenPicture s = ScreenShowing(512, 384, kGameColor);
    check(s.w == c.displayW && s.h == c.displayH && s.At(2, 2) == kTopLeftColor && s.At(1021, 765) == kBottomRightColor &&
              s.At(512, 384) == kGameColor,
          "the window's picture");
    const TPoint p = clickAt(300, 200);
    check(p.x == 300 && p.y == 200, "a click in the window at " + std::to_string(p.x) + "," + std::to_string(p.y));
    t.Key(SDLK_RETURN, KMOD_LALT);
    t.Key(SDLK_RETURN, KMOD_LALT, false);
    t.Pump();
    check(t.platform_->IsFullscreen(), "Alt+Enter back to full screen");
    checkFullScreenPicture("full screen again");
    checkFullScreenClicks("full screen again");
  }
  return fails == 0 ? 0 : 1;
}

TEST_F(PlatformHost, FullScreenKeepsTheGamesProportionsOnEveryDisplayShape) {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "video already started in this process";
  const ShapeCase cases[] = {
      {1920, 1080, false}, {1920, 1080, true}, {1280, 1024, false}, {1280, 1024, true}, {800, 600, false},
  };
  for (const ShapeCase& c : cases) {
    const std::string screen = std::to_string(c.displayW) + "x" + std::to_string(c.displayH) + "x24";
    XvfbDisplay display(screen.c_str());
    if (display.Name().empty()) SKIP_OR_FAIL_UNDER_CI("no Xvfb");
    EXPECT_EXIT(
        {
          setenv("DISPLAY", display.Name().c_str(), 1);
          setenv("SDL_VIDEODRIVER", "x11", 1);
          std::_Exit(PlayDisplayShape(*this, c));
        },
        ::testing::ExitedWithCode(0), "")
        << screen << " letterbox " << c.letterbox;
  }
}

TEST_F(PlatformHost, DisplayModeRulesAndFallBacks) {
  host::DXUTSetDesktopResolutionForTest(1024, 768);
  // A window as large as the desktop leaves no room for the frame: full screen instead.
  platform_->SetDisplayMode(1024, 768, false, false, 0);
  EXPECT_TRUE(platform_->IsFullscreen());
  EXPECT_EQ(host::DXUTGetD3D9PresentParameters().PresentationInterval, host::D3DPRESENT_INTERVAL_ONE);
  EXPECT_FALSE(platform_->IsWindowedModeAllowed());
  // A window fits when its client area is strictly smaller than the desktop less the frame
  // (6 pixels a side) and the caption (23).
  const struct {
    int32_t w, h;
    bool fits;
  } sizes[] = {{1011, 732, true}, {1012, 732, false}, {1011, 733, false}};
  for (const auto& c : sizes) EXPECT_EQ(pd_->FitsDesktop(c.w, c.h), c.fits) << c.w << " x " << c.h;
  EXPECT_FALSE(pd_->SetFullscreen(false));
  EXPECT_TRUE(platform_->IsFullscreen());
  TSettings::Set("alwaysallowwindowed", "1");
  EXPECT_TRUE(platform_->IsWindowedModeAllowed());

  struct Case {
    int32_t asked, granted;
  };
  for (Case c : {Case{6, 4}, Case{4, 4}, Case{3, 0}, Case{2, 2}, Case{0, 0}}) {
    platform_->SetDisplayMode(320, 240, false, false, c.asked);
    int32_t level = -1;
    platform_->GetDisplayMode(nullptr, nullptr, nullptr, nullptr, &level);
    EXPECT_EQ(level, c.granted) << "asked " << c.asked;
  }
  EXPECT_EQ(host::DXUTGetD3D9PresentParameters().PresentationInterval, host::D3DPRESENT_INTERVAL_IMMEDIATE);
  TSettings::Set("vsyncwinmode", "1");
  platform_->SetDisplayMode(320, 240, false, false, 0);
  EXPECT_EQ(host::DXUTGetD3D9PresentParameters().PresentationInterval, host::D3DPRESENT_INTERVAL_ONE);
  // Switching modes always drops antialiasing.
  platform_->SetDisplayMode(320, 240, false, false, 4);
  EXPECT_TRUE(pd_->SetFullscreen(true));
  int32_t level = -1;
  platform_->GetDisplayMode(nullptr, nullptr, nullptr, nullptr, &level);
  EXPECT_EQ(level, 0);
}

TEST_F(PlatformHost, ForcedDeviceLossRunsLostThenResetInOrder) {
  platform_->SetDisplayMode(320, 240, false, false, 0);
  host::DXUTRender3DEnvironment();
  host::DXUTRender3DEnvironment();  // the text calibration owed since the device was made runs
  EXPECT_FALSE(TKsMiniVecDraw::CalibrationOwed());
  const auto probe = std::make_shared<TProbeAsset>();
  platform_->GetAssetManager()->Register("probe", probe, false);
  const int32_t calibrations = TKsMiniVecDraw::GetCalibrations();
  ASSERT_TRUE(pd_->IsActive());
  EXPECT_FALSE(sound_->IsPaused());

  host::DXUTGetD3D9Device()->ForceDeviceLostForTest(1);
  host::DXUTRender3DEnvironment();  // present finds the loss: sound pauses
  EXPECT_TRUE(host::DXUTGetDeviceLost());
  EXPECT_TRUE(sound_->IsPaused());
  EXPECT_FALSE(platform_->IsDeviceReady());
  host::DXUTRender3DEnvironment();  // still lost
  EXPECT_TRUE(gAssetCalls.empty());
  host::DXUTRender3DEnvironment();  // resettable: lost, then reset
  EXPECT_FALSE(host::DXUTGetDeviceLost());
  EXPECT_TRUE(platform_->IsDeviceReady());

  ASSERT_EQ(gAssetCalls.size(), 2u);
  EXPECT_FALSE(gAssetCalls[0].restoring);
  EXPECT_FALSE(gAssetCalls[0].loaderEnabled);  // the loader waits while the device is away
  EXPECT_TRUE(gAssetCalls[1].restoring);
  EXPECT_TRUE(gAssetCalls[1].loaderHeld);
  EXPECT_GE(gAssetCalls[1].rendererLocks, 1);
  EXPECT_EQ(TRenderer::Instance()->GetLock()->GetLockCount(), 0);
  EXPECT_TRUE(TLoader::Instance()->IsEnabled());
  // The frame that reset the device drew without the text calibration owed since; it runs as
  // the next frame starts.
  EXPECT_TRUE(TKsMiniVecDraw::CalibrationOwed());
  EXPECT_EQ(TKsMiniVecDraw::GetCalibrations(), calibrations);
  host::DXUTRender3DEnvironment();
  EXPECT_EQ(TKsMiniVecDraw::GetCalibrations(), calibrations + 1);
  EXPECT_FALSE(TKsMiniVecDraw::CalibrationOwed());
  EXPECT_FALSE(sound_->IsPaused());
  EXPECT_EQ(Pixel(3, 3), kGameColor);
}

// Once the framework shuts down no device comes back: the setting says so, and an urgent load
// is told not to wait for one.
TEST_F(PlatformHost, TheFrameworksShutdownMeansNoDeviceToWaitFor) {
  platform_->SetDisplayMode(320, 240, false, false, 0);
  host::DXUTRender3DEnvironment();
  ASSERT_EQ(TRenderer::Instance()->SetDeviceOption("gfxnull"), "0");
  host::DXUTShutdown(0);
  EXPECT_EQ(TSettings::Get("shutdown", ""), "1");
  EXPECT_EQ(TRenderer::Instance()->SetDeviceOption("gfxnull"), "1");
}

TEST_F(PlatformHost, PointerRestingInPlaceHoversOnceAndLeaving) {
  host::SetMessageClockForTest(FakeClock);
  gClock = 1000;
  platform_->SetDisplayMode(320, 240, false, false, 0);
  Pump();
  Mouse(SDL_MOUSEMOTION, 0, 0, 50, 60);
  Pump();  // the first move arms hover and leave tracking
  gClock += host::kHoverTimeMs;
  Pump();
  gClock += host::kHoverTimeMs;
  Pump();  // hover tracking is armed again after each hover
  WindowEvent(SDL_WINDOWEVENT_LEAVE);
  Pump();
  std::vector<int32_t> types;
  for (const Seen& e : gEvents) types.push_back(e.type);
  EXPECT_EQ(types, (std::vector<int32_t>{TInputEvent::kMouseMove, TInputEvent::kMouseHover, TInputEvent::kMouseHover,
                                         TInputEvent::kMouseLeave}));
}

// Without a "gamename", "internalname" or "windowtitle" setting the platform data names itself
// and its window, and the data folders it fixes are published as settings that scripts read.
TEST_F(PlatformHost, StartValuesAndThePublishedFolders) {
  const std::string program = TSettings::Get("programdir", "").c_str();
  ASSERT_FALSE(program.empty());
  const std::string user = pd_->GetUserDataFolder().c_str();
  platform_->SetDisplayMode(320, 240, false, false, 0);
  const char* title = SDL_GetWindowTitle(host::GetSdlWindow(host::DXUTGetHWND()));
  const struct {
    const char* what;
    std::string got, expected;
  } cases[] = {
      {"application name", pd_->GetAppName().c_str(), "Quillmarsh Application"},
      {"window title", title ? title : "", "Quillmarsh Application"},
      {"build tag", TSettings::Get("buildtag", "").c_str(), "QuillmarshGame"},
      {"asset folder", pd_->GetAssetFolder().c_str(), program + "assets/"},
      {"setting workingdir", TSettings::Get("workingdir", "").c_str(), program + "assets/"},
      {"setting userdata", TSettings::Get("userdata", "").c_str(), user},
      {"setting commondata", TSettings::Get("commondata", "").c_str(), pd_->GetCommonDataFolder().c_str()},
      {"user folder's last name", user.substr(user.rfind('/') + 1), "platform-host-test"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST_F(PlatformHost, WorkingFolderSwitchChangesTheCurrentFolder) {
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  const std::string target = std::string(KS_TEST_BINARY_DIR) + "/testhome/with blanks";
  mkdir(target.c_str(), 0777);
  const std::string line = "-x -wd=\"" + target + "\" -y";
  SetCommandLineText(line.c_str());
  pd_->InitDataFolders("platform-host-test");
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_EQ(std::string(after), target);
  EXPECT_EQ(chdir(before), 0);
  EXPECT_EQ(TSettings::Get("userdata", ""), pd_->GetUserDataFolder());
  EXPECT_NE(pd_->GetUserDataFolder().c_str()[pd_->GetUserDataFolder().ByteLength() - 1], '/');
}

TEST_F(PlatformHost, OnlyWebAddressesReachTheOpenerAsOneArgument) {
  const std::string folder = std::string(KS_TEST_BINARY_DIR) + "/testhome/opener";
  mkdir(folder.c_str(), 0777);
  OpenLog(folder.c_str());
  EXPECT_FALSE(platform_->OpenUrl("file:///etc/passwd"));
  EXPECT_FALSE(platform_->OpenUrl("$(touch /tmp/never)"));
  EXPECT_NE(ReadFile(folder + "/logfile.txt").find("OpenUrl: refused 'file:///etc/passwd'"), std::string::npos);

  // Hosted with "-host=": the named program gets the address as its one argument, with no shell
  // between them.
  const std::string program = folder + "/browser.sh";
  const std::string output = folder + "/opened.txt";
  unlink(output.c_str());
  {
    std::ofstream script(program);
    script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << output << "'\n";
  }
  chmod(program.c_str(), 0755);
  const std::string line = "-wnd=1 -host=" + program + " -z";
  SetCommandLineText(line.c_str());
  pd_->SetHosted(true);
  const char* address = "https://example.org/a b;$(id)`id`";
  EXPECT_TRUE(platform_->OpenUrl(address));
  // The browser runs beside the game: its output is waited for.
  EXPECT_TRUE(waits::WaitUntil([&] { return ReadFile(output) == address; })) << ReadFile(output);

  // A browser that cannot be started is told to the caller and written to the log.
  const std::string missing = "-wnd=1 -host=" + folder + "/no-such-browser -z";
  SetCommandLineText(missing.c_str());
  EXPECT_FALSE(platform_->OpenUrl("https://example.org/"));
  EXPECT_NE(ReadFile(folder + "/logfile.txt").find("OpenUrl: no browser could be started for 'https://example.org/'"),
            std::string::npos);
  pd_->SetHosted(false);
}

TEST_F(PlatformHost, ServicesClipboardCursorAndQuit) {
  platform_->SetDisplayMode(320, 240, false, false, 0);
  const str text = "plain ASCII and \xC3\xA9";
  EXPECT_TRUE(platform_->SetClipboardText(text));
  EXPECT_EQ(platform_->GetClipboardText(), text);

  host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  platform_->ShowCursor(false);
  EXPECT_FALSE(dev->CursorShown());
  auto image = TTexture::Create(8, 8, 0, 2);
  ASSERT_TRUE(image);
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  ASSERT_TRUE(image->Lock(&pixels, &pitch, 2));
  for (int i = 0; i < 8 * pitch; ++i) pixels[i] = 0xFFFFFFFFu;
  image->Unlock();
  platform_->SetCursorImage(image, 1, 1);
  EXPECT_TRUE(dev->HasImageCursor());
  EXPECT_FALSE(dev->CursorShown());  // the image keeps the visibility
  platform_->SetCursorImage(nullptr, 0, 0);
  EXPECT_FALSE(dev->HasImageCursor());
  // A texture from a file that has not loaded yet is loaded first.
  auto arrow = TTexture::Get("__systemcursor__.png?noqueue");
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->GetLoadState(), TAsset::kNotLoaded);
  platform_->SetCursorImage(arrow, 0, 0);
  EXPECT_EQ(arrow->GetLoadState(), TAsset::kLoaded);
  EXPECT_TRUE(dev->HasImageCursor());
  platform_->SetCursorImage(nullptr, 0, 0);
  platform_->ShowCursor(true);
  EXPECT_TRUE(dev->CursorShown());

  const uint32_t t0 = platform_->GetTime();
  EXPECT_LT(t0, 60000u);
  EXPECT_GE(platform_->GetTime(), t0);

  platform_->Quit(7);
  Pump();
  EXPECT_EQ(quitCode_, 7);
}

// A host page's pause shows the system arrow over the game; its end gives the game its own
// cursor image back, with its hot spot, and shows the cursor again.
TEST_F(PlatformHost, TheGamesCursorImageComesBackAfterAHostPause) {
  platform_->SetDisplayMode(320, 240, false, false, 0);
  host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  auto image = TTexture::Create(8, 8, 0, 2);
  ASSERT_TRUE(image);
  platform_->SetCursorImage(image, 3, 4);
  ASSERT_TRUE(dev->HasImageCursor());
  auto windowCursor = [] {
    const host::HCURSOR now = host::SetCursor(nullptr);
    host::SetCursor(now);
    return now;
  };
  ASSERT_EQ(windowCursor(), nullptr);

  PortalHost_Reset();
  PortalHost_InstallMsn();
  TGameState::Instance()->SetStateInt("windowmessage", 7);  // a session
  TGameState::Instance()->SetStateInt("windowmessage", 4);  // the page pauses the game
  ASSERT_TRUE(PortalHost_IsHostPaused());
  EXPECT_EQ(windowCursor(), host::LoadArrowCursor());
  EXPECT_FALSE(dev->CursorShown());
  dev->SetSystemArrowCursor();  // the arrow takes the device cursor too
  TGameState::Instance()->SetStateInt("windowmessage", 5);  // and resumes it
  EXPECT_FALSE(PortalHost_IsHostPaused());
  EXPECT_EQ(windowCursor(), nullptr);
  EXPECT_TRUE(dev->HasImageCursor());
  EXPECT_TRUE(dev->CursorShown());
  TGameState::DestroyInstance();
  PortalHost_Reset();
  platform_->SetCursorImage(nullptr, 0, 0);
}

}  // namespace
