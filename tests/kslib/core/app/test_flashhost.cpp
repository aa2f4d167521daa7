#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "core/app/application.h"
#include "core/app/flashhost.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/file/settings.h"
#include "core/file/stringtable.h"
#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"
#include "host/dxut/dxut.h"
#include "host/flash/flashcontrol.h"
#include "platform/platformdata.h"
#include "support/file_tree.h"

using QM50::str;
using QM50::TFlashHost;
using QM50::TSettings;

namespace {

std::string Sheet(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
      " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n <Worksheet ss:Name=\"Sheet1\"><Table>\n";
  for (const auto& [label, text] : rows)
    xml += "  <Row><Cell><Data ss:Type=\"String\">" + label + "</Data></Cell><Cell><Data ss:Type=\"String\">" + text +
           "</Data></Cell></Row>\n";
  return xml + " </Table></Worksheet>\n</Workbook>\n";
}

class Flash : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    host::FlashControl::SetMajorVersion(10);
    host::FlashControl::SetInstalled(true);
    // The window script's movies are movie hosts, as the platform facade makes them at start-up.
    TFlashHost::RegisterMoviePlayer();
  }
  void TearDown() override {
    host::FlashControl::SetMajorVersion(10);
    host::FlashControl::SetInstalled(true);
    TSettings::Clear();
    FileTreeTest::TearDown();
  }
};

}  // namespace

// What the movie control is handed: the movie under "assets/" before the one in the working
// folder, Loop, and FlashVars only when asked for.
TEST_F(Flash, StartHandsTheControlTheMovieAndStopEndsIt) {
  Put("assets/cut/intro.swf", "movie");
  Put("cut/intro.swf", "other");
  Put("only_here.swf", "movie");
  {
    TFlashHost host("cut/intro.swf");
    ASSERT_TRUE(host.Start(true, false, false));
    ASSERT_NE(host.GetControl(), nullptr);
    EXPECT_EQ(host.GetControl()->Movie(), (root / "assets/cut/intro.swf").string());
    EXPECT_TRUE(host.GetControl()->Loop());
    EXPECT_EQ(host.GetControl()->FlashVars(), "");
    EXPECT_TRUE(host.HasInputWindow());
    EXPECT_TRUE(host.IsReady());
    EXPECT_FALSE(host.IsPlaying());  // nothing plays here: the movie has ended
    host.SetVariable("score", "12");
    EXPECT_EQ(host.GetVariable("score", "none"), "12");
    host.SetVariable("gone", "undefined");
    EXPECT_EQ(host.GetVariable("gone", "none"), "none");
    EXPECT_EQ(host.GetVariable("never", "none"), "none");
    host.Stop();
    EXPECT_EQ(host.GetControl(), nullptr);
    EXPECT_FALSE(host.HasInputWindow());
  }
  TFlashHost interactive("only_here.swf");
  ASSERT_TRUE(interactive.Start(false, false, true));
  EXPECT_EQ(interactive.GetControl()->Movie(), (root / "only_here.swf").string());
  EXPECT_FALSE(interactive.HasInputWindow());

  TFlashHost missing("nowhere.swf");
  EXPECT_FALSE(missing.Start(false, false, false));
  EXPECT_NE(Log().find("no movie 'nowhere.swf'"), std::string::npos) << Log();
}

// The control's version against the one asked for: 6 with FlashVars, 4 without, raised (never
// lowered) by the setting "flashmajorversion"; a control that is missing or a "dxbroken" device
// refuses every movie.
TEST_F(Flash, VersionsAndRefusals) {
  Put("assets/m.swf", "movie");
  struct Case {
    int control;
    bool flashVars;
    const char* wanted;
    const char* dxbroken;
    bool installed;
    bool starts;
  } cases[] = {
      {5, false, "", "", true, true},   {5, true, "", "", true, false},  {6, true, "", "", true, true},
      {8, false, "9", "", true, false}, {8, true, "9", "", true, false}, {9, false, "9", "", true, true},
      {5, true, "3", "", true, false},  {4, false, "3", "", true, true}, {10, false, "", "1", true, false},
      {10, false, "", "0", true, true}, {10, false, "", "", false, false},
  };
  for (const Case& c : cases) {
    host::FlashControl::SetMajorVersion(c.control);
    host::FlashControl::SetInstalled(c.installed);
    TSettings::Set("flashmajorversion", c.wanted);
    TSettings::Set("dxbroken", c.dxbroken);
    TFlashHost host("m.swf");
    EXPECT_EQ(host.Start(false, c.flashVars, false), c.starts)
        << c.control << " " << c.flashVars << " '" << c.wanted << "' '" << c.dxbroken << "' " << c.installed;
    EXPECT_EQ(host.GetControl() != nullptr, c.starts);
  }
}

TEST_F(Flash, FlashVarsComeFromTheFlashLabels) {
  Put("assets/strings.xml", Sheet({{"FLASH_musicvolume", "0.5"}, {"FLASH_sfxvolume", "1"}, {"FLASH_title", "A &amp; B"},
                                   {"flash01_02", "ignored while FLASH_ labels exist"}, {"other", "x"}}));
  Put("assets/plain.xml", Sheet({{"flash01_02", "one two"}, {"flash3_4", "x"}, {"flashy", "no"}}));
  QM50::FileIndexBuild();
  QM50::TStringTable table;
  ASSERT_TRUE(table.Load("strings.xml"));
  EXPECT_EQ(TFlashHost::BuildFlashVars(&table), "musicvolume=0.5&sfxvolume=1&title=A%20%26%20B");
  ASSERT_TRUE(table.Load("plain.xml"));
  EXPECT_EQ(TFlashHost::BuildFlashVars(&table), "flash01_02=one%20two&flash3_4=x");
  EXPECT_EQ(TFlashHost::BuildFlashVars(nullptr), "");
}

// The window script's movie functions run on the movie host: a movie starts, reports that it
// has ended, and the splash display built on them returns at once.
TEST_F(Flash, WindowScriptMoviesEndAtOnce) {
  Put("assets/cut.swf", "movie");
  QM50::TWindowScript script(nullptr);
  script.DoLuaString(
      "started = _StartMovie('cut.swf', false, false)\n"
      "playing = _IsMoviePlaying()\n"
      "ready = IsMovieReady()\n"
      "set = _SetMovieVariable('a', 'b')\n"
      "got = _GetMovieVariable('a', 'default')\n"
      "StopMovie()\n"
      "after = IsMovieReady()\n"
      "none = _StartMovie('missing.swf', false, false)\n"
      "empty = _StartMovie('', false, false)\n");
  lua_State* L = script.GetLuaState();
  auto global = [&](const char* name) {
    lua_getglobal(L, name);
    std::string v = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil");
    lua_pop(L, 1);
    return v;
  };
  EXPECT_EQ(global("started"), "true");
  EXPECT_EQ(global("playing"), "false");
  EXPECT_EQ(global("ready"), "true");
  EXPECT_EQ(global("set"), "false");  // only while a movie plays
  EXPECT_EQ(global("got"), "default");
  EXPECT_EQ(global("after"), "false");
  EXPECT_EQ(global("none"), "false");
  EXPECT_EQ(global("empty"), "false");
  EXPECT_FALSE(script.IsMoviePlaying());
}

// Over the running game: the movie covers the game's area in dialog-box mode with FlashVars from
// the game's strings, an interactive one keeps the mouse from the game, and Stop gives back the
// pointer as it was before the movie.
TEST_F(Flash, OverTheGameTheMovieTakesThePointerAndGivesItBack) {
  Put("assets/m.swf", "movie");
  Put("assets/strings.xml", Sheet({{"FLASH_musicvolume", "0.5"}}));
  QM50::InitFolderSettings();
  QM50::TPlatformData* pd = QM50::TPlatformData::Create(nullptr, nullptr, "--multiple", 1, true);
  pd->InitDataFolders(str::Format("flash-host-test-%d", int(getpid())));
  const std::string userFolder = pd->GetUserDataFolder().c_str();
  auto* platform = new QM50::TPlatform(pd);
  platform->SetDisplayMode(320, 240, false, false, 0);
  QM50::TWindowManager* windows = platform->GetWindowManager();
  ASSERT_NE(windows, nullptr);

  struct Case {
    bool pointerBefore;
    bool interactive;
  } cases[] = {{true, false}, {true, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pointerBefore ? "pointer shown" : "pointer hidden") + (c.interactive ? ", interactive" : ""));
    platform->ShowCursor(c.pointerBefore);
    TFlashHost movie("m.swf");
    ASSERT_TRUE(movie.Start(false, true, c.interactive));
    EXPECT_FALSE(pd->IsCursorVisible());
    EXPECT_TRUE(host::DXUTGetDialogBoxModeFlag());
    EXPECT_EQ(movie.GetControl()->Rect().width, 320);
    EXPECT_EQ(movie.GetControl()->Rect().height, 240);
    EXPECT_EQ(movie.GetControl()->FlashVars(), "musicvolume=0.5");
    EXPECT_EQ(windows->flashInputActive, c.interactive);
    movie.Stop();
    EXPECT_EQ(pd->IsCursorVisible(), c.pointerBefore);
    EXPECT_FALSE(host::DXUTGetDialogBoxModeFlag());
    EXPECT_FALSE(windows->flashInputActive);
  }
  delete platform;
  QM50::TGameState::DestroyInstance();
  host::DXUTResetForTest();
  fs::remove_all(userFolder);
}
