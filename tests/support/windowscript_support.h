#pragma once

// A window manager with a fake host, the real window script and an 800 x 600 screen, on a
// fake clock; dialog files go to a scratch folder.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

#include "core/window/luamessage.h"
#include "core/window/windowscript.h"
#include "support/script_util.h"
#include "support/window_support.h"

namespace wsctest {

using namespace QM50;
using wintest::FakeHost;
using wintest::gNow;

class ScriptWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 100000;
    TClock::SetTimeSource(&wintest::FakeNow);
    TAnimTask::SetTimeSource(&wintest::FakeNow);
    rtest::EndRenderer();
    TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetFinished);
    TRendererImpl::Instance()->SetDisplaySize(800, 600);
    TWindow::SetSkipNextChar(false);
    wm = std::make_unique<TWindowManager>();
    wm->SetHost(&host);
    script = new TWindowScript();
    wm->SetScript(script);  // the host's task list owns it from now on
    screen = new TScreen();
    wm->SetRootWindow(screen);
  }
  void TearDown() override {
    wm.reset();
    host.tasks.Clear();
    rtest::EndRenderer();
    TModalWindow::SetButtonOps(TDialogButtonOps());
    TClock::SetTimeSource(nullptr);
    TAnimTask::SetTimeSource(nullptr);
  }

  void Run(const std::string& code) { script->DoLuaString(str(code.c_str())); }
  // Starts a coroutine running the body.
  void Start(const std::string& body) { Run("return function() " + body + " end"); }
  std::string Global(const char* name) { return script->GetGlobalString(name).c_str(); }
  double Number(const char* name) { return script->GetGlobalNumber(name); }
  // Evaluates a Lua expression to text.
  std::string Eval(const std::string& expression) {
    Run("result = tostring(" + expression + ")");
    return Global("result");
  }
  // A global of the main state as text without running any Lua: booleans as "true"/"false",
  // tables as their length, nil as "nil".
  std::string Peek(const char* name) {
    lua_State* L = script->GetLuaState();
    lua_getglobal(L, name);
    std::string out;
    switch (lua_type(L, -1)) {
      case LUA_TNIL: out = "nil"; break;
      case LUA_TBOOLEAN: out = lua_toboolean(L, -1) ? "true" : "false"; break;
      case LUA_TTABLE: out = std::to_string(lua_objlen(L, -1)); break;
      default: out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"; break;
    }
    lua_pop(L, 1);
    return out;
  }
  // One update of the window manager, some time later.
  void Pass(uint32_t ms = 20) {
    gNow += ms;
    wm->Update();
  }
  void Event(int32_t type, int32_t x, int32_t y) { wm->HandleEvent(TInputEvent(type, 0, x, y, 0)); }
  void Click(int32_t x, int32_t y) {
    Event(TInputEvent::kMouseMove, x, y);
    Event(TInputEvent::kLeftDown, x, y);
    Event(TInputEvent::kLeftUp, x, y);
  }
  std::string Dialog(const std::string& name, const std::string& text) {
    const std::string file = scratch.Write(name, text);
    return file;
  }
  TWindow* Find(const char* name) {
    TWindow* top = wm->GetTopModal();
    return top ? top->FindChildWindow(name, -1) : nullptr;
  }

  script_test::TScratch scratch;
  FakeHost host;
  std::unique_ptr<TWindowManager> wm;
  TWindowScript* script = nullptr;
  TScreen* screen = nullptr;
};

}  // namespace wsctest
