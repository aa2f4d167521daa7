// The game's debug output: the line format, the debug file switched by the script global
// "debug_file_output" and started anew by each developer start-up, and the fatal exit: exit
// code 1, the cause in the SDK log and on stderr, and the preferences database closed so what
// was not committed rolls back.

#include <memory>
#include <string>

#include "app/game_globals.h"
#include "base/debug_output.h"
#include "base/game_script.h"
#include "core/file/prefsdb.h"
#include "core/file/settings.h"
#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"
#include "persist/profiles.h"
#include "support/file_tree.h"
#include "support/window_support.h"

namespace {

using namespace QM50;

class DebugOutput : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    TSettings::Set("encryptionkey", "Zm9vYmFyYmF6");
    mWindows = std::make_unique<TWindowManager>();
    mWindows->SetHost(&mHost);
    mScript = new TWindowScript();
    mWindows->SetScript(mScript);  // the host's task list owns it
    set_game_script(mScript);
  }
  void TearDown() override {
    debug_output_shutdown();
    set_game_script(nullptr);
    mWindows.reset();
    mHost.tasks.Clear();
    TSettings::Set("encryptionkey", "");
    FileTreeTest::TearDown();
  }
  // A developer start-up with the script global set to the Lua value (nil: absent).
  void StartWith(const std::string& value) {
    mScript->DoLuaString(str(("debug_file_output = " + value).c_str()));
    debug_output_init();
  }

  wintest::FakeHost mHost;
  std::unique_ptr<TWindowManager> mWindows;
  TWindowScript* mScript = nullptr;
};

TEST_F(DebugOutput, FileFollowsTheScriptSwitchAndStartsAnew) {
  struct file_case {
    const char* value;
    bool written;
  } cases[] = {{"1", true}, {"2", false}, {"0", false}, {"nil", false}};
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.value);
    Put("user/debug_output.txt", "a line of the last run\n");
    StartWith(c.value);
    EXPECT_EQ(debug_file_output(), c.written);
    EXPECT_FALSE(fs::exists(root / "user/debug_output.txt"));  // deleted whether or not it is written
    debug_log("map", "Pressed at %f, %f", 1.0, 2.0);
    debug_log("scene", "%s entered", "square");
    debug_message_level(int32_t(0xffffffff), "messages", "console only");
    EXPECT_EQ(Get("user/debug_output.txt"), c.written ? "map: Pressed at 1.000000, 2.000000\nscene: square entered\n" : "");
  }
}

// A hook installed before the profile store's, so it runs after it: it commits whatever the
// database still holds pending, as a last flush at exit would. Only the store's own hook,
// abandoning the pending changes first, keeps the unfinished save out of the file.
void CommitOnFatalExit() {
  if (profiles* store = game_profiles())
    if (store->database()) store->database()->Commit();
}

// In the child: a profile store with one committed and one pending value, then the fatal exit.
void FailWithPendingSave() {
  set_fatal_exit_hook(CommitOnFatalExit);
  auto* store = new profiles();
  store->init(true);
  set_game_profiles(store);
  store->database()->SetInt("kept", 7, -1, true);
  store->database()->SetInt("pending", 9, -1, false);
  debug_fatal_exit("script", "the scene '%s' has no %s", "square", "\"level\" table");
}

TEST_F(DebugOutput, FatalExitEndsWithCodeOneInOrder) {
  StartWith("1");
  // Forked without re-running the program, so the child works in this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(FailWithPendingSave(), ::testing::ExitedWithCode(1),
              "Fatal error: script: the scene 'square' has no \"level\" table");
  // The SDK log holds the cause; so does the debug file, which was on.
  EXPECT_NE(Log().find("Fatal error: script: the scene 'square' has no \"level\" table"), std::string::npos) << Log();
  EXPECT_EQ(Get("user/debug_output.txt"), "script: the scene 'square' has no \"level\" table\n");
  // The committed value is there, the pending one was rolled back.
  TPrefsDB db(false);
  EXPECT_EQ(db.GetInt("kept", -1, -1), 7);
  EXPECT_EQ(db.GetInt("pending", -1, -1), -1);
}

TEST_F(DebugOutput, FatalExitOutsideDeveloperModeWritesNoDebugFile) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(debug_fatal_exit("messages", "Failed to deliver '%s' to '%s'", "msg_use", "door"),
              ::testing::ExitedWithCode(1), "Fatal error: messages: Failed to deliver 'msg_use' to 'door'");
  EXPECT_FALSE(fs::exists(root / "user/debug_output.txt"));
}

}  // namespace
