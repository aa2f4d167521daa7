// The developer tools of a developer build, drawn on the offscreen device: the roll printer
// keeps a bounded list of coloured lines and writes them as markup; the console's command line
// takes typed text at its focus level, runs a confirmed line as Lua once and keeps an escaped
// one; while the console is open it holds the keyboard; the debug output's lines reach it and
// its toggle opens it with the menu bar. The menu bar lays out its headers, opens a menu by a
// click on its header, runs an entry by a click on it, and the macros come from the global
// `macros` per scene.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/debug_output.h"
#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/key_input.h"
#include "base/path_helper.h"
#include "base/screen_size.h"
#include "core/script/script.h"
#include "support/renderer_fixture.h"
#include "ui/console.h"
#include "ui/debug_menus.h"
#include "ui/dev_tools.h"
#include "ui/menu_ent.h"
#include "ui/roll_printer.h"

namespace {

using QM50::str;

TEST(RollPrinter, KeepsTheNewestLinesAndWritesThemAsMarkup) {
  struct add_case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb", {"a", "b"}},
      {"a\n\nb", {"a"}},
      {"a\n", {"a"}},
      {"", {}},
      {"\na", {}},
  };
  for (const add_case& c : cases) {
    SCOPED_TRACE(c.text);
    roll_printer p;
    p.add_text(str(c.text), 0xffffff);
    ASSERT_EQ(p.lines().size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(p.lines()[i].text.c_str(), c.lines[i]);
    EXPECT_EQ(size_t(p.line_count()), c.lines.size());
  }

  roll_printer p;
  EXPECT_EQ(p.max_lines(), 13) << "200 / 15";
  for (int i = 1; i <= 14; ++i) p.add_text(str::Printf("line %d", i), 0xff4040);
  ASSERT_EQ(p.lines().size(), 13u);
  EXPECT_EQ(p.line_count(), 13);
  EXPECT_STREQ(p.lines().front().text.c_str(), "line 2") << "the 14th pushed out the oldest";
  EXPECT_STREQ(p.lines().back().text.c_str(), "line 14");

  struct colour_case {
    int32_t colour;
    const char* markup;
  } colours[] = {{0xff4040, "<font color=\"FF4040\">x</font><br>"}, {0x0000ff, "<font color=\"FF\">x</font><br>"}};
  for (const colour_case& c : colours) {
    roll_printer q;
    q.format_line(str("x"), c.colour);
    q.add_text(str("x"), c.colour);
    q.draw();  // no device: the markup is composed all the same
    EXPECT_STREQ(q.last_markup().c_str(), c.markup);
  }
}

class DevTools : public rtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The pictures of the game's content, found as the game finds them.
    get_path_helper() = path_helper();
    get_path_helper().init();
    get_path_helper().set_slot(get_path_helper().add_slot(), str("::") + KS_ASSETS_DIR + "/");
    set_game_script(&script);
    set_screen_size(1024, 768);
    set_game_frame_time(0.02f);
    while (game_key_input().level() != 0) game_key_input().pop_level();
  }
  void TearDown() override {
    dev_tools_shutdown();
    get_path_helper() = path_helper();
    set_game_script(nullptr);
    set_game_frame_time(0.0f);
    game_key_input().text_capture = false;
    for (uint32_t k = 0; k < 256; ++k) game_key_input().take_key(k, 0);
    while (game_key_input().level() != 0) game_key_input().pop_level();
    DeviceTest::TearDown();
  }
  // One frame of the console on the device.
  void Frame(console& c) {
    Begin();
    ASSERT_TRUE(r->Begin2d());
    c.print();
    r->End2d();
    r->EndDraw(1);
  }
  void Type(console& c, const std::string& text) {
    for (char ch : text) {
      game_key_input().push_text(str(std::string(1, ch).c_str()));
      Frame(c);
    }
  }
  double Global(const char* name) { return script.GetGlobalNumber(name); }

  QM50::TScript script;
};

TEST_F(DevTools, TheCommandLineRunsAConfirmedLineOnceAndKeepsAnEscapedOne) {
  console c;
  c.setup();
  c.set_active(true);
  EXPECT_EQ(game_key_input().level(), console::kInputLevel) << "the open console holds the keyboard";
  EXPECT_TRUE(game_key_input().text_capture);
  script.DoLuaString(str("ran = 0"));
  Type(c, "ran = ran + 1");
  EXPECT_STREQ(c.command_line().get_text().c_str(), "ran = ran + 1");
  EXPECT_EQ(Global("ran"), 0.0) << "nothing runs before Enter";
  Type(c, "\r");
  EXPECT_EQ(Global("ran"), 1.0);
  EXPECT_TRUE(c.command_line().get_text().IsEmpty()) << "the line is emptied";
  Frame(c);
  Frame(c);
  EXPECT_EQ(Global("ran"), 1.0) << "and runs once";

  Type(c, "ran = 5");
  Type(c, "\x1b");
  EXPECT_EQ(c.command_line().result(), 2);
  Frame(c);
  EXPECT_EQ(c.command_line().result(), 0) << "the next frame clears the result";
  EXPECT_STREQ(c.command_line().get_text().c_str(), "ran = 5") << "Escape leaves the text";
  EXPECT_EQ(Global("ran"), 1.0);

  // Backspace at the caret, and at the start nothing.
  c.command_line().clear();
  Type(c, "ab\b");
  EXPECT_STREQ(c.command_line().get_text().c_str(), "a");
  EXPECT_EQ(c.command_line().caret(), 1);
  Type(c, "\b\b");
  EXPECT_TRUE(c.command_line().get_text().IsEmpty());
  EXPECT_EQ(c.command_line().caret(), 0);
  // At 256 characters a further one is dropped.
  c.command_line().set_text(str(std::string(256, 'x').c_str()));
  Type(c, "y");
  EXPECT_EQ(c.command_line().get_text().Length(), 256);

  // A line with a Lua error is reported, nothing else happens, and the console goes on.
  Type(c, "error('boom')\r");
  Type(c, "ran = 7\r");
  EXPECT_EQ(Global("ran"), 7.0);

  // While open, the keys of level 0 are not seen; closed, the keyboard is given back.
  game_key_input().key_down('E', 0);
  EXPECT_FALSE(game_key_input().take_key('E', 0));
  c.set_active(false);
  EXPECT_EQ(game_key_input().level(), 0);
  EXPECT_FALSE(game_key_input().text_capture);
  game_key_input().key_down('E', 0);
  EXPECT_TRUE(game_key_input().take_key('E', 0));
}

TEST_F(DevTools, TheLayoutPutsTheCommandLineBelowTheDockedBox) {
  dev_tools_init();
  console* c = debug_console();
  ASSERT_NE(c, nullptr);
  const int32_t h = c->command_line_height();
  EXPECT_EQ(h, 24) << "the strip's height";
  EXPECT_FLOAT_EQ(c->box_x(), 100.0f);
  EXPECT_FLOAT_EQ(c->box_y(), float(768 - 200 - h));
  float ex = 0, ey = 0;
  c->command_line().get_pos(&ex, &ey);
  EXPECT_FLOAT_EQ(ex, 100.0f);
  EXPECT_FLOAT_EQ(ey, float(768 - h + h / 2)) << "the line's centre right below the box";
  EXPECT_FALSE(c->is_active());
}

TEST_F(DevTools, DebugLinesReachTheConsoleAndTheToggleOpensItWithTheBar) {
  EXPECT_FALSE(debug_console_present());
  dev_tools_init();
  ASSERT_TRUE(debug_console_present());
  console* c = debug_console();
  menu_ent* bar = debug_menu_bar();
  ASSERT_TRUE(c && bar);
  debug_log("map", "Pressed at %f, %f", 1.0, 2.0);
  ASSERT_EQ(c->lines().size(), 1u);
  EXPECT_STREQ(c->lines().back().text.c_str(), "map: Pressed at 1.000000, 2.000000");
  EXPECT_EQ(c->lines().back().colour, 0xff4040);
  debug_message_level(0x40ff40, "msg", "%s", "sent");
  EXPECT_EQ(c->lines().back().colour, 0x40ff40);

  EXPECT_FALSE(c->is_active());
  EXPECT_FALSE(bar->is_enabled());
  // Moved onto the device: open, its box shows its background and lines; closed, nothing.
  c->set_corner_pos(0.0f, 0.0f);
  const auto drawn = [&] {
    Frame(*c);
    const std::vector<uint32_t> px = ReadOpaque(rtest::kWidth, rtest::kHeight, "debug-console.png");
    int changed = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < rtest::kWidth; ++x)
        if ((At(px, x, y) & 0xFFFFFF) != 0x404040) ++changed;
    return changed;
  };
  EXPECT_EQ(drawn(), 0) << "closed";
  debug_console_toggle();
  EXPECT_TRUE(c->is_active() && bar->is_enabled() && bar->is_clickable());
  EXPECT_GT(drawn(), rtest::kWidth * 40 * 9 / 10) << "open";
  debug_console_toggle();
  EXPECT_FALSE(c->is_active() || bar->is_enabled() || bar->is_clickable());
  dev_tools_shutdown();
  EXPECT_FALSE(debug_console_present());
  debug_log("map", "%s", "after");  // goes nowhere, touches nothing
}

// A callback that records what was picked.
class record_cb : public menu_callback {
 public:
  record_cb(int n, int* picked) : mCount(n), mPicked(picked) {}
  void select(int32_t index) override { *mPicked = index; }
  str item_name(int32_t index) override { return index < mCount ? str::Printf("entry%d", int(index)) : str(); }

 private:
  int mCount;
  int* mPicked;
};

TEST_F(DevTools, TheBarOpensAMenuByItsHeaderAndRunsTheEntryClicked) {
  menu_ent bar;
  bar.create_text();
  int first = -1, second = -1;
  bar.add_menu(menu_entry{str("First"), new record_cb(3, &first)});
  bar.add_menu(menu_entry{str("Second"), new record_cb(40, &second)});
  bar.add_menu(menu_entry{str("Third"), new record_cb(0, &first)});
  ASSERT_EQ(bar.headers().size(), 3u);
  const menu_ent::header* a = bar.find(str("First"));
  const menu_ent::header* b = bar.find(str("Second"));
  const menu_ent::header* c = bar.find(str("Third"));
  ASSERT_TRUE(a && b && c);
  EXPECT_GT(a->width, 0);
  EXPECT_FLOAT_EQ(b->menu->x, float(a->width));
  EXPECT_FLOAT_EQ(c->menu->x, float(a->width + b->width));
  EXPECT_EQ(b->menu->entries.size(), 40u);
  EXPECT_TRUE(c->menu->entries.empty()) << "an empty menu keeps its header";

  bar.attach(nullptr);
  bar.set_enabled(true);
  // The handler passes clicks relative to the entity's position, the middle of the screen.
  auto click = [&](float x, float y) { bar.click(x - 512.0f, y - 384.0f); };
  auto frame = [&] {
    Begin();
    ASSERT_TRUE(r->Begin2d());
    bar.draw();
    r->End2d();
    r->EndDraw(1);
  };
  // A click on the second header opens its menu only.
  click(float(a->width) + 3.0f, 5.0f);
  frame();
  EXPECT_TRUE(b->menu->is_open());
  EXPECT_FALSE(a->menu->is_open());
  // Entry 36 sits in the second column, second row, once the menu has slid down.
  set_game_frame_time(0.3f);
  frame();
  EXPECT_EQ(b->menu->hit_item(b->menu->x + 200.0f + 5.0f, 20.0f + 15.0f + 2.0f), 36);
  EXPECT_EQ(b->menu->hit_item(b->menu->x + 200.0f + 5.0f, 20.0f + 15.0f * 6 + 2.0f), -1) << "past the last entry";
  EXPECT_EQ(b->menu->hit_item(b->menu->x - 1.0f, 30.0f), -1);
  {
    // Drawn: the grey bar along the top, the open menu's lighter column below it.
    using rtest::kHeight;
    using rtest::kWidth;
    const std::vector<uint32_t> px = ReadOpaque(kWidth, kHeight, "debug-menu-bar.png");
    const auto share = [&](int x0, int y0, int x1, int y1, uint32_t grey) {
      int near = 0, all = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++all)
          if (std::abs(int(At(px, x, y) & 0xFF) - int(grey)) <= 6) ++near;
      return double(near) / all;
    };
    EXPECT_GT(share(0, 0, kWidth, 20, 0x66), 0.5) << "the bar";
    EXPECT_GT(share(int(b->menu->x) + 1, 21, kWidth, kHeight, 0x80), 0.5) << "the open menu";
    EXPECT_GT(share(0, 21, int(b->menu->x) - 1, kHeight, 0x40), 0.9) << "nothing left of it";
  }
  click(b->menu->x + 5.0f, 20.0f + 15.0f * 2 + 2.0f);
  frame();
  EXPECT_EQ(second, 2) << "the entry under the click runs";
  EXPECT_FALSE(b->menu->is_open()) << "and the menus close";
  EXPECT_EQ(first, -1);

  // Removing a menu moves the ones after it; an unknown name changes nothing else.
  bar.remove_menu(str("First"));
  EXPECT_EQ(bar.find(str("First")), nullptr);
  EXPECT_FLOAT_EQ(bar.find(str("Second"))->menu->x, 0.0f);
  EXPECT_FLOAT_EQ(bar.find(str("Third"))->menu->x, float(bar.find(str("Second"))->width));
  bar.remove_menu(str("Nothing"));
  EXPECT_EQ(bar.headers().size(), 2u);
}

TEST_F(DevTools, MacrosComeFromTheGeneralAndTheSceneTables) {
  menu_ent bar;
  bar.create_text();
  debug_macros macros(&bar);
  script.DoLuaString(
      str("calls = ''\n"
          "macros = {\n"
          "  general = { hello_fnc = function() calls = calls .. 'h' end, setting = 3, label = 'x' },\n"
          "  station = { points_fnc = function() calls = calls .. 'p' end, broken_fnc = 5 },\n"
          "  square = { crate_fnc = function() calls = calls .. 'c' end },\n"
          "}\n"));
  struct scene_case {
    const char* scene;
    std::vector<std::string> names;  // general first
  } cases[] = {{"station", {"hello", "points"}}, {"square", {"hello", "crate"}}, {"airship1", {"hello"}}};
  for (const scene_case& c : cases) {
    SCOPED_TRACE(c.scene);
    macros.rebuild_menu(str(c.scene));
    const menu_ent::header* h = bar.find(str("Macros"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(bar.headers().size(), 1u) << "rebuilt, not added twice";
    ASSERT_EQ(h->menu->entries.size(), c.names.size());
    EXPECT_STREQ(h->menu->entries[0].c_str(), "hello");
    for (size_t i = 1; i < c.names.size(); ++i) EXPECT_EQ(h->menu->entries[i].c_str(), c.names[i]);
  }
  macros.rebuild_menu(str("station"));
  menu_callback* cb = bar.find(str("Macros"))->callback.get();
  cb->select(0);
  cb->select(1);
  cb->select(7);  // no such entry
  EXPECT_STREQ(script.GetGlobalString("calls").c_str(), "hp");
  // Without the table "Macros" is still offered, empty.
  script.DoLuaString(str("macros = nil"));
  macros.rebuild_menu(str("station"));
  ASSERT_NE(bar.find(str("Macros")), nullptr);
  EXPECT_TRUE(bar.find(str("Macros"))->menu->entries.empty());

  // "Utils" switches the bounding boxes.
  debug_utils_menu_cb utils;
  EXPECT_STREQ(utils.item_name(0).c_str(), "toggle_bbox");
  EXPECT_TRUE(utils.item_name(1).IsEmpty());
  const bool before = debug_bboxes_shown();
  utils.select(0);
  EXPECT_NE(debug_bboxes_shown(), before);
  utils.select(0);
  EXPECT_EQ(debug_bboxes_shown(), before);
}

}  // namespace
