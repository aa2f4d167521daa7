// The window manager drawing through the real device on the offscreen video driver.

#include <gtest/gtest.h>

#include <vector>

#include "core/app/application.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/render/renderer.h"
#include "core/window/screen.h"
#include "core/file/settings.h"
#include "core/sound/soundmanager.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "platform/platformdata.h"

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

}  // namespace
