// Keys and text input of the game window reach a text edit as the characters it needs: the
// text input gives printable characters only, so Backspace, Tab, Enter and Escape must come
// from the key presses.

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "core/window/textedit.h"
#include "host/win32/window.h"
#include "platform/platformdata.h"
#include "support/window_support.h"

using namespace wintest;

namespace {

TWindowManager* gManager = nullptr;
std::vector<int32_t> gChars;

// Hands the window's key and character messages to the window system the way the platform's
// window procedure does.
host::LRESULT GameProc(host::HWND, host::UINT msg, host::WPARAM wp, host::LPARAM) {
  if (!gManager) return 0;
  if (msg == host::WM_CHAR) {
    gChars.push_back(int32_t(wp));
    gManager->HandleEvent(TInputEvent(TInputEvent::kChar, int32_t(wp), -10000, -10000));
  } else if (msg == host::WM_KEYDOWN) {
    gManager->HandleEvent(TInputEvent(TInputEvent::kKeyDown, TranslateVirtualKey(uint32_t(wp)), -10000, -10000));
  }
  return 0;
}

class EditKeys : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_TRUE(host::InitVideo());
    host::WNDCLASS wc;
    wc.lpfnWndProc = GameProc;
    wc.lpszClassName = "edit-keys-test";
    host::RegisterClass(wc);
    hwnd = host::CreateWindowEx(0, "edit-keys-test", "t", 0, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    id = SDL_GetWindowID(host::GetSdlWindow(hwnd));
    Pump();
    gChars.clear();
    gManager = wm.get();
    dialog = new RecModal(&log, "dialog", TRect(0, 0, 320, 200));
    wm->PushModal(dialog);
  }
  void TearDown() override {
    gManager = nullptr;
    host::DestroyWindow(hwnd);
    host::UnregisterClass("edit-keys-test");
    Pump();
    WindowFixture::TearDown();
  }
  void Pump() {
    host::MSG m;
    while (host::PeekMessage(&m, nullptr, 0, 0, host::PM_REMOVE)) {
      if (m.message == host::WM_QUIT) continue;
      host::TranslateMessage(&m);
      host::DispatchMessage(&m);
    }
  }
  void Key(SDL_Keycode sym) {
    for (bool down : {true, false}) {
      SDL_Event e{};
      e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.windowID = id;
      e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.sym = sym;
      SDL_PushEvent(&e);
    }
  }
  void Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
  }
  TTextEdit* MakeEdit(const char* name, int32_t y) {
    MapStyle style{{"name", name}, {"y", std::to_string(y)}, {"w", "300"}, {"h", "30"}};
    auto* edit = new TTextEdit();
    dialog->AddChild(edit, true);
    edit->Init(style);
    return edit;
  }
  host::HWND hwnd = nullptr;
  uint32_t id = 0;
  RecModal* dialog = nullptr;
};

TEST_F(EditKeys, ControlKeysTypeTheirCharactersIntoTheEdit) {
  TTextEdit* user = MakeEdit("user", 0);
  TTextEdit* pass = MakeEdit("pass", 40);
  wm->SetFocus(user);

  Text("abc");
  Key(SDLK_BACKSPACE);
  Key(SDLK_LEFT);
  Text("X");
  Key(SDLK_TAB);
  Text("pw");
  Key(SDLK_RETURN);
  Key(SDLK_ESCAPE);
  Pump();

  EXPECT_EQ(gChars, (std::vector<int32_t>{'a', 'b', 'c', 8, 'X', 9, 'p', 'w', 13, 27}));
  EXPECT_EQ(user->GetText(), str("aXb"));
  EXPECT_EQ(pass->GetText(), str("pw"));
  EXPECT_EQ(wm->GetFocus(), pass);
  // Enter and Escape are left to the dialog, which turns them into its default action.
  int defaults = 0;
  for (const std::string& m : ScriptMessages()) defaults += m == "2=";
  EXPECT_EQ(defaults, 2);
}

}  // namespace
