// The window script: dialogs built from Lua, the waiting coroutine and its message delivery,
// and the native functions scripts call.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>

#include <string>
#include <vector>

#include "core/base/appservices.h"
#include "core/file/settings.h"
#include "core/sound/soundmanager.h"
#include "core/window/button.h"
#include "host/dsound/mixer.h"
#include "core/window/image.h"
#include "core/window/layeredwindow.h"
#include "core/window/modalwindow.h"
#include "core/script/luafunction.h"
#include "core/render/renderer.h"
#include "core/window/slider.h"
#include "core/window/windowdescriptions.h"
#include "support/windowscript_support.h"

namespace {

using namespace QM50;
using wsctest::ScriptWindowFixture;

using WindowScript = ScriptWindowFixture;

// Runs a modal dialog end to end: the script stops inside DoModal, a click on a button with close
// = true ends the dialog, and DoModal returns that button's name to the script.
TEST_F(WindowScript, DoModalReturnsTheNameOfTheCloseButtonClicked) {
  const std::string file = Dialog("ask.lua",
                                  "MakeDialog{ name = 'ask',\n"
                                  "  Button{ name = 'yes', x = 10, y = 10, w = 80, h = 30, close = true },\n"
                                  "  Button{ name = 'no', x = 100, y = 10, w = 80, h = 30, close = true },\n"
                                  "}\n");
  Start("answer = DoModal('" + file + "') done = true");
  // The count includes the modal layer that is there before the dialog opens, so one open dialog
  // reads as 2 and the closed state further down as 1.
  ASSERT_EQ(wm->GetModalCount(), 2);
  EXPECT_EQ(std::string(wm->GetTopModal()->GetName().c_str()), "ask");
  EXPECT_EQ(script->GetWaitState(), TWindowScript::kWaiting);
  for (int i = 0; i < 3; ++i) Pass();  // the script polls once per pass and keeps waiting
  EXPECT_EQ(Eval("done"), "nil");

  // The point falls in 'no', which spans x 100 to 180 and y 10 to 40. 'yes' ends at x 90, so an
  // answer of 'yes' would mean the wrong button was hit.
  Click(130, 25);
  // The result may take more than one pass to reach the script. The limit of three makes a script
  // that never resumes fail the next check instead of hanging the test run.
  for (int i = 0; i < 3 && Eval("done") != "true"; ++i) Pass();
  EXPECT_EQ(Eval("done"), "true");
  EXPECT_EQ(Global("answer"), "no");
  // The global that carries the result must be empty again once DoModal has returned, or a later
  // dialog could pick up this answer.
  EXPECT_EQ(Eval("gReturnValue"), "nil");
  EXPECT_EQ(wm->GetModalCount(), 1);
  // The search text leaves out the first letter so that it matches both "Error" and "error".
  EXPECT_EQ(scratch.CountLines("rror"), 0) << scratch.Log();
}

// A close message the script makes names its current dialog: posted, it closes that dialog.
TEST_F(WindowScript, ACloseMessageMadeByTheScriptClosesItsDialog) {
  const std::string file = Dialog("closing.lua", "MakeDialog{ name = 'closing', Button{ name = 'b', w = 80, h = 30 } }\n");
  Start("DoModal('" + file + "') done = true");
  ASSERT_EQ(wm->GetModalCount(), 2);
  // Run executes this beside the coroutine that is still waiting in DoModal, so the message takes
  // its dialog from the script's current state and not from an argument.
  Run("PostMessage(CreateCloseMessage())");
  for (int i = 0; i < 3 && Eval("done") != "true"; ++i) Pass();
  EXPECT_EQ(Eval("done"), "true");
  EXPECT_EQ(wm->GetModalCount(), 1);
}

// Follows two styles through one dialog. SetStyle gives w = 50 and h = 20 to the entries after it;
// AppendStyle inside the panel replaces only h, so 'a' becomes 50 by 25, while 'c', which comes
// after the panel, is back to a height of 20.
TEST_F(WindowScript, NestedEntriesGoUnderTheirWindowAndStylesApplyToTheFollowingEntries) {
  const std::string file = Dialog("nest.lua",
                                  "MakeDialog{\n"
                                  "  SetStyle{ w = 50, h = 20 },\n"
                                  "  Window{ name = 'panel', x = 5, y = 6, w = 300, h = 200,\n"
                                  "    AppendStyle{ h = 25 },\n"
                                  "    BeginGroup(), Button{ name = 'a', type = kRadio },\n"
                                  "    Button{ name = 'b', y = 30, type = kRadio },\n"
                                  "  },\n"
                                  "  Button{ name = 'c', y = 100 },\n"
                                  "}\n");
  Start("DoModal('" + file + "')");
  TWindow* panel = Find("panel");
  ASSERT_NE(panel, nullptr);
  TWindow* a = Find("a");
  TWindow* c = Find("c");
  ASSERT_TRUE(a && c);
  EXPECT_EQ(a->GetParent(), panel);
  EXPECT_EQ(c->GetParent(), wm->GetTopModal());
  EXPECT_EQ(a->GetWidth(), 50);   // from the default style
  EXPECT_EQ(a->GetHeight(), 25);  // from the appended style
  EXPECT_EQ(c->GetHeight(), 20);  // the appended style ended with the panel's list
  // BeginGroup marks just the next window made: 'a' carries the flag and 'b', the following radio
  // button in the same list, does not.
  EXPECT_NE(a->GetFlags() & TWindow::kBeginGroup, 0u);
  EXPECT_EQ(Find("b")->GetFlags() & TWindow::kBeginGroup, 0u);
  EXPECT_EQ(script->GetParentCount(), 1);  // every constructor popped its window
}

// Each entry of this dialog has one defect, and each defect must cost exactly one log line without
// stopping the entries after it. The exact counts matter, since a repeated report would fail the
// test as much as a missing one.
TEST_F(WindowScript, BadDialogInputIsLoggedAndTheDialogStillOpens) {
  const std::string file = Dialog("bad.lua",
                                  "MakeDialog{\n"
                                  "  GenericWindow{ name = 'odd', x = 10, y = 10, w = 40, h = 40,\n"
                                  "    Button{ name = 'inner', w = 10, h = 10 } },\n"
                                  "  Bitmap{ name = 'pic', image = 'missing/none.png', x = 60 },\n"
                                  "  Button{ name = 'ok', graphics = { 'missing/n.png' }, y = 60, w = 30, h = 30 },\n"
                                  "  Button{ name = 'sizeless', y = 100 },\n"
                                  "  Bitmap{ name = 'blank', y = 100 },\n"
                                  "  Slider{ name = 'bare', y = 120, w = 100, h = 10 },\n"
                                  "}\n");
  // A type the program does not know, made by hand as a constructor of its own.
  Run("function GenericWindow(t) t.typename = 'NoSuchType' return function() DoWindow(t) end end");
  Start("DoModal('" + file + "')");
  TWindow* odd = Find("odd");
  ASSERT_NE(odd, nullptr);
  // An unknown type name falls back to a plain TWindow that still takes its layout from the style
  // and still accepts children, so 'inner' is not lost with its parent's type.
  EXPECT_STREQ(odd->GetClassName(), "TWindow");
  EXPECT_EQ(odd->GetWidth(), 40);
  ASSERT_NE(Find("inner"), nullptr);
  EXPECT_EQ(Find("inner")->GetParent(), odd);
  TImage* pic = TImage::Cast(Find("pic"));
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->GetTexture(), nullptr);
  EXPECT_EQ(pic->GetFlags() & TWindow::kOpaque, 0u);  // an empty image hides nothing below it
  ASSERT_NE(Find("ok"), nullptr);
  EXPECT_EQ(scratch.CountLines("unknown window type 'NoSuchType'"), 1) << scratch.Log();
  EXPECT_EQ(scratch.CountLines("image 'missing/none.png' could not be loaded"), 1) << scratch.Log();
  EXPECT_EQ(scratch.CountLines("image 'missing/n.png' could not be loaded"), 1) << scratch.Log();
  // The script can give the empty picture an image later.
  const std::string stone = std::string("::") + KS_FIXTURES_DIR + "/p3d/stone.png";
  Run("SetBitmap('pic', '" + stone + "', 1)");
  EXPECT_NE(pic->GetTexture(), nullptr);
  EXPECT_EQ(Eval("ImageLoaded('pic')"), "true");
  // Keys a window cannot do without are reported; the window is made all the same.
  EXPECT_EQ(scratch.CountLines("TButton 'sizeless': no \"graphics\""), 1) << scratch.Log();
  EXPECT_EQ(scratch.CountLines("TImage 'blank': the style names no \"image\""), 1) << scratch.Log();
  EXPECT_EQ(scratch.CountLines("TSlider 'bare': the style names no \"sliderimage\""), 1) << scratch.Log();
  EXPECT_NE(Find("sizeless"), nullptr);
  EXPECT_NE(Find("bare"), nullptr);
  EXPECT_EQ(script->GetWaitState(), TWindowScript::kWaiting);
}

// Messages and commands that arrive while the script is busy wait in the library's queues and
// come out oldest first.
TEST_F(WindowScript, QueuedMessagesAndCommandsComeOutOldestFirst) {
  // The string has to exist before anything is queued, because the commands and the script below
  // append to it and Lua raises an error when nil is concatenated.
  Run("order = ''");
  // Busy: not started yet, so both go to the queues.
  wm->OnScriptMessage(new TMessage(1001, "first", nullptr), nullptr);
  wm->OnScriptMessage(new TMessage(1002, "second", nullptr), nullptr);
  Run("table.insert(gCommandQueue, function() order = order .. 'c1' end)"
      "table.insert(gCommandQueue, function() order = order .. 'c2' end)");
  Start("for i = 1, 2 do local m = WaitForMessage() order = order .. m.name end"
        " local m = WaitForMessage() order = order .. (m and m.name or 'none')");
  // The loop takes both queued messages during Start, without a pass. The third WaitForMessage
  // then finds no message and leaves the coroutine waiting, with the two commands still queued.
  EXPECT_EQ(Global("order"), "firstsecond");
  // Each wait that returns empty runs the oldest queued command and waits again.
  for (int i = 0; i < 3; ++i) Pass();
  // The first pass runs c1 and the second c2. The third finds no command left, so WaitForMessage
  // returns without a message and the script appends 'none'.
  EXPECT_EQ(Global("order"), "firstsecondc1c2none");
}

// A command that arrives while the script waits must not end the wait: it runs within
// OnScriptMessage, its result lands in gYieldResult, and the script's own WaitForMessage returns
// only for the real message sent afterwards.
TEST_F(WindowScript, ACommandDeliveredWhileWaitingRunsAtOnceAndTheScriptKeepsWaiting) {
  Start("got = WaitForMessage() gotName = got.name");
  Run("f = function() ran = (ran or 0) + 1 return 'r' end");
  lua_State* L = script->GetLuaState();
  // This pushes the function onto the Lua stack, where the TLuaFunction constructed next takes it
  // from, so nothing may be pushed between the two lines.
  lua_getglobal(L, "f");
  TLuaFunction command(L);
  wm->OnScriptMessage(nullptr, &command);
  EXPECT_EQ(Number("ran"), 1);
  EXPECT_EQ(Global("gYieldResult"), "r");
  // The variable is still unset here: Global reads nil as an empty string, whereas Eval spells it
  // out as "nil".
  EXPECT_EQ(Global("gotName"), "");
  EXPECT_EQ(script->GetWaitState(), TWindowScript::kWaiting);
  wm->OnScriptMessage(new TMessage(1000, "hello", nullptr), nullptr);
  // There is no Pass before this check, so delivering the message has to resume the coroutine by
  // itself, within the call above.
  EXPECT_EQ(Global("gotName"), "hello");
}

// Sends a message and a command both before and during FlushMessages. Neither message may show up
// in the later wait, but both commands must run.
TEST_F(WindowScript, FlushMessagesDropsMessagesButRunsCommands) {
  Run("order = ''");
  wm->OnScriptMessage(new TMessage(1001, "old", nullptr), nullptr);
  Run("table.insert(gCommandQueue, function() order = order .. 'queued' end)");
  Start("FlushMessages() flushed = true local m = WaitForMessage() order = order .. (m and m.name or 'none')");
  wm->OnScriptMessage(new TMessage(1001, "during", nullptr), nullptr);  // arrives during the flush
  Run("g = function() order = order .. 'during' end");
  lua_State* L = script->GetLuaState();
  lua_getglobal(L, "g");
  TLuaFunction command(L);
  wm->OnScriptMessage(nullptr, &command);
  for (int i = 0; i < 3 && Eval("flushed") != "true"; ++i) Pass();
  EXPECT_EQ(Eval("flushed"), "true");
  // The script has gone on to its own WaitForMessage by now. This pass lets that wait end empty,
  // which adds the closing 'none'.
  Pass();
  // 'during' comes first because a command delivered to a waiting script runs at once, while
  // 'queued' stays in gCommandQueue until a wait comes back empty. The names 'old' and 'during' of
  // the two messages were never appended; the 'during' seen here is from the command g.
  EXPECT_EQ(Global("order"), "duringqueuednone");
}

TEST_F(WindowScript, APostedMessageComesBackAsTheSameValue) {
  // The loop repeats because WaitForMessage can return empty before the posted message arrives.
  // rawequal compares identity without metamethods, so a copy with equal fields would not pass.
  Start("sent = CreateNamedMessage(1005, 'ping') PostMessage(sent) repeat back = WaitForMessage() until back"
        " same = rawequal(back, sent) name = back.name kind = back.type");
  for (int i = 0; i < 2; ++i) Pass();
  EXPECT_EQ(Eval("same"), "true");
  EXPECT_EQ(Global("name"), "ping");
  EXPECT_EQ(Number("kind"), 1005);
}

// The three movie calls need work done outside the coroutine, yet each must hand its result back
// as an ordinary return value. No Pass follows Start, so all of them have to finish within it, and
// gDeferredCommand must be empty afterwards so that none runs twice.
TEST_F(WindowScript, DeferredCommandsRunOutsideTheCoroutine) {
  Start("started = StartMovie('intro', false, true) playing = IsMoviePlaying()"
        " value = GetMovieVariable('v', 'dflt') after = true");
  EXPECT_EQ(Eval("after"), "true");
  EXPECT_EQ(Eval("started"), "false");
  EXPECT_EQ(Eval("playing"), "false");
  EXPECT_EQ(Global("value"), "dflt");
  EXPECT_EQ(Eval("gDeferredCommand"), "nil");
}

// One Lua expression and the text Eval gives for its value. Booleans and numbers are therefore
// compared as strings, such as "true" or "0.5".
struct NativeCase {
  const char* expression;
  const char* expected;
};

// The library's constants name what the natives deliver: message types as the window system
// numbers them, layout values as windows decode them, and setting keys as the store holds them.
TEST_F(WindowScript, LibraryConstantsMatchTheNativeValues) {
  const struct {
    const char* name;
    int32_t value;
  } numbers[] = {
      {"kGeneric", TMessage::kGeneric},
      {"kCloseWindow", TMessage::kCloseWindow},
      {"kDefaultAction", TMessage::kDefaultAction},
      {"kButtonPress", TMessage::kButtonPress},
      {"kPressAnyKey", TMessage::kPressAnyKey},
      {"kQuitNow", TMessage::kQuitNow},
      {"kModalClosed", TMessage::kModalClosed},
      {"kTextEditChanged", TMessage::kTextEditChanged},
      {"kCommandOnly", TMessage::kCommandOnly},
      {"kSliderValChanged", TMessage::kSliderValChanged},
      {"kSliderMouseUp", TMessage::kSliderMouseUp},
      {"kSliderPageUp", TMessage::kSliderPageUp},
      {"kSliderPageDown", TMessage::kSliderPageDown},
      {"kLowMemoryWarning", TMessage::kLowMemoryWarning},
      {"kUserMessageBase", TMessage::kUserMessageBase},
      {"kCenter", TWindow::kCenter},
      {"kMax", TWindow::kMax},
      {"kPush", TButton::kPush},
      {"kToggle", TButton::kToggle},
      {"kRadio", TButton::kRadio},
  };
  // Eval returns text, so a constant must print as a plain integer to match std::to_string; a name
  // the library does not define would read as "nil" and fail under its own name.
  for (const auto& c : numbers) EXPECT_EQ(Eval(c.name), std::to_string(c.value)) << c.name;

  const struct {
    const char* name;
    const char* key;
  } keys[] = {{"kCheatMode", "cheatmode"},         {"kGameName", "gamename"},
              {"kGameVersion", "version"},         {"kEncryptionKey", "encryptionkey"},
              {"kHiscoreLocalOnly", "hiscorelocal"}, {"kHiscoreAnonymous", "hiscoreanon"}};
  for (const auto& c : keys) EXPECT_EQ(Eval(c.name), c.key) << c.name;
}

// Joining the results of StripKeyFromLabel with a bar shows both return values: 'Save &As' gives
// the label and the key '@A', while 'Exit' gives an empty string as its key, since a nil would
// leave no bar at the end. In the same way select('#', ...) tells a call that returns nothing from
// one that returns nil.
TEST_F(WindowScript, TextAndNumberNatives) {
  const NativeCase cases[] = {
      {"_GetString('#Hello')", "Hello"},
      {"TagHotKey('f', 'File')", "<u>F</u>ile"},
      {"TagHotKey('alt-f', 'File')", "<u>F</u>ile"},
      {"TagHotKey('', 'File')", "File"},
      {"TagHotKey('z', 'File')", "File"},
      {"table.concat({StripKeyFromLabel('Save &As')}, '|')", "Save As|@A"},
      {"table.concat({StripKeyFromLabel('Exit')}, '|')", "Exit|"},
      {"GetWindowDepth()", "1"},
      {"Color(255, 0, 0)[4] .. ',' .. Color(255, 0, 0)[1]", "1,1"},
      {"FColor(1, 0, 0, 0.5)[4]", "0.5"},
      {"select('#', Facebook_IsLoggedIn())", "0"},
      {"Facebook_IsVersionTwo()", "false"},
      {"FB_GetTopModalWindow() == ''", "true"},
      {"GetGlobalIntPreference()", "0"},
      {"GetConfig('wsprobe', 'dflt')", "12"},
      {"GetConfig('wsmissing', 'dflt')", "dflt"},
      {"IsEnabled('wsprobe')", "true"},
      {"IsEnabled('wszero')", "false"},
      {"IsEnabled('wsmissing')", "false"},
  };
  // Both keys must be stored before the loop reads them. Together with 'wsmissing' they cover the
  // three outcomes of IsEnabled: "12" counts as enabled, while "0" and an absent key count as
  // disabled.
  TSettings::Set("wsprobe", "12");
  TSettings::Set("wszero", "0");
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

// A sound a script names is played once; a name that gives no sound is logged.
TEST_F(WindowScript, PlaySoundPlaysTheNamedSoundOnce) {
  // Switches sound output to manual for the length of the test and back to the device in the
  // destructor, which also runs when a check leaves the test early. It has to be declared before
  // the sound manager: locals are destroyed in reverse order, so the manager goes first, while the
  // output is still manual.
  struct ManualOutput {
    ManualOutput() { host::SetSoundOutputMode(host::SoundOutputMode::Manual); }
    ~ManualOutput() { host::SetSoundOutputMode(host::SoundOutputMode::Device); }
  } manualOutput;
  auto sounds = std::make_unique<TSoundManager>();
  // The suffix of the name puts the sound in group 3, which is the group whose instances are
  // counted below.
  const std::string click = std::string("::") + KS_FIXTURES_DIR + "/demo/assets/sounds/ui/click.ogg?group=3";
  Run("PlaySound('" + click + "')");
  EXPECT_EQ(sounds->GetInstances(3).size(), 1u);
  Run("PlaySound('no-such-sound.ogg')");
  EXPECT_EQ(scratch.CountLines("PlaySound: sound 'no-such-sound.ogg' not found"), 1) << scratch.Log();
}

// The application's clock and clipboard as a test sets them; registered while it lives.
class FakeApp final : public TAppServices {
 public:
  FakeApp() { TAppServices::Register(this); }
  // Registering null leaves no application behind instead of restoring an earlier one, so two of
  // these must not overlap.
  ~FakeApp() override { TAppServices::Register(nullptr); }
  uint32_t GetTime() const override { return now; }
  void Quit(int32_t) override {}
  bool OpenUrl(const str&) override { return false; }
  bool SetClipboardText(const str& text) override {
    // A refusal leaves the stored text untouched, so a test can tell a refused copy from a copy of
    // an empty string.
    if (clipboardTaken) clipboard = text.c_str();
    return clipboardTaken;
  }
  str GetClipboardText() override { return str(clipboard.c_str()); }
  bool IsDeviceReady() const override { return true; }
  void OnOutOfVideoMemory() override {}
  TRandom* GetRandom() override { return nullptr; }
  TStringTable* GetStringTable() const override { return nullptr; }
  TTaskList* GetTaskList() const override { return nullptr; }
  void GetDisplayMode(int32_t*, int32_t*, bool*, bool*, int32_t*) const override {}
  bool IsFullscreen() const override { return false; }
  void SetFullscreen(bool) override {}
  void SetDisplayMode(int32_t, int32_t, bool, bool, int32_t) override {}
  bool IsWindowedModeAllowed() const override { return true; }
  TPoint GetLetterboxOffset() const override { return TPoint(0, 0); }
  bool GetViewportScale(float*) const override { return false; }
  bool HasWindowManager() const override { return true; }
  void InvalidateWindows() override {}
  void PollHostPage() override {}
  uint32_t GetHostPausedMilliseconds() const override { return 0; }
  void OnHostWindowMessage(int32_t) override {}

  uint32_t now = 0;
  bool clipboardTaken = true;
  std::string clipboard;
};

// The timer and the clipboard are the application's; without one the timer is the clock's and
// nothing reaches a clipboard.
TEST_F(WindowScript, TimerAndClipboardComeFromTheApplication) {
  // These two checks need to come before FakeApp is constructed, because its constructor registers
  // it and from then on the timer and the clipboard are answered by it.
  EXPECT_EQ(Eval("GetTimer()"), std::to_string(wintest::gNow));
  EXPECT_EQ(Eval("StringToClipboard('lost')"), "false");
  FakeApp app;
  app.now = 4242;
  EXPECT_EQ(Eval("GetTimer()"), "4242");
  const struct {
    bool taken;
    const char* call;
    const char* result;
    const char* clipboard;
  } cases[] = {
      {true, "StringToClipboard('copied text')", "true", "copied text"},
      {false, "StringToClipboard('refused')", "false", ""},
  };
  for (const auto& c : cases) {
    app.clipboardTaken = c.taken;
    // Without this the refused case would still find 'copied text' from the case before it and
    // could not show that nothing was written.
    app.clipboard.clear();
    EXPECT_EQ(Eval(c.call), c.result) << c.call;
    EXPECT_EQ(app.clipboard, c.clipboard) << c.call;
  }
}

// A drawn screen waits for the next change; a script asks for a new drawing, and showing or
// hiding a window asks for one too.
TEST_F(WindowScript, UpdateWindowAndVisibilityChangesAskForARedraw) {
  const std::string file = Dialog("shown.lua", "MakeDialog{ Window{ name = 'part', w = 10, h = 10 } }\n");
  Start("DoModal('" + file + "')");
  // Hiding comes before showing so that each call really changes the window; 'part' starts out
  // visible, and showing it first would be no change.
  for (const char* call : {"UpdateWindow()", "SetWindowVisible('part', false)", "SetWindowVisible('part', true)"}) {
    wm->Draw();
    // The flag must be down before each call, otherwise a request left from the previous step
    // would make the check after Run pass by itself.
    ASSERT_FALSE(wm->IsRedrawNeeded());
    Run(call);
    EXPECT_TRUE(wm->IsRedrawNeeded()) << call;
  }
}

// The layer a script selects is shown by the layered window it is building; under any other
// window the call changes nothing.
TEST_F(WindowScript, SelectLayerSwitchesTheLayeredParent) {
  Run("PushModal('layers')");
  TWindow* top = wm->GetTopModal();
  auto* layered = new TLayeredWindow(3);
  ASSERT_TRUE(top->AddChild(layered, true));
  Run("DoSelectLayer(1)");  // the parent is the plain modal window
  EXPECT_EQ(layered->GetCurrentLayer(), 0);
  // Makes the layered window the current parent, which is what DoSelectLayer acts on. Being a
  // child of the top modal was not enough, as the call above shows.
  script->PushParent(layered);
  const struct {
    const char* call;
    int layer;
  } cases[] = {
      {"DoSelectLayer(2)", 2},
      {"SelectLayer(1)()", 1},
      {"DoSelectLayer(2.9)", 2},
      {"DoSelectLayer(0)", 0},
  };
  // The cases run in order on one window, and each starts from a different layer than it asks for,
  // so a call that did nothing would be noticed. SelectLayer returns a function that switches when
  // called, and 2.9 is cut to layer 2, not rounded to 3.
  for (const auto& c : cases) {
    Run(c.call);
    EXPECT_EQ(layered->GetCurrentLayer(), c.layer) << c.call;
  }
}

// Records the messages that reach it and keeps them from going further.
class RecordingModal : public TModalWindow {
 public:
  bool OnMessage(TMessage* message) override {
    // Stores a copy of the text, so the record stays valid after the message itself is gone.
    names.emplace_back(message->name.c_str());
    return true;
  }
  std::vector<std::string> names;
};

// A message posted to the parent goes to the window under the top dialog, not to the dialog.
TEST_F(WindowScript, PostMessageToParentReachesTheWindowUnderTheTopDialog) {
  // Pushed before the script starts, so that the script's own PushModal('above') lands on top and
  // this layer becomes the window under the top dialog.
  auto* below = new RecordingModal();
  wm->PushModal(below);
  // The script posts one message each way and then collects whatever reaches it. Its loop has no
  // end, so the fixed number of passes below is what limits the test.
  Start("PushModal('above') PostMessageToParent(CreateNamedMessage(1000, 'up'))"
        " PostMessage(CreateNamedMessage(1000, 'here')) got = ''"
        " while true do local m = WaitForMessage() if m then got = got .. m.type .. ':' .. m.name .. ';' end end");
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_EQ(below->names, std::vector<std::string>({"up"}));
  EXPECT_EQ(Global("got"), "1000:here;");  // the script sees only its own message
}

// Draws 300 numbers from a range wholly below zero and checks both that none falls outside it and
// that both bounds can occur. With even odds, the chance that one of the three values never comes
// up is about 3 times (2/3) to the power 300, which is negligible.
TEST_F(WindowScript, RandomRangesBelowZeroStayBelowZero) {
  Run("bad = false seen = {} for i = 1, 300 do local r = RandRange(-3, -1) seen[r] = true"
      " if not (r == -3 or r == -2 or r == -1) then bad = true end end");
  EXPECT_EQ(Eval("bad"), "false");
  EXPECT_EQ(Eval("seen[-3] and seen[-2] and seen[-1]"), "true");
  EXPECT_EQ(Eval("RandRange(5, 5)"), "5");
  // The range is half open: 0 may occur, 1 may not.
  Run("f = RandFloat() ok = f >= 0 and f < 1");
  EXPECT_EQ(Eval("ok"), "true");
}

TEST_F(WindowScript, WindowQueriesByName) {
  const std::string file = Dialog("q.lua",
                                  "MakeDialog{ Window{ name = 'plain', w = 10, h = 10 },\n"
                                  "  Button{ name = 't', type = kToggle, w = 10, h = 10, y = 20 } }\n");
  Start("DoModal('" + file + "')");
  const NativeCase cases[] = {
      {"GetLabel('plain')", "plain_is_not_a_TText_window_or_TButton"},
      {"GetLabel('nothere')", "nothere_is_not_found"},
      {"GetLabel('t')", ""},
      {"GetWindowDepth()", "2"},
      {"GetButtonToggleState('t')", "false"},
      {"GetButtonToggleState('plain')", "false"},
      {"SetWindowVisible('nothere', false)", "false"},
      {"SetWindowVisible('plain', false)", "true"},
      {"ImageLoaded('plain')", "false"},
  };
  // The cases run in order on the same dialog, and one of them hides 'plain', which the flag check
  // after the loop relies on. A window that is missing or of the wrong type is answered with a
  // text or false and not with a Lua error.
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
  EXPECT_EQ(Find("plain")->GetFlags() & TWindow::kVisible, 0u);
  Run("SetButtonToggleState('t', true)");
  EXPECT_EQ(Eval("GetButtonToggleState('t')"), "true");
  Run("SetPosition('plain', kCenter, kMax - 10)");
  TWindow* plain = Find("plain");
  const TWindow* dialog = wm->GetTopModal();
  // kCenter centres the 10 wide window, so its left edge is half of what remains of the dialog's
  // width. kMax - 10 counts from the far edge, which puts the 10 high window flush with the
  // bottom.
  EXPECT_EQ(plain->GetRect().left, (dialog->GetWidth() - 10) / 2);
  EXPECT_EQ(plain->GetRect().top, dialog->GetHeight() - 10);
  // More pops than pushes: the bottom parent stays on the stack, so the count remains 1 and the
  // calls below still have the dialog as their parent.
  Run("PopWindow() PopWindow()");
  EXPECT_EQ(script->GetParentCount(), 1);
  // The pointer 'plain' must not be used after this; the window is looked up by name again
  // instead.
  Run("DestroyWindow('plain')");
  EXPECT_EQ(Find("plain"), nullptr);
  // The focus goes to a window found under the current parent, and nowhere for a name not there.
  Run("RealSetFocus('t')");
  EXPECT_EQ(wm->GetFocus(), Find("t"));
  Run("RealSetFocus('nothere')");
  EXPECT_EQ(wm->GetFocus(), nullptr);
  // The current parent (the dialog) takes a name and grows to hold a child placed beyond it.
  TWindow* toggle = Find("t");
  // Places the 10 by 10 button wholly outside the dialog. Its right edge is then the old width
  // plus 15 and its bottom edge the old height plus 17, and the dialog has to grow to exactly
  // these values.
  toggle->SetPosition(dialog->GetWidth() + 5, dialog->GetHeight() + 7);
  const int32_t right = toggle->GetRect().right, bottom = toggle->GetRect().bottom;
  Run("SetWindowName('renamed') DoFitToChildren()");
  EXPECT_EQ(dialog->GetName(), "renamed");
  EXPECT_EQ(dialog->GetWidth(), right);
  EXPECT_EQ(dialog->GetHeight(), bottom);
  // Clearing the top modal deletes its children and leaves it empty at the origin.
  Run("ClearModalChildren()");
  EXPECT_EQ(Find("t"), nullptr);
  const TRect cleared = dialog->GetRect();
  // The parentheses make a vector of four zeros; with braces it would hold the two values 4 and 0.
  EXPECT_EQ(std::vector<int32_t>({cleared.left, cleared.top, cleared.right, cleared.bottom}), std::vector<int32_t>(4, 0));
}

// A button has no text of its own here: GetLabel and SetLabel on 'b' work on the Text window
// nested in it. The leading '#' marks literal text and is not part of the label.
TEST_F(WindowScript, LabelsOfButtonsAndTextWindows) {
  const std::string file = Dialog("labels.lua",
                                  "MakeDialog{ Button{ name = 'b', w = 60, h = 20,\n"
                                  "  Text{ name = 'label', label = '#Go', w = 60, h = 20 } },\n"
                                  "  Text{ name = 'caption', label = '#Hello', w = 100, h = 20, y = 30 } }\n");
  Start("DoModal('" + file + "')");
  EXPECT_EQ(Eval("GetLabel('b')"), "Go");
  EXPECT_EQ(Eval("GetLabel('caption')"), "Hello");
  Run("SetLabel('b', 'Stop') SetLabel('caption', 'Bye')");
  EXPECT_EQ(Eval("GetLabel('b')"), "Stop");
  EXPECT_EQ(Eval("GetLabel('caption')"), "Bye");
  // The label belongs to every state layer of the button.
  TButton* b = TButton::Cast(Find("b"));
  ASSERT_NE(b, nullptr);
  b->SetState(TButton::kPressed);
  EXPECT_NE(Find("label")->GetFlags() & TWindow::kVisible, 0u);
  b->SetState(TButton::kNormal);
  // A command set from the script runs when the button is clicked.
  Run("clicked = 0 SetCommand('b', function() clicked = clicked + 1 end)");
  // The rectangle is taken in screen coordinates, as Click needs, and the point 5 pixels in from
  // its corner lies well inside the 60 by 20 button.
  const TRect r = b->GetGlobalRect();
  Click(r.left + 5, r.top + 5);
  // The command is a Lua function that goes through the script, so a pass is given before the
  // count is read.
  Pass();
  EXPECT_EQ(Number("clicked"), 1);
}

TEST_F(WindowScript, AssetGroupsLoadAndUnloadByFileAndGroup) {
  const std::string loadFile = Dialog("load.lua", "menu = { }\n");
  // Loads one file twice for the same group, unloads it once with that group and once with a group
  // it was never loaded for, then loads a file that does not exist. Only the last may log a
  // failure, which is why the count is exactly one.
  Run("Load('" + loadFile + "', 'menu') Load('" + loadFile + "', 'menu') Unload('" + loadFile +
      "', 'menu') Unload('" + loadFile + "', 'other') Load('" + scratch.Name("none.lua") + "')");
  EXPECT_EQ(scratch.CountLines("the load script failed"), 1) << scratch.Log();
}

// Button{...} returns a function and makes nothing yet. The window appears when that function is
// called, under the parent current at that moment: 'late' is described before 'host' exists and
// still ends up in it.
TEST_F(WindowScript, WindowConstructorsCreateOnlyWhenCalled) {
  Run("pending = Button{ name = 'late', w = 5, h = 5 }");
  Run("PushModal('host')");
  EXPECT_EQ(Find("late"), nullptr);
  Run("pending()");
  ASSERT_NE(Find("late"), nullptr);
  EXPECT_NE(TButton::Cast(Find("late")), nullptr);
  // A type registered again keeps the factory given last.
  script->RegisterWindowType("Button", TSlider::ClassId());
  // The second pair of parentheses calls the returned constructor. The result is a slider because
  // the registration above replaced the one for the name "Button".
  Run("Button{ name = 'now' }()");
  EXPECT_NE(TSlider::Cast(Find("now")), nullptr);
}

TEST_F(WindowScript, FillRectDrawsOnlyInsideTheDrawPass) {
  std::vector<TRenderCall> calls;
  // Keeps only the filled rectangles, so other drawing does not disturb the counts. The observer
  // refers to the local vector and therefore has to be removed before the test returns.
  TRenderer::Instance()->SetObserver([&calls](const TRenderCall& c) {
    if (c.op == TRenderCall::kFillRect) calls.push_back(c);
  });
  Run("FillRect({1, 2, 30, 40}, {1, 0, 0, 1})");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(scratch.CountLines("FillRect called outside the draw pass"), 1) << scratch.Log();
  ASSERT_TRUE(TRenderer::Instance()->BeginDraw());
  Run("FillRect({1, 2, 30, 40}, {1, 0, 0, 1})");
  TRenderer::Instance()->EndDraw(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rect.left, 1);
  // The four numbers are left, top, right and bottom. Read as left, top, width and height they
  // would give a bottom edge of 42.
  EXPECT_EQ(calls[0].rect.bottom, 40);
  EXPECT_FLOAT_EQ(calls[0].color.x, 1.0f);
  TRenderer::Instance()->SetObserver(nullptr);
}

// A message whose name starts with 'http=' is a request to open a page: the opener receives what
// follows the prefix, exactly once.
TEST_F(WindowScript, WebAddressesInMessagesGoToTheOpener) {
  Run("PushModal('web') PostMessage(CreateNamedMessage(1000, 'http=https://example.org/page'))");
  Pass();
  ASSERT_EQ(host.urls.size(), 1u);
  EXPECT_EQ(host.urls[0], "https://example.org/page");
}

// Replaces _Unload and _SetState with functions that write their arguments to a string, so the
// library's Lua helpers can be checked by the calls they make.
TEST_F(WindowScript, LibraryHelpers) {
  Run("calls = '' function _Unload(f, g) calls = calls .. f .. ':' .. g .. ';' end"
      " function _SetState(k, v) calls = calls .. k .. '=' .. v .. ';' end"
      " DelayedUnload('a', 'x') DelayedUnload('b', 'y') Flush() Flush()"
      " SetState('mute', true) SetState('level', 3)"
      " f1 = GetClosure(function(a, b) return a .. b end, 'p', 'q')"
      " f2 = GetClosure(function(a) return a end, 'r')"
      " gDialogWidth = 400 d = DistributeX(3)");
  // Two Flush calls unload each file once, in the order given, so the first one must have emptied
  // the list. The state value true is passed on as 1, while the number 3 goes through unchanged.
  EXPECT_EQ(Global("calls"), "a:x;b:y;mute=1;level=3;");
  // Each closure keeps its own bound arguments; if they were shared, making f2 would change what
  // f1 returns.
  EXPECT_EQ(Eval("f1() .. f2()"), "pqr");
  // Three items split the width of 400 into four equal gaps of 100, which gives the positions 100,
  // 200 and 300.
  EXPECT_EQ(Eval("d[1] .. ',' .. d[2] .. ',' .. d[3]"), "100,200,300");
  // Unlike the native lookup, the library's passes over a false entry to the default style.
  Run("gCurrentDefaultStyle = { close = 'from default', parent = { deep = 1 } }");
  EXPECT_EQ(Eval("GetTag({ close = false }, 'close')"), "from default");
  EXPECT_EQ(Eval("GetTag({}, 'deep')"), "1");
  EXPECT_EQ(Eval("GetTag({}, 'none', 'd')"), "d");
  Run("thisAnim = { stack = {}, current = { a = 'main', kf = 4 } } Gosub('sub', 2) Returnsub()");
  // Gosub saved the timeline 'main' at key frame 4, and Returnsub goes back to the frame after it,
  // 4 + 1 = 5, so the call is not run again.
  EXPECT_EQ(Eval("thisAnim.switchtotimeline .. thisAnim.jumpto"), "main5");
  Run("Returnsub()");
  EXPECT_EQ(scratch.CountLines("Animation stack empty, but Returnsub() was called!"), 1) << scratch.Log();
}

TEST_F(WindowScript, PauseKeepsMessagesForLaterOrEndsAtAKeyWhenAsked) {
  // The first Pause must last its full time whatever arrives; the second passes true and may be
  // ended by a key.
  Start("Pause(1000) paused = true Pause(1000, true) broke = true");
  wm->OnScriptMessage(new TMessage(1001, "kept", nullptr), nullptr);
  // Peek reads without running code in the waiting script, which would restart its wait.
  Pass(500);
  EXPECT_EQ(Peek("paused"), "nil");
  // Together with the 500 before it this makes 1100 ms, just past the pause of 1000. The second
  // Pause has then begun, and too little of its time has gone for it to end without the key.
  Pass(600);
  EXPECT_EQ(Peek("paused"), "true");
  EXPECT_EQ(Peek("gMessageQueue"), "1");
  wm->OnScriptMessage(new TMessage(TMessage::kPressAnyKey, "raw:a", nullptr), nullptr);
  EXPECT_EQ(Peek("broke"), "true");
  EXPECT_EQ(Peek("gMessageQueue"), "1");  // the key message is dropped
}

TEST_F(WindowScript, ASplashWithoutMovieOrImageLeavesNoDialog) {
  // With neither a movie nor an image there is nothing to show, so the call has to return at once:
  // 'splashed' is read with no pass in between and the 1000 ms are not waited for.
  Start("DisplaySplash(nil, nil, 1000) splashed = true");
  EXPECT_EQ(Eval("splashed"), "true");
  EXPECT_EQ(wm->GetModalCount(), 1);
  Run("DisplayDialog({})");
  EXPECT_EQ(scratch.CountLines("Lua error"), 0) << scratch.Log();
}

// The script waits for 'one' while the close of 'two' arrives as well. If that wait simply
// discarded a close message for another dialog, the later WaitForCloseMessage(second) would never
// return.
TEST_F(WindowScript, ACloseOfAnotherDialogIsRememberedForItsLaterWait) {
  Start("first = PushModal('one') second = PushModal('two')"
        " PopModal(first) WaitForCloseMessage(first) closedFirst = true"
        " WaitForCloseMessage(second) closedSecond = true");
  // Popping 'one' pops 'two' above it: both close messages arrive at the next update.
  for (int i = 0; i < 3 && Eval("closedSecond") != "true"; ++i) Pass();
  EXPECT_EQ(Eval("closedFirst"), "true");
  EXPECT_EQ(Eval("closedSecond"), "true");
}

// The windows a dialog file describes are read without making them: window types registered
// or not, constants and colours usable, and nothing after the file's MakeDialog runs.
TEST_F(WindowScript, DescriptionsOfADialogAreReadWithoutMakingItsWindows) {
  const std::string file = Dialog("described.lua",
                                  "local plates = { 'a.png', 'b.png' }\n"
                                  "local function Plate(name, y) return Button{ name = name, y = y, graphics = plates } end\n"
                                  "MakeDialog{ name = 'described',\n"
                                  "  storm_window{ name = 'sky', background = 'sky.jpg', tint = Color(255, 0, 0),\n"
                                  "    flags = kHAlignCenter + kVAlignCenter, Plate('first', 10), Plate('second', 60) },\n"
                                  "}\n"
                                  "error('ran past MakeDialog')\n");
  // Taken before the reading so that the later comparison shows no dialog was pushed, whatever
  // number was open already.
  const int modals = wm->GetModalCount();
  const auto storms = ReadWindowDescriptions(file.c_str(), "storm_window");
  ASSERT_EQ(storms.size(), 1u);
  EXPECT_EQ(std::string(storms[0]->GetString("background", str()).c_str()), "sky.jpg");
  // The two centring constants are 1 and 4, so a sum of 5 shows that the library's constants were
  // available while the file was read.
  EXPECT_EQ(storms[0]->GetNumber("flags", 0), 5);
  // The table object returned belongs to the caller, hence the unique_ptr.
  std::unique_ptr<TLuaTable> tint(storms[0]->GetTable("tint"));
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ(tint->GetNumberAt(1, 0), 1);
  const auto buttons = ReadWindowDescriptions(file.c_str(), "Button");
  // Both buttons are found although they are nested in the storm_window and made through a local
  // helper function, and they come in the order of the file.
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(std::string(buttons[1]->GetString("name", str()).c_str()), "second");
  EXPECT_EQ(wm->GetModalCount(), modals);
  EXPECT_EQ(Find("first"), nullptr);
  EXPECT_EQ(scratch.CountLines("Window descriptions"), 0) << scratch.Log();
  EXPECT_EQ(scratch.CountLines("ran past"), 0) << scratch.Log();
  // Nothing the reading defined is left in the script's globals.
  EXPECT_EQ(Eval("storm_window"), "nil");
}

// Covers three ways a file can fail. A missing file and a syntax error run no code and give
// nothing. In fails.lua the Button is described before nil + 1 raises an error, so one description
// is returned although MakeDialog is never reached.
TEST_F(WindowScript, ADialogFileThatFailsGivesWhatItDescribedBeforeAndALogLine) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    size_t found;
  } const cases[] = {
      {"missing.lua", nullptr, 0},
      {"syntax.lua", "MakeDialog{ Button{ name = 'a' ", 0},
      {"fails.lua", "local a = Button{ name = 'a' }\nlocal n = nil + 1\nMakeDialog{ a }\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For a case without text only the path is formed and no file is written, which is what makes
    // it missing.
    const std::string file = c.text ? Dialog(c.name, c.text) : scratch.Name(c.name);
    // The log grows over the cases, so each one is measured against the count before it and must
    // add exactly one line.
    const int before = scratch.CountLines("Window descriptions of");
    EXPECT_EQ(ReadWindowDescriptions(file.c_str(), "Button").size(), c.found);
    EXPECT_EQ(scratch.CountLines("Window descriptions of"), before + 1) << scratch.Log();
  }
}

}  // namespace
