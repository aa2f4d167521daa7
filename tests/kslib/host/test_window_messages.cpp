/*
 * Feeds SDL events, posted messages and a fake clock into a real window and checks the Win32
 * messages that come out. The fixture's window procedure appends what it receives to a global
 * list, which the tests compare with the expected messages, order and flags. Pushing an event only
 * queues it, so the queue has to be pumped before the list is checked. The last tests reach the
 * window from outside, through a forked process or its Unix socket, and check who may raise it and
 * how many connections it keeps.
 */
#include "host/win32/clipboard.h"
#include "host/win32/window.h"
#include "support/waits.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

using namespace host;

namespace {

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool shiftDown;  // GetKeyState(VK_SHIFT) while the message was handled
};

// A global because the window procedure is a plain function that cannot reach the fixture. SetUp
// and TearDown empty it, so one test's messages do not count in the next.
std::vector<Seen> gSeen;

// Answers 0 to everything and does nothing else, so a WM_CLOSE leaves the window standing. Cursor,
// creation and destruction messages are not recorded, since the tests compare exact counts and
// orders.
LRESULT RecordingProc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_SETCURSOR && msg != WM_CREATE && msg != WM_DESTROY)
    gSeen.push_back(Seen{msg, wp, lp, (GetKeyState(static_cast<int>(VK_SHIFT)) & 0x8000) != 0});
  return 0;
}

// Milliseconds, moved only by the tests, so timers and hover waits run out without sleeping. It
// counts only after SetMessageClockForTest(FakeClock).
DWORD gClock = 1000;
DWORD FakeClock() { return gClock; }

class WindowMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitVideo());
    WNDCLASS wc;
    // The mouse test needs this style: in Win32 a window without it gets a second WM_LBUTTONDOWN
    // instead of WM_LBUTTONDBLCLK.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = class_.c_str();
    RegisterClass(wc);
    hwnd_ = CreateWindowEx(0, class_.c_str(), "t", WS_OVERLAPPED, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr,
                           nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    id_ = SDL_GetWindowID(GetSdlWindow(hwnd_));
    // Whatever creating the window has queued is pumped out and forgotten, so a test starts with
    // an empty queue and list.
    Drain();
    gSeen.clear();
  }
  void TearDown() override {
    SetMessageClockForTest(nullptr);
    DestroyWindow(hwnd_);
    UnregisterClass(class_.c_str());
    Drain();
    gSeen.clear();
  }
  void Drain() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      // A quit message is dropped instead of ending the loop, so that messages behind it are still
      // handled and none is left over for the next test. Tests that look for WM_QUIT call
      // PeekMessage themselves.
      if (m.message == WM_QUIT) continue;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  // mod is the whole modifier state at the time of the event, not a change to it: a key typed with
  // Shift held has to carry KMOD_LSHIFT itself.
  void Key(SDL_Keycode sym, uint16_t mod, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id_;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  void Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id_;
    // The event was zeroed and the last byte is not written, so the text stays terminated; longer
    // text is cut.
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
  }
  void Motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id_;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
  }
  // clicks is SDL's running click count: 2 makes a press the second half of a double click.
  void Button(uint8_t button, bool down, uint8_t clicks = 1, int x = 10, int y = 20) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id_;
    e.button.button = button;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  void WindowEvent(uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id_;
    e.window.event = what;
    SDL_PushEvent(&e);
  }
  // Windows are found across processes by class name on one machine-wide name: each test
  // process gets a class of its own, so tests running side by side never find each other.
  const std::string class_ = "window-messages-test-" + std::to_string(getpid());
  HWND hwnd_ = nullptr;
  uint32_t id_ = 0;
};

TEST_F(WindowMessages, KeysBecomeVirtualKeysWithExtendedAndAltBits) {
  struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    UINT message;
    WPARAM vk;
    bool extended;
    bool alt;
  };
  // Letters come as SDL's lower-case symbol and leave as the upper-case virtual key. F10 is a
  // system key even without Alt. Keypad 0 without Num Lock is VK_INSERT like the Insert key, and
  // only the missing extended bit tells them apart.
  const Case cases[] = {
      {SDLK_a, KMOD_NONE, WM_KEYDOWN, 'A', false, false},
      {SDLK_7, KMOD_NONE, WM_KEYDOWN, '7', false, false},
      {SDLK_UP, KMOD_NONE, WM_KEYDOWN, VK_UP, true, false},
      {SDLK_INSERT, KMOD_NONE, WM_KEYDOWN, VK_INSERT, true, false},
      {SDLK_DELETE, KMOD_NONE, WM_KEYDOWN, VK_DELETE, true, false},
      {SDLK_PAGEDOWN, KMOD_NONE, WM_KEYDOWN, VK_NEXT, true, false},
      {SDLK_KP_ENTER, KMOD_NONE, WM_KEYDOWN, VK_RETURN, true, false},
      {SDLK_RCTRL, KMOD_RCTRL, WM_KEYDOWN, VK_CONTROL, true, false},
      {SDLK_LSHIFT, KMOD_LSHIFT, WM_KEYDOWN, VK_SHIFT, false, false},
      {SDLK_F1, KMOD_NONE, WM_KEYDOWN, VK_F1, false, false},
      {SDLK_F10, KMOD_NONE, WM_SYSKEYDOWN, VK_F10, false, false},
      {SDLK_RETURN, KMOD_LALT, WM_SYSKEYDOWN, VK_RETURN, false, true},
      {SDLK_a, KMOD_LALT, WM_SYSKEYDOWN, 'A', false, true},
      {SDLK_SEMICOLON, KMOD_NONE, WM_KEYDOWN, VK_OEM_1, false, false},
      {SDLK_QUOTE, KMOD_NONE, WM_KEYDOWN, VK_OEM_7, false, false},
      {SDLK_KP_5, KMOD_NUM, WM_KEYDOWN, VK_NUMPAD0 + 5, false, false},
      {SDLK_KP_0, KMOD_NONE, WM_KEYDOWN, VK_INSERT, false, false},
      {SDLK_KP_MULTIPLY, KMOD_NONE, WM_KEYDOWN, VK_MULTIPLY, false, false},
  };
  for (const Case& c : cases) {
    gSeen.clear();
    Key(c.sym, c.mod);
    Key(c.sym, c.mod, false);
    Drain();
    std::vector<Seen> keys;
    // Some of these keys, such as Return, also give a WM_CHAR; without it exactly the key-down and
    // the key-up remain.
    for (const Seen& s : gSeen)
      if (s.message != WM_CHAR) keys.push_back(s);
    ASSERT_EQ(keys.size(), 2u) << "sym " << c.sym;
    EXPECT_EQ(keys[0].message, c.message) << "sym " << c.sym;
    EXPECT_EQ(keys[0].wParam, c.vk) << "sym " << c.sym;
    EXPECT_EQ((keys[0].lParam & KF_EXTENDED_BIT) != 0, c.extended) << "sym " << c.sym;
    EXPECT_EQ((keys[0].lParam & KF_ALTDOWN_BIT) != 0, c.alt) << "sym " << c.sym;
    EXPECT_EQ(keys[0].lParam & KF_UP_BIT, 0);
    EXPECT_NE(keys[1].lParam & KF_UP_BIT, 0) << "sym " << c.sym;
    // A key-up carries the previous-state bit too, as the key was down before it.
    EXPECT_NE(keys[1].lParam & KF_REPEAT_BIT, 0) << "sym " << c.sym;
    EXPECT_EQ(keys[1].wParam, c.vk);
  }
}

TEST_F(WindowMessages, KeyStateFollowsTheMessageBeingHandled) {
  // Both keys are queued before either is handled. By then the latest input has no Shift, yet the
  // first message must still see it held.
  Key(SDLK_a, KMOD_LSHIFT);
  Key(SDLK_b, KMOD_NONE);
  Drain();
  ASSERT_GE(gSeen.size(), 2u);
  EXPECT_TRUE(gSeen[0].shiftDown);
  EXPECT_FALSE(gSeen.back().shiftDown);
}

TEST_F(WindowMessages, TextArrivesAsUtf16CodeUnitsAndControlKeysGiveCharacters) {
  // The bytes are "a", U+00E9 and U+1F600. The last lies above 0xFFFF and so arrives as two
  // messages, the surrogates 0xD83D and 0xDE00: four WM_CHARs for three characters.
  Text("a\xC3\xA9\xF0\x9F\x98\x80");
  Key(SDLK_RETURN, KMOD_NONE);
  Key(SDLK_c, KMOD_LCTRL);
  // A plain letter gives only its key-down here: its character would come from a text event, and
  // none is pushed.
  Key(SDLK_x, KMOD_NONE);
  Drain();
  std::vector<WPARAM> chars;
  std::vector<UINT> order;
  for (const Seen& s : gSeen) {
    order.push_back(s.message);
    if (s.message == WM_CHAR) chars.push_back(s.wParam);
  }
  EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 0xE9, 0xD83D, 0xDE00, 13, 3}));
  // The character of a key comes right after its key-down, before the next key.
  const std::vector<UINT> expected = {WM_CHAR, WM_CHAR, WM_CHAR, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYDOWN};
  EXPECT_EQ(order, expected);
}

TEST_F(WindowMessages, MouseMessagesCarryClientPositionAndKeyFlags) {
  // Shift stays down through the whole sequence, so MK_SHIFT is expected in the mouse messages; it
  // is let go at the end.
  Key(SDLK_LSHIFT, KMOD_LSHIFT);
  Motion(30, 40);
  Button(SDL_BUTTON_LEFT, true, 1, 31, 41);
  Button(SDL_BUTTON_LEFT, false, 1, 31, 41);
  Button(SDL_BUTTON_LEFT, true, 2, 31, 41);
  Button(SDL_BUTTON_LEFT, false, 2, 31, 41);
  Button(SDL_BUTTON_X2, true);
  Button(SDL_BUTTON_X2, false);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = id_;
  wheel.wheel.y = -1;
  SDL_PushEvent(&wheel);
  Drain();
  std::vector<Seen> mouse;
  // The range takes in WM_MOUSEWHEEL, which lies between the two bounds. The eight messages are
  // the move, down, up, double click, up, X down, X up and wheel.
  for (const Seen& s : gSeen)
    if (s.message >= WM_MOUSEMOVE && s.message <= WM_XBUTTONDBLCLK) mouse.push_back(s);
  ASSERT_EQ(mouse.size(), 8u);
  EXPECT_EQ(mouse[0].message, WM_MOUSEMOVE);
  EXPECT_EQ(GET_X_LPARAM(mouse[0].lParam), 30);
  EXPECT_EQ(GET_Y_LPARAM(mouse[0].lParam), 40);
  EXPECT_EQ(mouse[0].wParam, MK_SHIFT);
  EXPECT_EQ(mouse[1].message, WM_LBUTTONDOWN);
  EXPECT_EQ(mouse[1].wParam, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(GET_X_LPARAM(mouse[1].lParam), 31);
  EXPECT_EQ(mouse[2].message, WM_LBUTTONUP);
  // The flags give the state after the event: a press includes its own button, a release no longer
  // does.
  EXPECT_EQ(mouse[2].wParam, MK_SHIFT);
  EXPECT_EQ(mouse[3].message, WM_LBUTTONDBLCLK);
  EXPECT_EQ(mouse[5].message, WM_XBUTTONDOWN);
  EXPECT_EQ(GET_XBUTTON_WPARAM(mouse[5].wParam), XBUTTON2);
  // The high word names the X button that changed, so the key flags are compared in the low word
  // alone.
  EXPECT_EQ(LOWORD(mouse[5].wParam), MK_XBUTTON2 | MK_SHIFT);
  EXPECT_EQ(mouse[7].message, WM_MOUSEWHEEL);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(mouse[7].wParam), -WHEEL_DELTA);
  Key(SDLK_LSHIFT, KMOD_NONE, false);
  Drain();
}

TEST_F(WindowMessages, FullScreenBackBufferSizeScalesPointerPositions) {
  // The window is 640 by 480, so positions are halved: 100, 300 becomes 50, 150.
  SetLogicalClientSize(hwnd_, 320, 240);
  RECT rc;
  ASSERT_TRUE(GetClientRect(hwnd_, &rc));
  EXPECT_EQ(rc.right, 320);
  Motion(100, 300);
  Drain();
  ASSERT_FALSE(gSeen.empty());
  EXPECT_EQ(GET_X_LPARAM(gSeen.back().lParam), 50);
  EXPECT_EQ(GET_Y_LPARAM(gSeen.back().lParam), 150);
  POINT p;
  ASSERT_TRUE(GetCursorClientPos(hwnd_, &p));
  EXPECT_EQ(p.x, 50);
  SetLogicalClientSize(hwnd_, 0, 0);
}

TEST_F(WindowMessages, WindowEventsBecomeActivationAndClose) {
  WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  // The second focus gain changes nothing and gives no message, so four events make three
  // messages.
  WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  WindowEvent(SDL_WINDOWEVENT_CLOSE);
  Drain();
  ASSERT_EQ(gSeen.size(), 3u);
  EXPECT_EQ(gSeen[0].message, WM_ACTIVATE);
  EXPECT_EQ(gSeen[0].wParam, WA_ACTIVE);
  EXPECT_EQ(gSeen[1].message, WM_ACTIVATE);
  EXPECT_EQ(gSeen[1].wParam, WA_INACTIVE);
  EXPECT_EQ(gSeen[2].message, WM_CLOSE);
  EXPECT_TRUE(IsWindow(hwnd_));  // the procedure decides what a close request does
}

// The close box used a second time soon after the first ends the program: the quit message
// comes instead of another WM_CLOSE. Later, a close request is a close request again.
TEST_F(WindowMessages, SecondCloseSoonAfterTheFirstQuits) {
  SetMessageClockForTest(FakeClock);
  gClock = 5000;
  // Pumps by hand rather than with Drain, which would swallow the WM_QUIT looked for here.
  auto closeAndRead = [&](DWORD at) {
    gClock = at;
    gSeen.clear();
    WindowEvent(SDL_WINDOWEVENT_CLOSE);
    std::vector<UINT> got;
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      got.push_back(m.message);
      if (m.message != WM_QUIT) DispatchMessage(&m);
    }
    return got;
  };
  EXPECT_EQ(closeAndRead(5000), std::vector<UINT>{WM_CLOSE});
  // This is 1500 ms after the first request; the next one comes 13500 ms later and counts as a
  // first request again.
  EXPECT_EQ(closeAndRead(6500), std::vector<UINT>{WM_QUIT});
  EXPECT_EQ(closeAndRead(20000), std::vector<UINT>{WM_CLOSE});
  EXPECT_TRUE(IsWindow(hwnd_));
}

TEST_F(WindowMessages, TimersQuitAndPostedMessagesKeepTheirPriorities) {
  SetMessageClockForTest(FakeClock);
  gClock = 1000;
  // Set after the fake clock is in place, so the timer is first due at 1250.
  SetTimer(hwnd_, 7, 250, nullptr);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  gClock += 250;
  // Posted when the timer is already due, yet delivered before it: WM_TIMER gives way to posted
  // messages.
  PostMessage(hwnd_, WM_USER, 5, 0);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER);
  // PM_NOREMOVE only looks, so the same WM_TIMER must come again from the next call.
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  // Quitting is asked for first but delivered last, after the message posted behind it.
  PostQuitMessage(3);
  PostMessage(hwnd_, WM_USER + 2, 0, 0);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(static_cast<int>(m.wParam), 3);
  EXPECT_TRUE(KillTimer(hwnd_, 7));
  // Four periods pass, so a timer still alive would show itself.
  gClock += 1000;
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowMessages, HoverAndLeaveAreReportedOncePerTracking) {
  SetMessageClockForTest(FakeClock);
  gClock = 5000;
  Motion(50, 50);
  Drain();
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_HOVER | TME_LEAVE;
  tme.hwndTrack = hwnd_;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  gSeen.clear();
  // One millisecond short of the hover time, so nothing may be reported yet.
  gClock += kHoverTimeMs - 1;
  Drain();
  EXPECT_TRUE(gSeen.empty());
  Motion(60, 50);  // moving out of the hover rectangle starts the wait again
  Drain();
  gClock += kHoverTimeMs - 1;
  Drain();
  gClock += 1;
  Drain();
  // The mouse rests for three more hover times, but one tracking request gives one WM_MOUSEHOVER.
  gClock += kHoverTimeMs * 3;
  Drain();
  WindowEvent(SDL_WINDOWEVENT_LEAVE);
  WindowEvent(SDL_WINDOWEVENT_ENTER);
  // The second leave finds no tracking left, as the first used it up, so only one WM_MOUSELEAVE is
  // expected.
  WindowEvent(SDL_WINDOWEVENT_LEAVE);
  Drain();
  std::vector<UINT> got;
  for (const Seen& s : gSeen) got.push_back(s.message);
  EXPECT_EQ(got, (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSEHOVER, WM_MOUSELEAVE}));
}

TEST_F(WindowMessages, ClipboardKeepsUtf8Text) {
  const std::string text = "Quill \xE2\x9C\x92 marsh";
  ASSERT_TRUE(SetClipboardUtf8(text));
  std::string back;
  ASSERT_TRUE(GetClipboardUtf8(&back));
  EXPECT_EQ(back, text);
}

TEST_F(WindowMessages, FoundByClassFromAnotherProcessAndRaised) {
  // The window has to be inactive first: activation is reported only when it changes, and the test
  // waits for that message.
  WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  Drain();
  gSeen.clear();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Another program finds the window by its class name and asks for it to come to the front.
    execl(KS_RAISE_WINDOW_DRIVER, "raise_window_driver", class_.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _Exit ends the child without running the exit handlers copied
    // from the test process, and the parent sees status 4.
    std::_Exit(4);
  }
  int status = 0;
  // Nothing pumps the window during this wait, so the driver has to finish without an answer from
  // it.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The requests may still be on their way: the window is pumped until they are taken in.
  ASSERT_TRUE(waits::WaitUntil([this] {
    Drain();
    return !gSeen.empty();
  }));
  EXPECT_EQ(gSeen[0].message, WM_ACTIVATE);
  EXPECT_EQ(gSeen[0].wParam, WA_ACTIVE);
  EXPECT_EQ(GetForegroundWindow(), hwnd_);
  EXPECT_EQ(FindWindow("no-such-window-class"), nullptr);
}

// Open descriptors of this process.
int OpenDescriptors() {
  int n = 0;
  // Listing the directory opens a descriptor that is counted as well. It is there in every call,
  // so differences between two counts are right.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// A connection to the window's socket as another process of the same user makes it.
int ConnectToWindow(const std::string& cls) {
  const std::string name = "ks-window:" + std::to_string(geteuid()) + ":" + cls;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The first byte of sun_path stays zero, which on Linux puts the name in the abstract namespace,
  // with no file behind it.
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  // Non-blocking, because the same thread has to accept the connection later by pumping: a connect
  // that waited for room in the queue would never return.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  // The length ends exactly at the name. In the abstract namespace trailing zero bytes would count
  // as part of it and the address would not match.
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Connections that pile up (a process holding thousands) are not all kept: the window keeps a
// few and lets the oldest go, so the game's descriptors stay free for its files.
TEST_F(WindowMessages, ConnectionsOfOtherProcessesAreBounded) {
  Drain();
  const int before = OpenDescriptors();
  std::vector<int> held;
  for (int i = 0; i < 60; ++i) {
    const int fd = ConnectToWindow(class_);
    if (fd >= 0) held.push_back(fd);
    // Pumping lets the window take in the new connection before the next one is made.
    Drain();
  }
  EXPECT_EQ(held.size(), 60u) << "every connection was taken in";
  // Ours are 60; the window's own side may keep a handful.
  EXPECT_LE(OpenDescriptors() - before, 60 + 8);
  // The oldest connections were closed from the window's side.
  char c = 0;
  // 0 means the other side has closed. On a connection still open, this non-blocking read would
  // give -1.
  EXPECT_EQ(read(held.front(), &c, 1), 0);
  for (int fd : held) close(fd);
}

// Only a process of the same user is kept: another user's connection is closed at once (only a
// test run by root can make one).
TEST_F(WindowMessages, ConnectionsOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // The child writes a byte here once it has connected and sent its request, so the parent starts
  // pumping only when there is something to refuse.
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(result[0]);
    // Built before the user changes, since geteuid() would afterwards give 65534 and name another
    // socket.
    const std::string name = "ks-window:" + std::to_string(geteuid()) + ":" + class_;
    // The group goes first: once the user is no longer root, the group can't be changed.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) std::_Exit(1);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())) != 0)
      std::_Exit(2);
    (void)!write(fd, "F", 1);
    (void)!write(result[1], "c", 1);
    // The window closes the connection: the read ends (reset, as the request was not read).
    char c = 0;
    // This socket blocks, so the read waits until the window's side closes.
    const ssize_t got = read(fd, &c, 1);
    std::_Exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 3);
  }
  // With the parent's write end closed, a child that exits early makes the read below return 0
  // instead of waiting forever.
  close(result[1]);
  char c = 0;
  ASSERT_EQ(read(result[0], &c, 1), 1);
  // Makes the window inactive, so that a raise by the child would show as a WM_ACTIVATE.
  WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  Drain();
  gSeen.clear();
  // The window is pumped until the child has seen its connection closed.
  waits::WaitUntil([this, pid] {
    Drain();
    return !waits::Running(pid);
  });
  // The child's status tells the failures apart: 1 for changing user, 2 for connecting, 3 for a
  // read that ended in neither a close nor a reset.
  EXPECT_EQ(waits::WaitExit(pid, 0), 0) << "the connection was kept";
  for (const Seen& s : gSeen) EXPECT_NE(s.message, UINT(WM_ACTIVATE)) << "another user raised the window";
  close(result[0]);
}

}  // namespace
