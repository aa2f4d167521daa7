// The tooltip: its timing as a state table (a manager whose text the test sets, over the
// settings read from a script), its placement and shadow as drawn, and the board's own tooltip
// over the demo's cabin with the demo's "tooltip_settings" and sound.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/tooltip_manager.h"
#include "core/script/script.h"
#include "core/text/textgraphic.h"
#include "game/stats/stats_board_fixture.h"
#include "objects/object.h"
#include "properties/datatype.h"

namespace {

using stats_test::StatsBoard;

// The text under the pointer is whatever the test says; counts the shows.
class text_tooltip : public tooltip_manager {
 public:
  void get_text(QM50::str* text) override { *text = hovered; }
  void get_anchor(float* x, float* y) override { *x = *y = 0.0f; }
  void on_show() override { ++shows; }
  QM50::str hovered;
  int shows = 0;
};

class Tooltip : public StatsBoard {
 protected:
  // A manager over a script of its own with these settings.
  std::unique_ptr<text_tooltip> Make(const std::string& settings) {
    own = std::make_unique<QM50::TScript>();
    own->DoLuaString(("tooltip_settings = {" + settings + "}").c_str());
    auto t = std::make_unique<text_tooltip>();
    t->load_settings(own.get());
    return t;
  }
  void Step(tooltip_manager& t, float dt) {
    set_game_frame_time(dt);
    t.update();
  }
  std::unique_ptr<QM50::TScript> own;
};

TEST_F(Tooltip, TheTextWaitsFadesInShowsAndFadesOutAsThePointerMoves) {
  // Steps of 1/8 s; waiting 3/8 s, fades of 2/8 s (exact in binary). Each step: the text under
  // the pointer, then the state, timer and alpha after it and the shows so far.
  struct step {
    const char* text;
    int state;
    float timer;
    float alpha;
    int shows;
  };
  using S = tooltip_manager;
  struct Case {
    const char* what;
    std::vector<step> steps;
  } cases[] = {
      {"rest on the text",
       {{"lamp", S::kWaiting, .375f, 0, 0}, {"lamp", S::kWaiting, .25f, 0, 0}, {"lamp", S::kWaiting, .125f, 0, 0},
        {"lamp", S::kWaiting, 0, 0, 0}, {"lamp", S::kFadingIn, .25f, 0, 1}, {"lamp", S::kFadingIn, .125f, .5f, 1},
        {"lamp", S::kFadingIn, 0, 1, 1}, {"lamp", S::kShown, 0, 1, 1}, {"lamp", S::kShown, .25f, 1, 1}}},
      {"leave during the wait",
       {{"lamp", S::kWaiting, .375f, 0, 0}, {"lamp", S::kWaiting, .25f, 0, 0}, {"", S::kHidden, .125f, 0, 0},
        {"", S::kHidden, .125f, 0, 0}}},
      {"leave halfway through the fade-in",
       {{"lamp", S::kWaiting, .375f, 0, 0}, {"lamp", S::kWaiting, .25f, 0, 0}, {"lamp", S::kWaiting, .125f, 0, 0},
        {"lamp", S::kWaiting, 0, 0, 0}, {"lamp", S::kFadingIn, .25f, 0, 1}, {"", S::kFadingOut, .125f, .5f, 1},
        {"", S::kFadingOut, 0, 0, 1}, {"", S::kHidden, 0, 0, 1}}},
      {"another text while shown",
       {{"lamp", S::kWaiting, .375f, 0, 0}, {"lamp", S::kWaiting, .25f, 0, 0}, {"lamp", S::kWaiting, .125f, 0, 0},
        {"lamp", S::kWaiting, 0, 0, 0}, {"lamp", S::kFadingIn, .25f, 0, 1}, {"lamp", S::kFadingIn, .125f, .5f, 1},
        {"lamp", S::kFadingIn, 0, 1, 1}, {"lamp", S::kShown, 0, 1, 1}, {"door", S::kFadingOut, .25f, 1, 1},
        {"door", S::kFadingOut, .125f, .5f, 1}, {"door", S::kFadingOut, 0, 0, 1}, {"door", S::kHidden, 0, 0, 1},
        {"door", S::kWaiting, .375f, 0, 1}}},
      {"another text during the wait: the rest of the wait, never drawn",
       {{"lamp", S::kWaiting, .375f, 0, 0}, {"door", S::kFadingOut, .25f, 0, 0}, {"door", S::kFadingOut, .125f, 0, 0},
        {"door", S::kFadingOut, 0, 0, 0}, {"door", S::kHidden, 0, 0, 0}, {"door", S::kWaiting, .375f, 0, 0}}},
  };
  for (const Case& c : cases) {
    auto t = Make("waiting_time = 0.375, in_out_time = 0.25");
    int n = 0;
    for (const step& s : c.steps) {
      t->hovered = s.text;
      Step(*t, 0.125f);
      const std::string at = std::string(c.what) + ", step " + std::to_string(n++);
      EXPECT_EQ(t->state(), s.state) << at;
      EXPECT_FLOAT_EQ(t->timer(), s.timer) << at;
      EXPECT_FLOAT_EQ(t->alpha(), s.alpha) << at;
      EXPECT_EQ(t->shows, s.shows) << at;
    }
  }
}

TEST_F(Tooltip, ZeroFadeTimesDoNotDivideAndHideEmptiesTheText) {
  auto t = Make("waiting_time = 0, in_out_time = 0");
  t->hovered = "lamp";
  Step(*t, 0.1f);
  Step(*t, 0.1f);
  ASSERT_EQ(t->state(), tooltip_manager::kFadingIn);
  EXPECT_FLOAT_EQ(t->alpha(), 1.0f);
  t->draw(100, 100);  // drawn at full alpha, no division by zero
  Step(*t, 0.1f);
  EXPECT_EQ(t->state(), tooltip_manager::kShown);
  t->hovered = "";
  Step(*t, 0.1f);
  ASSERT_EQ(t->state(), tooltip_manager::kFadingOut);
  EXPECT_FLOAT_EQ(t->alpha(), 0.0f);
  t->hide();
  EXPECT_EQ(t->state(), tooltip_manager::kHidden);
  EXPECT_EQ(t->shown_text(), QM50::str(""));
  // Without the table every key takes its default.
  t = Make("");
  own->DoLuaString("tooltip_settings = nil");
  t->load_settings(own.get());
  EXPECT_EQ(t->box_height(), 0);
  EXPECT_EQ(t->shadow_offset(), 1);
  EXPECT_FLOAT_EQ(t->waiting_time(), 0.0f);
}

TEST_F(Tooltip, TheTextGoesToTheSideWithMoreRoomAboveItsShadow) {
  auto t = Make("waiting_time = 0, in_out_time = 0, dx_from_mouse_r = 20, dx_from_mouse_l = 10, dy_from_mouse = 5,"
                " dy = 7, sombra_diff = 3, font = 'fonts/cantonia.mvec', font_size = 24");
  // The text's box: half the screen wide, "dy" high, centred, in the table's font and size.
  const QM50::TTextGraphic* g = t->text_entity().get_graphic();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetWidth(), kW / 2);
  EXPECT_EQ(g->GetHeight(), 7);
  EXPECT_EQ(g->GetFlags(), 5);
  EXPECT_EQ(std::string(g->GetFontName().c_str()), "fonts/cantonia.mvec");
  EXPECT_EQ(g->GetFontSize(), 24);
  t->hovered = "Brass lamp";
  for (int i = 0; i < 3; ++i) Step(*t, 0.1f);
  ASSERT_EQ(t->state(), tooltip_manager::kShown);
  // The box (7 high) lies below the pointer, unless it would run over the line under the scene
  // (the inventory bar's top, 0: none): then its bottom rests on that line.
  const struct {
    float x, y, edge;
    const char* markup;
    float px, py;
  } cases[] = {
      {512.0f, 300.0f, 0.0f, "<left>Brass lamp</left>", 512 + 20 + 256, 300 + 5 + 3},  // exactly half: right of it
      {512.5f, 300.0f, 0.0f, "<right>Brass lamp</right>", 512 - 10 - 256, 308},
      {100.7f, 40.9f, 0.0f, "<left>Brass lamp</left>", 100 + 20 + 256, 40 + 5 + 3},
      {900.0f, 700.0f, 0.0f, "<right>Brass lamp</right>", 900 - 10 - 256, 708},
      {100.0f, 300.0f, 676.0f, "<left>Brass lamp</left>", 100 + 20 + 256, 308},
      {100.0f, 664.0f, 676.0f, "<left>Brass lamp</left>", 376, 672},  // would end at 676: just fits
      {100.0f, 665.0f, 676.0f, "<left>Brass lamp</left>", 376, 672},
      {900.0f, 720.0f, 676.0f, "<right>Brass lamp</right>", 634, 672},  // over the bar itself
  };
  for (const auto& c : cases) {
    t->set_lower_edge(c.edge);
    t->draw(c.x, c.y);
    EXPECT_EQ(std::string(t->last_markup().c_str()), c.markup) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(t->last_x(), c.px) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(t->last_y(), c.py) << c.x << "," << c.y;
  }
  // Drawn: light text up and left of its dark shadow.
  t = Make("waiting_time = 0, in_out_time = 0, dy = 40, sombra_diff = 3, font = 'fonts/cantonia.mvec', font_size = 30");
  t->hovered = "Brass lamp";
  for (int i = 0; i < 3; ++i) Step(*t, 0.1f);
  set_game_frame_time(0.0f);
  Begin(0xFF406080u);
  r->Begin2d();
  t->draw(200, 300);
  r->End2d();
  r->EndDraw(1);
  const std::vector<uint32_t> px = ReadOpaque(kW, kH, "tooltip_text.png");
  int light = 0, dark = 0;
  long light_x = 0, dark_x = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    const uint32_t p = px[i];
    const int r8 = (p >> 16) & 0xFF, g8 = (p >> 8) & 0xFF, b8 = p & 0xFF;
    if (r8 > 220 && g8 > 220 && b8 > 220) ++light, light_x += long(i % kW);
    if (r8 < 30 && g8 < 30 && b8 < 40) ++dark, dark_x += long(i % kW);
  }
  ASSERT_GT(light, 50);
  ASSERT_GT(dark, 20);
  // The text starts right of the pointer, its shadow lies to the right of it.
  EXPECT_GT(light_x / light, 200);
  EXPECT_GT(double(dark_x) / dark, double(light_x) / light);
}

TEST_F(Tooltip, TheBoardShowsTheCabinLanternsTipWithTheDemoSettingsAndSound) {
  // The scene's texts come from the string table, as in the game.
  dt_set_text_lookup(+[](const QM50::str& id) { return game_text(id); });
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1"));
  tooltip_manager_entity& t = b->tooltip();
  EXPECT_GT(t.waiting_time(), 0.0f);
  EXPECT_GT(t.in_out_time(), 0.0f);
  ASSERT_FALSE(t.sound().variants().empty());
  object* lantern = b->get_current_scene()->find("lantern");
  ASSERT_NE(lantern, nullptr);
  float x = 0, y = 0;
  lantern->get_pos(&x, &y);
  mouse_state::instance().move(x, y + 130);
  ASSERT_TRUE(FramesUntil([&] { return t.state() == tooltip_manager::kShown; }, 100, 0.05f));
  EXPECT_EQ(std::string(t.shown_text().c_str()), Text("airship1_lantern_tip"));
  EXPECT_EQ(std::string(t.sound().get_name().c_str()), "sounds/ui/tooltip.ogg");
  // With the inventory bar just under the pointer the text rests on the bar, not over it.
  EXPECT_GT(t.last_y() + float(t.box_height()) / 2.0f, y + 130 + 30);
  b->inventory().set_rect(112, int32_t(y) + 130 + 30, 800, 92);
  Frame();
  EXPECT_LE(t.last_y() + float(t.box_height()) / 2.0f, y + 130 + 30);
  EXPECT_GT(t.last_y(), y + 130 - 20) << "beside the pointer still";
  // A pause hides it at once.
  b->pause(false);
  EXPECT_EQ(t.state(), tooltip_manager::kHidden);
  b->resume();
  // Something covering the scene (its clicks blocked, as a take-off does) hides it at once, and
  // none comes back while it covers; once the scene is free again the tip returns.
  ASSERT_TRUE(FramesUntil([&] { return t.state() == tooltip_manager::kShown; }, 100, 0.05f));
  b->block_clicks(true);
  EXPECT_EQ(t.state(), tooltip_manager::kHidden) << "hidden at once, not fading over the cover";
  EXPECT_FALSE(FramesUntil([&] { return t.state() != tooltip_manager::kHidden; }, 40, 0.05f));
  b->block_clicks(false);
  // Away from everything it fades out to nothing.
  ASSERT_TRUE(FramesUntil([&] { return t.state() == tooltip_manager::kShown; }, 100, 0.05f));
  mouse_state::instance().move(5, 5);
  ASSERT_TRUE(FramesUntil([&] { return t.state() == tooltip_manager::kHidden; }, 100, 0.05f));
  dt_set_text_lookup(nullptr);
}

}  // namespace
