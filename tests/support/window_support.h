#pragma once

// Doubles for window tests: a platform host, a window script, a window that records what it
// receives, a renderer recorder and a debug-log reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/animtask.h"
#include "core/base/debuglog.h"
#include "core/window/message.h"
#include "core/window/modalwindow.h"
#include "core/render/renderer.h"
#include "core/window/screen.h"
#include "core/base/tasklist.h"
#include "core/window/windowmanager.h"
#include "core/window/windowstyle.h"
#include "support/renderer_end.h"
#include "support/temp_folder.h"
#include "platform/rendererimpl.h"

namespace wintest {

using namespace QM50;

inline uint32_t gNow = 100000;
inline uint32_t FakeNow() { return gNow; }

// Stands in for the platform by recording requests instead of acting on them: Quit notes the code
// and returns, so the test goes on running.
class FakeHost : public TWindowHost {
 public:
  TTaskList* GetTaskList() override { return &tasks; }
  bool IsDeviceReady() override { return deviceReady; }
  bool IsRenderDeviceReady() override { return deviceReady; }
  void Quit(int32_t code) override { quitCodes.push_back(code); }
  void OpenUrl(const str& address) override { urls.push_back(address.c_str()); }
  str GetKeyName(int32_t code) override {
    switch (code) {
      case 13: return "Enter";
      case 27: return "Escape";
      case -128: return "Up";
      case -127: return "Down";
      case -1: return "Delete";
      default:
        // Codes -100 to -89 give F1 to F12: -100 + 101 = 1 and -89 + 101 = 12.
        if (code >= -100 && code <= -89) return str::Format("F%d", code + 101);
        str s;
        // A positive code without a name of its own becomes that one character; zero and the
        // remaining negative codes give an empty string.
        if (code > 0) s.AppendChar(code);
        return s;
    }
  }
  void UpdateLoader() override { ++loaderUpdates; }

  TTaskList tasks;
  bool deviceReady = true;
  std::vector<int32_t> quitCodes;
  std::vector<std::string> urls;
  int loaderUpdates = 0;
};

// Keeps the messages that reach the script stage.
class FakeScript : public TWindowScriptLink {
 public:
  bool OnScriptMessage(TMessage* message, void* /*command*/) override {
    // The raw pointer goes into a unique_ptr, so this double owns the message from here on and a
    // test can still inspect it after the event has been handled.
    received.emplace_back(message);
    return true;
  }
  void SetCurrentWindow(TWindow* window) override { current = window; }
  void PushParentWindow(TWindow* window) override { parents.push_back(window); }
  void PopParentWindow() override {
    // Calling pop_back on an empty vector is undefined, so a pop without a matching push is
    // ignored.
    if (!parents.empty()) parents.pop_back();
  }
  int Resume(int nargs) override {
    resumes.push_back(nargs);
    return 1;
  }
  void RegisterWindowType(const str& name, TWindowClassId) override { types.push_back(name.c_str()); }
  bool DoFile(const str& file) override {
    files.push_back(file.c_str());
    return true;
  }
  lua_State* GetLuaState() override { return nullptr; }
  TTask* TakeTask() override { return nullptr; }

  std::vector<std::unique_ptr<TMessage>> received;
  TWindow* current = nullptr;
  std::vector<TWindow*> parents;
  std::vector<int> resumes;
  std::vector<std::string> types;
  std::vector<std::string> files;
};

// Describes a window without a script.
class MapStyle : public TWindowStyle {
 public:
  MapStyle(std::initializer_list<std::pair<const std::string, std::string>> values) : values(values) {}
  double GetFloat(const char* key, double def) const override {
    auto it = values.find(key);
    // A missing key gives the default, but a value that does not start with a number makes
    // std::stod throw.
    return it == values.end() ? def : std::stod(it->second);
  }
  // Goes through GetFloat and cuts the fraction off, so "2.9" reads as 2.
  int GetInt(const char* key, int def) const override { return int(GetFloat(key, def)); }
  str GetString(const char* key, const str& def) const override {
    auto it = values.find(key);
    return it == values.end() ? def : str(it->second.c_str());
  }
  bool GetBool(const char* key, bool def) const override {
    auto it = values.find(key);
    // A key that is present counts as true just for the exact text "true"; "1" reads as false even
    // when the default is true.
    return it == values.end() ? def : it->second == "true";
  }
  std::map<std::string, std::string> values;
};

using Log = std::vector<std::string>;

// Records every callback as "name:what"; answers true for those named in `consume`.
class RecWindow : public TWindow {
 public:
  RecWindow(Log* log, const char* name, TRect rect = TRect(), std::string consume = "") : log(log), consume(consume) {
    SetName(name);
    SetPosition(rect.left, rect.top);
    SetSize(rect.Width(), rect.Height());
  }
  ~RecWindow() override {
    // The destructor still writes to the log, so the Log must outlive the window, or the pointer
    // must be null.
    if (log) log->push_back(Name() + ":deleted");
  }
  std::string Name() const { return GetName().c_str(); }
  // Writes the line first, then runs the hook, then works out the answer, so a hook can change
  // consume for the very callback it sees. With the name "a", a press at (3, 4) is logged as
  // "a:down(3,4)", while hook and consume get just "down".
  bool Rec(const std::string& what, const TPoint* p = nullptr) {
    std::string line = Name() + ":" + what;
    if (p) line += "(" + std::to_string(p->x) + "," + std::to_string(p->y) + ")";
    if (log) log->push_back(line);
    if (hook) hook(what);
    // consume: space-separated prefixes of the callbacks that answer true.
    std::istringstream tokens(consume);
    for (std::string t; tokens >> t;)
      if (what.rfind(t, 0) == 0) return true;
    return false;
  }
  void Draw() override { Rec("draw"); }
  void PostDraw() override { Rec("postdraw"); }
  bool OnMouseDown(const TPoint& p) override { return Rec("down", &p); }
  bool OnMouseButtonEvent(const TPoint& p, int32_t kind) override { return Rec("button" + std::to_string(kind), &p); }
  bool OnMouseUp(const TPoint& p) override { return Rec("up", &p); }
  bool OnMouseMove(const TPoint& p) override { return Rec("move", &p); }
  bool OnMouseHover(const TPoint& p) override { return Rec("hover", &p); }
  bool OnMouseLeave() override { return Rec("leave"); }
  bool OnKeyDown(uint8_t key, int32_t mods) override {
    return Rec("keydown" + std::to_string(key) + "/" + std::to_string(mods));
  }
  bool OnKeyUp(uint8_t key) override { return Rec("keyup" + std::to_string(key)); }
  bool OnChar(const str& c) override { return Rec(std::string("char") + c.c_str()); }
  bool OnMessage(TMessage* m) override { return Rec("msg" + std::to_string(m->type) + "=" + m->name.c_str()); }
  void OnSetFocus(TWindow*) override { Rec("focus"); }
  void OnFlagsChanged() override { Rec("flags"); }
  void OnModalPopped() override { Rec("popped"); }
  // Rec stands first so that the call is logged even while keepAnimating is true; the answer is
  // false when keepAnimating is off and consume does not name "animate".
  bool OnAnimate() override { return Rec("animate") || keepAnimating; }

  Log* log;
  std::string consume;
  std::function<void(const std::string&)> hook;
  bool keepAnimating = true;
};

// Logs just its drawing, its popping and its deletion; input and messages keep the behaviour of
// TModalWindow, so that can be tested as it is.
class RecModal : public TModalWindow {
 public:
  RecModal(Log* log, const char* name, TRect rect = TRect()) : log(log) {
    SetName(name);
    SetPosition(rect.left, rect.top);
    SetSize(rect.Width(), rect.Height());
  }
  ~RecModal() override {
    if (log) log->push_back(std::string(GetName().c_str()) + ":deleted");
  }
  void Draw() override {
    if (log) log->push_back(std::string(GetName().c_str()) + ":draw");
  }
  void OnModalPopped() override {
    if (log) log->push_back(std::string(GetName().c_str()) + ":popped");
  }
  Log* log;
};

// Reads the lines of the debug log written since the fixture opened it.
class LogReader {
 public:
  LogReader() : folder("winlog_"), dir(folder.path()) { OpenLog(str(dir.string().c_str())); }
  // This body runs before the members are destroyed, so the log is switched away from the folder
  // before TempFolder removes it.
  ~LogReader() { OpenLog(nullptr); }
  // Reads the file afresh on each call; a file that cannot be opened gives an empty text.
  std::string Text() const {
    std::ifstream in(GetLogFileName().c_str(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  int Count(const std::string& needle) const {
    const std::string t = Text();
    int n = 0;
    // The search resumes one character after the last hit, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
    return n;
  }
  // Must stay declared before dir, which is initialised from its path.
  TempFolder folder;
  std::filesystem::path dir;
};

// A manager with a host, a script and a screen of 800 x 600, on a fake clock.
class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock, the renderer and the skip-next-char flag are shared by the whole process, so they
    // are set here before the manager exists; otherwise state left by an earlier test could leak
    // in.
    gNow = 100000;
    TClock::SetTimeSource(&FakeNow);
    TAnimTask::SetTimeSource(&FakeNow);
    rtest::EndRenderer();
    TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetFinished);
    TRendererImpl::Instance()->SetDisplaySize(800, 600);
    TWindow::SetSkipNextChar(false);
    wm = std::make_unique<TWindowManager>();
    wm->SetHost(&host);
    wm->SetScript(&script);
    screen = new TScreen();
    wm->SetRootWindow(screen);
  }
  void TearDown() override {
    // The log is declared after wm and would be destroyed before it, so the manager has to go
    // here, while windows deleted along with it can still write their "deleted" lines.
    wm.reset();
    rtest::EndRenderer();
    TModalWindow::SetButtonOps(TDialogButtonOps());
    TClock::SetTimeSource(nullptr);
    TAnimTask::SetTimeSource(nullptr);
  }

  void Event(int32_t type, int32_t param, int32_t x, int32_t y, int32_t mods = 0) {
    wm->HandleEvent(TInputEvent(type, param, x, y, mods));
  }
  // Names of the script-stage messages as "type=name".
  std::vector<std::string> ScriptMessages() {
    std::vector<std::string> out;
    for (auto& m : script.received) out.push_back(std::to_string(m->type) + "=" + m->name.c_str());
    return out;
  }

  FakeHost host;
  FakeScript script;
  std::unique_ptr<TWindowManager> wm;
  TScreen* screen = nullptr;
  Log log;
};

}  // namespace wintest
