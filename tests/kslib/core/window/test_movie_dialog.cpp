// The demo dialog's clip: the window script makes the movie window from the dialog file, the
// window plays the demo movie frame by frame on its animation ticks, and when the clip has ended
// the dialog shows nothing in its place and still answers its buttons.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file/fileindex.h"
#include "core/window/videowindow.h"
#include "core/render/texture.h"
#include "support/windowscript_support.h"

using namespace QM50;

namespace {

class DemoDialogClip : public wsctest::ScriptWindowFixture {
 protected:
  void SetUp() override {
    ScriptWindowFixture::SetUp();
    // The dialog names the clip as the game does, by its asset name.
    FileIndexSetEntry(str("movies/demo.ogv"), str(KS_FIXTURES_DIR "/demo/assets/movies/demo.ogv"));
  }
  void TearDown() override {
    FileIndexSetEntry(str("movies/demo.ogv"), str());
    ScriptWindowFixture::TearDown();
  }
  void Open() { Start(std::string("result = DoModal('::") + KS_FIXTURES_DIR + "/demo/assets/windows/demo.lua')"); }
};

// The middle of the white bar that sweeps across the clip, on the picture's middle row; -1 when
// no pixel of the row is white.
double BarCentre(TTexture& texture) {
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  if (!texture.Lock(&pixels, &pitch, TTexture::kLockRead)) return -1;
  const int row = static_cast<int>(texture.GetHeight()) / 2;
  double sum = 0;
  int count = 0;
  for (int x = 0; x < static_cast<int>(texture.GetWidth()); ++x) {
    const uint32_t p = pixels[row * pitch + x];
    if (((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) > 200 && (p & 0xff) > 200) {
      sum += x;
      ++count;
    }
  }
  texture.Unlock();
  return count ? sum / count : -1;
}

}  // namespace

TEST_F(DemoDialogClip, TheClipPlaysOnceInTheDialog) {
  Open();
  ASSERT_EQ(wm->GetModalCount(), 2);
  TWindow* window = Find("movie");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->IsKindOf(TVideoWindow::ClassId()));
  auto* movie = static_cast<TVideoWindow*>(window);
  EXPECT_EQ(std::string(movie->GetMovieName().c_str()), "movies/demo.ogv");
  // Scaled over its window, which stays inside the panel beside the picture.
  const TRect picture = movie->GetPictureRect();
  EXPECT_TRUE(picture.left == 0 && picture.top == 0 && picture.right == 106 && picture.bottom == 80);
  ASSERT_NE(movie->GetParent(), nullptr);
  EXPECT_EQ(std::string(movie->GetParent()->GetName().c_str()), "panel");
  ASSERT_NE(movie->GetFrameTexture(), nullptr);
  TTexture* texture = movie->GetFrameTexture().get();
  EXPECT_EQ(texture->GetWidth(), 160u);
  EXPECT_EQ(texture->GetHeight(), 120u);

  // Each tick of the clip's 15 frames per second decodes a frame: the bar moves from the left
  // edge to the right one, and the window draws the current frame over its whole area.
  std::vector<double> bars;
  int draws = 0;
  TRect drawn;
  TRenderer::Instance()->SetObserver([&](const TRenderCall& call) {
    if (call.op != TRenderCall::kDrawTexture || call.texture != texture) return;
    ++draws;
    drawn = call.rect;
  });
  for (int tick = 0; tick < 100 && movie->GetFrameTexture(); ++tick) {
    Pass(67);
    if (!movie->GetFrameTexture()) break;
    bars.push_back(BarCentre(*texture));
    if (tick == 10) {
      wm->Draw();
      EXPECT_EQ(draws, 1);
      EXPECT_EQ(drawn.Width(), 106);
      EXPECT_EQ(drawn.Height(), 80);
    }
  }
  ASSERT_GE(bars.size(), 29u);
  EXPECT_LT(bars.size(), 40u);
  EXPECT_LE(bars.front(), 8.0);
  EXPECT_GE(bars.back(), 150.0);
  int moves = 0;
  for (size_t i = 1; i < bars.size(); ++i) {
    EXPECT_GE(bars[i], bars[i - 1]) << "frame " << i;
    if (bars[i] > bars[i - 1]) ++moves;
  }
  EXPECT_GE(moves, 25);

  // Ended: nothing more is drawn, and the dialog goes on.
  EXPECT_EQ(movie->GetFrameTexture(), nullptr);
  draws = 0;
  wm->Draw();
  TRenderer::Instance()->SetObserver(nullptr);
  EXPECT_EQ(draws, 0);
  wm->HandleEvent(TInputEvent(TInputEvent::kChar, 13, 0, 0, 0));
  for (int i = 0; i < 5 && Global("result").empty(); ++i) Pass();
  EXPECT_EQ(Global("result"), "ok");
  EXPECT_EQ(scratch.CountLines("Lua error"), 0) << scratch.Log();
}
