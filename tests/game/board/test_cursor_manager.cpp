// The pointer manager over a configuration file and pointer images in a content tree, after
// the game manager's start-up (which also registers the script functions and caches the text
// table): ids and names, selection with and without the custom-cursor option, the hovered
// entity's pointer, hiding, and the image drawn at the pointer on the offscreen device. Game
// texts from a string table with escapes.

#include <lua.hpp>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/game_mouse.h"
#include "base/game_script.h"
#include "base/game_text.h"
#include "board/cursor_manager.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/file/stringtable.h"
#include "core/window/windowscript.h"
#include "persist/profiles.h"
#include "support/renderer_fixture.h"
#include "support/temp_folder.h"
#include "support/window_support.h"

namespace rtest {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBackground = 0xFF404040u;
constexpr uint32_t kAmber = 0xFFFFB000u, kTeal = 0xFF00A0A0u;

// A content tree in a folder of its own (the working directory while the test runs), a window
// manager with the window script, and the game manager's start-up over both.
class GameUi : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_FALSE(mFolder.path().empty());
    mRoot = mFolder.path();
    mSaved = fs::current_path();
    fs::current_path(mRoot);
    for (const char* folder : {"assets/misc/pointers", "user", "common", "desktop"}) fs::create_directories(mRoot / folder);
    FileIndexClear();
    FileIndexParseExclusions("-*");
    SetFileRoots(str((mRoot / "user").c_str()), str((mRoot / "common").c_str()), str((mRoot / "desktop").c_str()));
    *game_options() = profile_options();
  }
  void TearDown() override {
    mWindows.reset();
    // The start-up made the window script the game's script; it goes with the host's tasks.
    set_game_script(nullptr);
    mHost.tasks.Clear();
    *game_options() = profile_options();
    cache_text_table(nullptr);
    FileIndexClear();
    SetFileRoots(str(), str(), str());
    fs::current_path(mSaved);
    DeviceTest::TearDown();
  }
  void Put(const std::string& relative, const std::string& bytes) {
    fs::create_directories((mRoot / relative).parent_path());
    std::ofstream(mRoot / relative, std::ios::binary) << bytes;
  }
  void PutImage(const std::string& relative, int w, int h, uint32_t colour) {
    std::vector<uint32_t> px(size_t(w * h), colour);
    ASSERT_TRUE(SavePng((mRoot / relative).string(), px, w, h));
  }
  // Indexes the tree and runs the game manager's start-up on a fresh window manager.
  void Start() {
    FileIndexBuild();
    mWindows = std::make_unique<TWindowManager>();
    mWindows->SetHost(&mHost);
    mWindows->SetScript(new TWindowScript());  // the host's task list owns it
    game_manager_startup(nullptr);
  }
  std::vector<uint32_t> DrawPointer(const cursor_manager& c) {
    Begin(kBackground);
    EXPECT_TRUE(r->Begin2d());
    c.draw();
    r->End2d();
    r->EndDraw(1);
    return ReadBack();
  }

  TempFolder mFolder{"ks_gameui_"};
  fs::path mRoot, mSaved;
  wintest::FakeHost mHost;
  std::unique_ptr<TWindowManager> mWindows;
};

// Pointer entries: "arrow" 31 x 20 (cx -15, cy -10), "hand" 8 x 6 (cx -1, cy 0), "arrow" again
// (its own id, the name keeps the first), "ghost" without an image, then a gap: what follows it
// is never read.
const char* const kConfig =
    "pointers = {\n"
    "  { name = 'never read' },\n"
    "  { name = 'arrow', cx = -15.7, cy = -10 },\n"
    "  { name = 'hand', cx = -1 },\n"
    "  { name = 'arrow', cx = 3, cy = 3 },\n"
    "  { name = 'ghost' },\n"
    "  'not a table',\n"
    "  { name = 'after the gap' },\n"
    "}\n";

TEST_F(GameUi, PointerIdsNamesAndSelection) {
  Put("assets/misc/pointers/cursor_conf.lua", kConfig);
  PutImage("assets/misc/pointers/arrow.png", 31, 20, kAmber);
  PutImage("assets/misc/pointers/hand.png", 8, 6, kTeal);
  Start();
  // The start-up registered the script functions into the game's script state.
  lua_State* L = game_lua_state();
  ASSERT_NE(L, nullptr);
  for (const char* name : {"math_mod", "bitwise_xor", "math_arctg", "file_open", "fh_write"}) {
    lua_getglobal(L, name);
    EXPECT_TRUE(lua_isfunction(L, -1)) << name;
    lua_pop(L, 1);
  }

  tirel_cursor cursor;
  EXPECT_EQ(cursor.selected_id(), 0);
  cursor.load_config();
  EXPECT_EQ(cursor.selected_id(), 1);  // configured: the system pointer
  EXPECT_EQ(cursor.pointer_count(), 6);
  EXPECT_EQ(cursor.id_of("arrow"), 2);
  EXPECT_EQ(cursor.id_of("hand"), 3);
  EXPECT_EQ(cursor.id_of("ghost"), 5);
  EXPECT_EQ(cursor.id_of("after the gap"), -1);
  EXPECT_EQ(cursor.id_of("never read"), -1);
  ASSERT_NE(cursor.image(4), nullptr);
  EXPECT_EQ(cursor.image(4)->cx, 3);
  EXPECT_EQ(cursor.image(2)->cx, -15);  // truncated
  EXPECT_FALSE(cursor.image(5)->texture);

  struct select_case {
    const char* what;
    bool custom;
    int32_t id;
    int32_t want_selected;
    int32_t want_hot_x, want_hot_y;
  } cases[] = {
      {"arrow: 31 / 2 - 15, 20 / 2 - 10", true, 2, 2, 0, 0},
      {"hand: 8 / 2 - 1, 6 / 2 + 0", true, 3, 3, 3, 3},
      {"the second arrow: the same image, its own offsets", true, 4, 4, 18, 13},
      {"an image that did not load: offsets only", true, 5, 5, 0, 0},
      {"past the last pointer: refused", true, 6, 5, 0, 0},
      {"far past: refused", true, 1000, 5, 0, 0},
      {"negative: refused", true, -1, 5, 0, 0},
      {"system pointer", true, 1, 1, 0, 0},
      {"custom pointers off: an image id changes nothing", false, 3, 1, 0, 0},
      {"custom pointers off: none is still taken", false, 0, 0, 0, 0},
      {"custom pointers off: the system pointer is still taken", false, 1, 1, 0, 0},
      {"custom pointers on again", true, 2, 2, 0, 0},
  };
  for (const select_case& c : cases) {
    SCOPED_TRACE(c.what);
    game_options()->custom_cursor = c.custom;
    cursor.set_pointer(c.id);
    EXPECT_EQ(cursor.selected_id(), c.want_selected);
    if (c.want_selected >= 2) {
      EXPECT_EQ(cursor.hot_x(), c.want_hot_x);
      EXPECT_EQ(cursor.hot_y(), c.want_hot_y);
    }
  }

  // By name: the first "arrow"; a name the configuration lacks falls back to the system
  // pointer, logged once.
  cursor.set_pointer_by_name("arrow");
  EXPECT_EQ(cursor.selected_id(), 2);
  QM50::OpenLog((mRoot / "log").c_str());
  cursor.set_pointer_by_name("feather");
  cursor.set_pointer_by_name("arrow");
  cursor.set_pointer_by_name("feather");
  const std::string log_file = QM50::GetLogFileName().c_str();
  QM50::OpenLog(nullptr);
  EXPECT_EQ(cursor.selected_id(), 1);
  EXPECT_TRUE(cursor.has_pointer());
  std::stringstream log;
  log << std::ifstream(log_file, std::ios::binary).rdbuf();
  const std::string text = log.str();
  const size_t first = text.find("names no pointer 'feather'");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("names no pointer 'feather'", first + 1), std::string::npos) << "logged once";
  cursor.update();
  EXPECT_EQ(cursor.applied_id(), 1) << "the system pointer shows";
}

// The board's default pointer in free play: over nothing and over entities that want the plain
// pointer the game's own; over an entity its own and back when the pointer leaves it; a pointer
// a puzzle selected stays until the pointer moves onto something else.
TEST_F(GameUi, TheDefaultPointerOverNothingAndBackOffAnEntity) {
  Put("assets/misc/pointers/cursor_conf.lua", kConfig);
  PutImage("assets/misc/pointers/arrow.png", 31, 20, kAmber);
  PutImage("assets/misc/pointers/hand.png", 8, 6, kTeal);
  Start();
  tirel_cursor cursor;
  cursor.load_config();
  int32_t hovered = -1;
  cursor.set_hover_source([&] { return hovered; });
  cursor.set_default_pointer(2);
  struct frame_case {
    const char* what;
    int32_t hovered;
    int32_t select_before;  // a puzzle's choice before the update (-1 none)
    int32_t want_selected;
  } frames[] = {
      {"nothing hovered yet: the game's pointer", -1, -1, 2},
      {"an entity wanting the hand", 3, -1, 3},
      {"off it, over nothing: the game's pointer again", -1, -1, 2},
      {"an entity wanting the plain pointer shows the game's", 1, -1, 2},
      {"a puzzle's choice stays while nothing changes under it", 1, 4, 4},
      {"and still the next frame", 1, -1, 4},
      {"onto an entity wanting the hand", 3, -1, 3},
      {"then onto nothing: the game's pointer", -1, -1, 2},
  };
  for (const frame_case& f : frames) {
    SCOPED_TRACE(f.what);
    hovered = f.hovered;
    if (f.select_before >= 0) cursor.set_pointer(f.select_before);
    cursor.update();
    EXPECT_EQ(cursor.selected_id(), f.want_selected);
    EXPECT_EQ(cursor.applied_id(), f.want_selected);
  }
  // Out of free play nothing under the mouse leaves the pointer as it is; back in, the game's
  // pointer shows at once though nothing moved.
  cursor.set_default_pointer(0);
  cursor.set_pointer(1);
  cursor.update();
  EXPECT_EQ(cursor.selected_id(), 1);
  EXPECT_EQ(cursor.rest_pointer(), 1);
  cursor.set_default_pointer(2);
  cursor.update();
  EXPECT_EQ(cursor.selected_id(), 2);
  EXPECT_EQ(cursor.rest_pointer(), 2);
  // With the custom pointers off the system pointer stays.
  game_options()->custom_cursor = false;
  cursor.set_pointer(1);
  cursor.set_default_pointer(0);
  cursor.set_default_pointer(2);
  cursor.update();
  EXPECT_EQ(cursor.selected_id(), 1);
}

TEST_F(GameUi, HoverHideAndDraw) {
  Put("assets/misc/pointers/cursor_conf.lua", kConfig);
  PutImage("assets/misc/pointers/arrow.png", 31, 20, kAmber);
  PutImage("assets/misc/pointers/hand.png", 8, 6, kTeal);
  Start();
  tirel_cursor cursor;
  cursor.load_config();
  int32_t hovered = -1;  // the pointer the entity under the mouse wants; -1 for none
  cursor.set_hover_source([&] { return hovered; });

  struct frame_case {
    const char* what;
    int32_t hovered;
    int32_t want_selected, want_applied;
  } frames[] = {
      {"nothing under the mouse: the system pointer is applied", -1, 1, 1},
      {"an entity that wants the hand", 3, 3, 3},
      {"nothing under the mouse keeps the hand", -1, 3, 3},
      {"an entity with the default pointer 1", 1, 1, 1},
      {"an id past the last pointer is refused", 9, 1, 1},
  };
  for (const frame_case& f : frames) {
    SCOPED_TRACE(f.what);
    hovered = f.hovered;
    cursor.update();
    EXPECT_EQ(cursor.selected_id(), f.want_selected);
    EXPECT_EQ(cursor.applied_id(), f.want_applied);
  }
  // Hidden, the hover rule does not run; showing again restores the pointer last applied.
  hovered = 3;
  cursor.update();
  cursor.hide(true);
  EXPECT_EQ(cursor.selected_id(), 0);
  hovered = 2;
  cursor.update();
  EXPECT_EQ(cursor.selected_id(), 0);
  EXPECT_EQ(cursor.applied_id(), 3);
  cursor.hide(false);
  EXPECT_EQ(cursor.selected_id(), 3);

  // The hand drawn at the pointer: its top-left corner at the pointer plus (cx, cy) = (-1, 0).
  cursor.set_hover_source(nullptr);
  set_game_mouse_pos(40, 30);
  auto px = DrawPointer(cursor);
  EXPECT_TRUE(Near(At(px, 39, 30), kTeal));
  EXPECT_TRUE(Near(At(px, 46, 35), kTeal));
  EXPECT_TRUE(Near(At(px, 38, 30), kBackground));
  EXPECT_TRUE(Near(At(px, 47, 30), kBackground));
  EXPECT_TRUE(Near(At(px, 39, 36), kBackground));
  // The arrow of the edge case: 31 x 20 with cx -15, cy -10 is printed centred on the pointer
  // (an odd width lands on either side of the half pixel).
  cursor.set_pointer(2);
  px = DrawPointer(cursor);
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/cursor-arrow.png", px, kWidth, kHeight);
  EXPECT_TRUE(Near(At(px, 40 - 14, 30 - 10), kAmber));
  EXPECT_TRUE(Near(At(px, 40 + 14, 30 + 9), kAmber));
  EXPECT_TRUE(Near(At(px, 40 - 17, 30), kBackground));
  EXPECT_TRUE(Near(At(px, 40 + 17, 30), kBackground));
  EXPECT_TRUE(Near(At(px, 40, 30 - 11), kBackground));
  EXPECT_TRUE(Near(At(px, 40, 30 + 10), kBackground));
  // The system pointer and none draw nothing.
  cursor.set_pointer(1);
  px = DrawPointer(cursor);
  EXPECT_TRUE(Near(At(px, 40, 30), kBackground));
  set_game_mouse_pos(0, 0);
}

TEST_F(GameUi, MissingConfigurationLeavesTheSystemPointer) {
  Start();
  tirel_cursor cursor;
  cursor.load_config();
  EXPECT_EQ(cursor.pointer_count(), 2);
  EXPECT_EQ(cursor.selected_id(), 1);
  cursor.set_pointer(2);
  EXPECT_EQ(cursor.selected_id(), 1);
}

// A spreadsheet string table with one row per pair.
std::string Sheet(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string xml = "<?xml version=\"1.0\"?>\n<Workbook xmlns:ss=\"urn:sheet\">\n <Worksheet ss:Name=\"Sheet1\"><Table>\n";
  for (const auto& [label, text] : rows)
    xml += "  <Row><Cell><Data ss:Type=\"String\">" + label + "</Data></Cell><Cell><Data ss:Type=\"String\">" + text +
           "</Data></Cell></Row>\n";
  return xml + " </Table></Worksheet>\n</Workbook>\n";
}

TEST_F(GameUi, GameTextTurnsEscapesIntoCharacters) {
  Put("assets/strings.xml", Sheet({{"Label", "Text"},
                                   {"tabbed", "left\\tright"},
                                   {"lines", "one\\ntwo\\r\\nthree"},
                                   {"quoted", "say \\\"aye\\\" and \\'no\\'"},
                                   {"literal", "a path c:\\\\new"},
                                   {"run", "\\\\\\\\n"},
                                   {"unknown", "keep \\q as it is"},
                                   {"args", "%1% of %2% (%3%)"}}));
  Start();
  TStringTable table;
  ASSERT_TRUE(table.Load(str("strings.xml")));
  cache_text_table(&table);
  struct text_case {
    const char* label;
    const char* a1;
    const char* a2;
    const char* a3;
    const char* want;
  } cases[] = {
      {"tabbed", "", "", "", "left\tright"},
      {"lines", "", "", "", "one\ntwo\r\nthree"},
      {"quoted", "", "", "", "say \"aye\" and 'no'"},
      {"literal", "", "", "", "a path c:\\new"},   // an escaped backslash before n stays a backslash
      {"run", "", "", "", "\\\\n"},                // two escaped backslashes, then a plain n
      {"unknown", "", "", "", "keep \\q as it is"},
      {"args", "3", "7", "tries", "3 of 7 (tries)"},
      {"nothing", "", "", "", "#####"},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(std::string(game_text(c.label, c.a1, c.a2, c.a3).c_str()), c.want);
  }
  // Without a table there is no text.
  cache_text_table(nullptr);
  EXPECT_EQ(std::string(game_text("tabbed").c_str()), "");
}

}  // namespace
}  // namespace rtest
