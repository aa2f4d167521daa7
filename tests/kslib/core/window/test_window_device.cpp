// The window manager drawing through the real device on the offscreen video driver.

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "core/app/application.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/window/screen.h"
#include "core/window/slider.h"
#include "core/file/settings.h"
#include "core/sound/soundmanager.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "platform/platformdata.h"
#include "support/window_support.h"

using namespace QM50;

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;

void DrawWindows() {
  if (TPlatform* p = TPlatform::Instance())
    if (TWindowManager* wm = p->GetWindowManager()) wm->Draw();
}
void NoUpdate(float) {}
bool NoEvent(const TInputEvent&) { return true; }

// Paints its rectangle in one colour.
class Painter : public TWindow {
 public:
  Painter(const TRect& rect, uint32_t argb) : mColor(argb) {
    SetPosition(rect.left, rect.top);
    SetSize(rect.Width(), rect.Height());
  }
  void Draw() override {
    if (mColor == 0) return;
    const TVec4 c(float((mColor >> 16) & 0xff) / 255.0f, float((mColor >> 8) & 0xff) / 255.0f,
                  float(mColor & 0xff) / 255.0f, 1.0f);
    // In the window's own viewport: its top-left corner is (0, 0).
    const TRect g = GetGlobalRect();
    TRenderer::Instance()->FillRect(TRect(0, 0, g.Width(), g.Height()), c);
  }

 private:
  uint32_t mColor;
};

class WindowDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitFolderSettings();
    pd_ = TPlatformData::Create(nullptr, nullptr, "--multiple", 1, true);
    pd_->SetCallbacks(DrawWindows, NoUpdate, NoEvent, nullptr);
    pd_->InitDataFolders("window-device-test");
    platform_ = new TPlatform(pd_);
    sound_ = new TSoundManager();
    RegisterFrameworkCallbacks(pd_);
  }
  void TearDown() override {
    if (TWindowManager* wm = platform_->GetWindowManager()) wm->DestroyAllWindows();
    delete platform_;
    TGameState::DestroyInstance();
    host::DXUTResetForTest();
  }
  uint32_t Pixel(int x, int y) {
    std::vector<uint32_t> px;
    host::UINT w = 0, h = 0;
    if (!host::DXUTGetD3D9Device()->ReadBackBufferForTest(&px, &w, &h)) return 0xDEADBEEF;
    return px[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
  }
  // Whether every pixel of the patch has the colour.
  bool PatchIs(const TRect& patch, uint32_t argb) {
    std::vector<uint32_t> px;
    host::UINT w = 0, h = 0;
    if (!host::DXUTGetD3D9Device()->ReadBackBufferForTest(&px, &w, &h)) return false;
    for (int y = patch.top; y < patch.bottom; ++y)
      for (int x = patch.left; x < patch.right; ++x) {
        const uint32_t got = px[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
        if (got != argb) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", not " << argb;
          return false;
        }
      }
    return true;
  }
  // A texture of the size whose left half (x below w / 2) has one colour and right half another.
  static std::shared_ptr<TTexture> Halves(int w, int h, uint32_t left, uint32_t right) {
    auto t = TTexture::Create(w, h, 1, TTexture::kKindManaged);
    uint32_t* p = nullptr;
    int32_t pitch = 0;
    if (!t || !t->Lock(&p, &pitch, TTexture::kLockReadWrite)) return t;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p[y * pitch + x] = x < w / 2 ? left : right;
    t->Unlock();
    return t;
  }

  TPlatformData* pd_ = nullptr;
  TPlatform* platform_ = nullptr;
  TSoundManager* sound_ = nullptr;
};

TEST_F(WindowDeviceTest, AnOpaqueDialogHidesTheLayersBelowIt) {
  platform_->SetDisplayMode(640, 480, false, false, 0);
  TWindowManager* wm = platform_->GetWindowManager();
  ASSERT_NE(wm, nullptr);
  auto* screen = new TScreen();
  screen->SetBackgroundColor(TVec4(1, 0, 0, 1));
  wm->SetRootWindow(screen);
  auto* dialog = new TModalWindow();
  wm->PushModal(dialog);
  dialog->AddChild(new Painter(TRect(100, 100, 200, 200), kGreen), true);

  host::DXUTRender3DEnvironment();
  EXPECT_EQ(Pixel(5, 5), kRed);  // the screen below the dialog
  EXPECT_EQ(Pixel(150, 150), kGreen);

  // A window marked opaque over the whole dialog (painting nothing itself) hides the screen:
  // the screen's new colour does not reach the frame, the old pixels stay.
  auto* cover = new Painter(TRect(0, 0, 640, 480), 0);
  dialog->AddChild(cover, true);
  cover->SetFlags(cover->GetFlags() | TWindow::kOpaque);
  screen->SetBackgroundColor(TVec4(0, 0, 1, 1));
  host::DXUTRender3DEnvironment();
  EXPECT_NE(Pixel(5, 5), kBlue);
  EXPECT_EQ(Pixel(150, 150), kGreen);

  // Hidden, it covers nothing: the screen is drawn again.
  cover->SetFlags(cover->GetFlags() & ~uint32_t(TWindow::kVisible));
  host::DXUTRender3DEnvironment();
  EXPECT_EQ(Pixel(5, 5), kBlue);
}

// A slider's rail is drawn from its own art: the start piece at the top (left), the middle
// piece stretched over the length between, the end piece at the bottom (right). Rail art is
// drawn upright for a vertical slider and turned for a horizontal one, so the texture's left
// half lies on the rail's near side across it; the slider's alpha reaches the rail.
TEST_F(WindowDeviceTest, ASliderDrawsItsRailFromItsThreePieces) {
  constexpr uint32_t kYellow = 0xFFFFFF00u, kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
  platform_->SetDisplayMode(640, 480, false, false, 0);
  TWindowManager* wm = platform_->GetWindowManager();
  ASSERT_NE(wm, nullptr);
  auto* screen = new TScreen();
  screen->SetBackgroundColor(TVec4(0, 0, 0, 1));
  wm->SetRootWindow(screen);
  auto* dialog = new TModalWindow();
  wm->PushModal(dialog);
  const auto start = Halves(10, 6, kRed, kYellow), middle = Halves(10, 2, kGreen, kGreen),
             end = Halves(10, 6, kBlue, kWhite);

  struct Patch {
    TRect along;  // in the slider's rectangle at (100, 100): the piece's span along the rail
    uint32_t nearHalf, farHalf;
  };
  struct Case {
    const char* name;
    bool horizontal;
    float alpha;
    std::vector<Patch> patches;  // along the rail: (from, 0, to, 0)
  } cases[] = {
      {"vertical", false, 1.0f, {{TRect(0, 0, 6, 0), kRed, kYellow}, {TRect(6, 0, 94, 0), kGreen, kGreen},
                                 {TRect(94, 0, 100, 0), kBlue, kWhite}}},
      {"horizontal", true, 1.0f, {{TRect(0, 0, 6, 0), kRed, kYellow}, {TRect(6, 0, 94, 0), kGreen, kGreen},
                                  {TRect(94, 0, 100, 0), kBlue, kWhite}}},
      {"faded out", false, 0.0f, {{TRect(0, 0, 100, 0), kBlack, kBlack}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* slider = new TSlider();
    dialog->AddChild(slider, true);
    wintest::MapStyle style{{"w", c.horizontal ? "100" : "30"}, {"h", c.horizontal ? "30" : "100"}};
    slider->Init(style);
    ASSERT_EQ(slider->IsHorizontal(), c.horizontal);
    slider->SetPosition(100, 100);
    slider->SetRailTextures(start, middle, end);
    slider->SetAlpha(c.alpha);
    ASSERT_EQ(slider->GetWidth(), c.horizontal ? 100 : 10);  // as thick as the art is wide
    host::DXUTRender3DEnvironment();
    for (const Patch& p : c.patches) {
      // Across the rail the near half is pixels 1..3 and the far half 6..8; a pixel of margin
      // on each side keeps the patch off filtered edges.
      for (const auto& [from, to, colour] : {std::tuple{1, 4, p.nearHalf}, std::tuple{6, 9, p.farHalf}}) {
        const int a0 = p.along.left + 1, a1 = p.along.right - 1;
        const TRect patch = c.horizontal ? TRect(100 + a0, 100 + from, 100 + a1, 100 + to)
                                         : TRect(100 + from, 100 + a0, 100 + to, 100 + a1);
        EXPECT_TRUE(PatchIs(patch, colour)) << p.along.left << ".." << p.along.right;
      }
    }
    dialog->RemoveChild(slider);
    wm->SafeDestroyWindow(slider);
  }
}

}  // namespace
