// Sliders: orientation and thickness from the style, dragging, paging and the messages.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/window/image.h"
#include "core/window/slider.h"
#include "core/render/texture.h"
#include "support/windowscript_support.h"

namespace {

using namespace QM50;
using wintest::Log;
using wintest::MapStyle;
using wintest::RecWindow;
using wsctest::ScriptWindowFixture;

// Builds sliders inside a recording parent window, calls their mouse and value methods directly,
// and checks the value, the thumb's rectangle and texture, and the messages the parent received.
// SetUp puts that parent into a modal window pushed by script, Make adds a slider to it from style
// values, and what the parent hears lands in the shared log. Tests clear the log just before the
// steps whose messages they compare. Orientation is tested through the script's own Slider
// constructor instead, so hslider arrives there as a real Lua boolean or number.
class SliderTest : public ScriptWindowFixture {
 protected:
  void SetUp() override {
    ScriptWindowFixture::SetUp();
    // The dialog has to be pushed first, because owner is added to whichever window is the top
    // modal.
    Run("PushModal('sliders')");
    owner = new RecWindow(&log, "owner", TRect(0, 0, 600, 400), "msg");
    wm->GetTopModal()->AddChild(owner, true);
  }
  TSlider* Make(MapStyle style) {
    auto* s = new TSlider();
    // The slider gets its parent before Init, so a message sent while the style is applied would
    // show up in the log; the silent style value test relies on this.
    owner->AddChild(s, true);
    s->Init(style);
    return s;
  }
  static std::shared_ptr<TTexture> Tex(int w, int h) { return TTexture::Create(w, h, 0, 2); }

  Log log;
  RecWindow* owner = nullptr;
};

// Without hslider a square counts as vertical, so the width must exceed the height for a
// horizontal slider.
TEST_F(SliderTest, OrientationComesFromHsliderOrTheShape) {
  struct Case {
    const char* style;
    bool horizontal;
  } cases[] = {
      {"w = 200, h = 20", true},
      {"w = 20, h = 200", false},
      {"w = 50, h = 50", false},
      {"w = 20, h = 200, hslider = true", true},
      {"w = 200, h = 20, hslider = false", false},
      {"w = 200, h = 20, hslider = -1", true},
      {"w = 200, h = 20, hslider = 0", false},
  };
  for (const auto& c : cases) {
    Run(std::string("Slider{ name = 'o', ") + c.style + " }()");
    TSlider* s = TSlider::Cast(Find("o"));
    ASSERT_NE(s, nullptr) << c.style;
    EXPECT_EQ(s->IsHorizontal(), c.horizontal) << c.style;
    // Every case reuses the name 'o', so the old slider goes before the next Find.
    Run("DestroyWindow('o')");
  }
}

TEST_F(SliderTest, ThicknessIsTheWidestRailPieceOrTheThumbWithItsOffset) {
  TSlider* s = Make(MapStyle{{"w", "220"}, {"h", "5"}, {"yoffset", "-3"}});
  ASSERT_TRUE(s->IsHorizontal());
  // A rail piece counts by its texture's width even on a horizontal slider: the widest of 12, 9
  // and 12 replaces the style's h of 5.
  s->SetRailTextures(Tex(12, 4), Tex(9, 1), Tex(12, 4));
  EXPECT_EQ(s->GetHeight(), 12);
  EXPECT_EQ(s->GetWidth(), 220);
  s->SetThumbTextures(Tex(20, 14), Tex(20, 14));
  EXPECT_EQ(s->GetHeight(), 17);  // 3 + 14
}

TEST_F(SliderTest, DraggingTheThumbSetsTheValueAndTellsTheParent) {
  TSlider* s = Make(MapStyle{{"w", "220"}, {"h", "10"}, {"name", "vol"}});
  // Both pictures have the same size; the pointer comparisons below tell which one is shown.
  std::shared_ptr<TTexture> rest = Tex(20, 10), rolled = Tex(20, 10);
  s->SetThumbTextures(rest, rolled);
  ASSERT_EQ(s->GetThumb()->GetRect().left, 0);
  log.clear();
  EXPECT_TRUE(s->OnMouseDown(TPoint(5, 5)));
  EXPECT_TRUE(s->IsDragging());
  // The thumb can travel 220 - 20 = 200, so a move of 105 - 5 = 100 gives 0.5.
  EXPECT_TRUE(s->OnMouseMove(TPoint(105, 5)));
  EXPECT_FLOAT_EQ(s->GetValue(), 0.5f);
  EXPECT_EQ(s->GetThumb()->GetRect().left, 100);
  EXPECT_EQ(s->GetThumb()->GetTexture(), rolled);
  EXPECT_TRUE(s->OnMouseLeave());  // the drag goes on outside
  EXPECT_TRUE(s->OnMouseMove(TPoint(900, 5)));
  EXPECT_FLOAT_EQ(s->GetValue(), 1.0f);
  EXPECT_TRUE(s->OnMouseUp(TPoint(900, 5)));
  EXPECT_FALSE(s->IsDragging());
  EXPECT_EQ(s->GetThumb()->GetTexture(), rest);
  // One msg9 for each of the two moves and one msg10 for the release; the press and the leave send
  // nothing.
  EXPECT_EQ(log, (Log{"owner:msg9=vol", "owner:msg9=vol", "owner:msg10=vol"}));
  EXPECT_FALSE(s->OnMouseUp(TPoint(5, 5)));  // no drag: not handled
}

// A drag follows the pointer along the rail of either orientation: x for a horizontal
// slider, y for a vertical one, and the thumb moves along that axis only.
TEST_F(SliderTest, DragsFollowTheRailsAxis) {
  struct Case {
    const char* w;
    const char* h;
    TPoint grab, to;
    float value;
    TPoint thumbAt;
  } cases[] = {
      {"220", "10", TPoint(5, 5), TPoint(55, 300), 0.25f, TPoint(50, 0)},
      {"10", "220", TPoint(5, 5), TPoint(300, 155), 0.75f, TPoint(0, 150)},
  };
  // Travel is 220 - 20 = 200 in both cases: (55 - 5) / 200 = 0.25 and (155 - 5) / 200 = 0.75. The
  // 300 on the other axis must have no effect.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.w) + "x" + c.h);
    TSlider* s = Make(MapStyle{{"w", c.w}, {"h", c.h}});
    s->SetThumbTextures(Tex(20, 20), Tex(20, 20));
    ASSERT_TRUE(s->OnMouseDown(c.grab));
    ASSERT_TRUE(s->IsDragging());
    s->OnMouseMove(c.to);
    EXPECT_FLOAT_EQ(s->GetValue(), c.value);
    EXPECT_EQ(s->GetThumb()->GetRect().left, c.thumbAt.x);
    EXPECT_EQ(s->GetThumb()->GetRect().top, c.thumbAt.y);
    s->OnMouseUp(c.to);
  }
}

// Without a drag the thumb shows its rolled-over picture only while the pointer is on it.
TEST_F(SliderTest, TheThumbLightsUpUnderThePointerAndNotAfterItLeaves) {
  TSlider* s = Make(MapStyle{{"w", "220"}, {"h", "10"}});
  std::shared_ptr<TTexture> rest = Tex(20, 10), rolled = Tex(20, 10);
  s->SetThumbTextures(rest, rolled);
  EXPECT_FALSE(s->OnMouseMove(TPoint(5, 5)));  // a hover is not a drag
  EXPECT_EQ(s->GetThumb()->GetTexture(), rolled);
  s->OnMouseMove(TPoint(100, 5));  // on the rail, off the thumb
  EXPECT_EQ(s->GetThumb()->GetTexture(), rest);
  s->OnMouseMove(TPoint(5, 5));
  ASSERT_EQ(s->GetThumb()->GetTexture(), rolled);
  EXPECT_TRUE(s->OnMouseLeave());
  EXPECT_EQ(s->GetThumb()->GetTexture(), rest);
}

TEST_F(SliderTest, APressBesideTheThumbPagesWithoutChangingTheValue) {
  TSlider* s = Make(MapStyle{{"w", "220"}, {"h", "10"}, {"name", "pg"}, {"value", "0.5"}});
  s->SetThumbTextures(Tex(20, 10), Tex(20, 10));
  s->PositionThumb();
  // 0.5 of the 200 travel puts the thumb at 100, covering 100 up to but not including 120.
  ASSERT_EQ(s->GetThumb()->GetRect().left, 100);
  log.clear();
  s->OnMouseDown(TPoint(50, 5));
  s->OnMouseDown(TPoint(120, 5));  // exactly on the thumb's right edge
  s->OnMouseDown(TPoint(200, 5));
  // A press before the thumb sends msg11, one after it msg12; moving the value is left to the
  // receiver.
  EXPECT_EQ(log, (Log{"owner:msg11=pg", "owner:msg12=pg", "owner:msg12=pg"}));
  EXPECT_FLOAT_EQ(s->GetValue(), 0.5f);
}

TEST_F(SliderTest, ValuesAreClampedAndAStyleValueIsSetSilently) {
  log.clear();
  TSlider* s = Make(MapStyle{{"w", "220"}, {"h", "10"}, {"value", "1.5"}});
  EXPECT_FLOAT_EQ(s->GetValue(), 1.0f);
  // The second argument true suppresses the message; the call with false further down sends
  // exactly one.
  s->SetValue(-2.0f, true);
  EXPECT_FLOAT_EQ(s->GetValue(), 0.0f);
  EXPECT_TRUE(log.empty());
  s->SetThumbTextures(Tex(20, 10), Tex(20, 10));
  s->SetValue(1.0f, false);
  EXPECT_EQ(s->GetThumb()->GetRect().left, 200);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(SliderTest, AThumbLongerThanTheRailKeepsTheValueNearZero) {
  TSlider* s = Make(MapStyle{{"w", "30"}, {"h", "10"}});
  // The thumb exceeds the rail by 10, which leaves no travel to divide the 20 pixel drag by.
  s->SetThumbTextures(Tex(40, 10), Tex(40, 10));
  ASSERT_TRUE(s->OnMouseDown(TPoint(5, 5)));
  s->OnMouseMove(TPoint(25, 5));
  EXPECT_LT(s->GetValue(), 0.001f);
}

TEST_F(SliderTest, TheRailIsDrawnAsThreeTrianglePairs) {
  TSlider* s = Make(MapStyle{{"w", "100"}, {"h", "10"}});
  s->SetRailTextures(Tex(8, 6), Tex(8, 2), Tex(8, 6));
  std::vector<int> kinds;
  TRenderer::Instance()->SetObserver([&kinds](const TRenderCall& c) {
    if (c.op == TRenderCall::kDrawVertices) kinds.push_back(c.value);
  });
  ASSERT_TRUE(TRenderer::Instance()->BeginDraw());
  s->Draw();
  TRenderer::Instance()->EndDraw(1);
  // The observer holds a reference to the local kinds, so it is removed before the test returns.
  TRenderer::Instance()->SetObserver(nullptr);
  EXPECT_EQ(kinds, (std::vector<int>{4, 4, 4}));
}

}  // namespace
