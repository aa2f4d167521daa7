// Text entities: alignment words, the teletype reveal over frames (tags at once, a "<" without
// ">" to the end, the highlight markup) and text drawn on the offscreen device.

#include <string>

#include "base/game_frame_time.h"
#include "core/text/textgraphic.h"
#include "entities/ent_text.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

TEST(EntText, AlignmentWordsGiveFlags) {
  struct {
    const char *h, *v;
    int want;
  } cases[] = {
      {"left", "top", 0},       {"center", "top", 1},    {"right", "top", 2},      {"right", "bottom", 10},
      {"center", "center", 5},  {"left", "bottom", 8},   {"middle", "top", 5},     {"middle", "center", 9},
      {"center", "middle", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ent_text::alignment_flags(c.h, c.v), c.want) << c.h << " " << c.v;
}

// A teletype with its graphic built from the text (no device needed for the reveal).
std::unique_ptr<ent_text_teletype> teletype(const char* text, int size = 15) {
  auto t = std::make_unique<ent_text_teletype>();
  text_params p;
  p.text = text;
  p.size = size;
  p.width = 200;
  p.height = 40;
  t->set_params(p);
  return t;
}

TEST(EntText, TeletypeRevealsCharactersAndWholeTags) {
  struct {
    const char* text;
    std::vector<int> reveals;  // revealed after each advance
  } cases[] = {
      {"a<br>b", {1, 5, 6, 6}},
      {"ab<", {1, 2, 3, 3}},              // a "<" without ">" reveals to the end
      {"a<b unclosed text", {1, 17, 17}},
      {"\xC3\xA9t\xC3\xA9", {1, 2, 3, 3}},  // characters, not bytes
      {"", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = teletype(c.text);
    const QM50::str full = t->get_graphic()->GetText();
    for (int want : c.reveals) {
      t->advance(full);
      EXPECT_EQ(t->mRevealed, want);
    }
    EXPECT_TRUE(t->is_complete());
    t->restart();
    EXPECT_EQ(t->mRevealed, 0);
    EXPECT_EQ(t->is_complete(), c.reveals.back() == 0);
    t->reveal_all();
    EXPECT_TRUE(t->is_complete());
  }
}

TEST(EntText, TeletypeShownTextWithHighlight) {
  auto t = teletype("0123456789abc");
  const QM50::str full = t->get_graphic()->GetText();
  t->mRevealed = 10;
  EXPECT_EQ(t->shown_text(full), "0123456789");
  t->mHighlight = true;
  t->mHighlightCount = 3;
  EXPECT_EQ(t->shown_text(full), "0123456<b><font size=\"20\" color=\"ffdc98\">789</font></b>");
  t->mHighlightCount = 30;  // more than revealed: everything revealed is highlighted
  EXPECT_EQ(t->shown_text(full), "<b><font size=\"20\" color=\"ffdc98\">0123456789</font></b>");
  t->mRevealed = 0;
  EXPECT_EQ(t->shown_text(full), "");
}

class EntTextDevice : public DeviceTest {};

TEST_F(EntTextDevice, TeletypeRevealsEverySecondFrameAndKeepsTheFullText) {
  auto t = teletype("Hello", 30);
  t->set_pos(48, 32);
  set_game_frame_time(1.0f / 60.0f);  // 0.83 of a character per frame at 0.02 s
  std::vector<int> revealed;
  std::vector<uint32_t> last;
  for (int frame = 0; frame < 12; ++frame) {
    Begin(0xFF000000u);
    ASSERT_TRUE(r->Begin2d());
    t->print();
    r->End2d();
    r->EndDraw(1);
    revealed.push_back(t->mRevealed);
    EXPECT_EQ(t->get_graphic()->GetText(), "Hello");  // restored after drawing
    if (frame == 11) last = ReadBack();
  }
  set_game_frame_time(0.0f);
  EXPECT_EQ(revealed, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 5}));
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/ent-text-teletype.png", last, kWidth, kHeight);
  // White text reached the screen around the centre.
  int lit = 0;
  for (uint32_t p : last) lit += (p & 0xFF) > 0x40 ? 1 : 0;
  EXPECT_GT(lit, 10);
}

TEST_F(EntTextDevice, TextInitBuildsTheGraphicFromItsProperties) {
  ent_text t;
  t.set_size(80, 30);
  t.set_string("Hi");
  t.set_alignment("right", "bottom");
  t.set_font("", 20);
  t.set_color(0x00FF00);
  t.init();
  ASSERT_TRUE(t.get_graphic());
  EXPECT_EQ(t.get_graphic()->GetFlags(), 10);
  EXPECT_EQ(t.get_graphic()->GetWidth(), 80);
  EXPECT_EQ(t.get_graphic()->GetFontSize(), 20);
  t.set_pos(48, 32);
  Begin(0xFF000000u);
  ASSERT_TRUE(r->Begin2d());
  t.print();
  r->End2d();
  r->EndDraw(1);
  const auto px = ReadBack();
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/ent-text-right-bottom.png", px, kWidth, kHeight);
  // Green text in the box's lower right part (box 8..88 x 17..47), none in its left half or top.
  int right = 0, left = 0;
  for (int y = 17; y < 47; ++y)
    for (int x = 8; x < 88; ++x) {
      const uint32_t p = At(px, x, y);
      const bool green = ((p >> 8) & 0xFF) > 0x80 && ((p >> 16) & 0xFF) < 0x40;
      if (!green) continue;
      if (x >= 48 && y >= 24) ++right;
      if (x < 44 || y < 20) ++left;
    }
  EXPECT_GT(right, 5);
  EXPECT_EQ(left, 0);
}

}  // namespace
}  // namespace rtest
