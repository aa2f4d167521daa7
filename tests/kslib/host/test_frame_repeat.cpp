// A frame that repeats the one on screen is neither drawn nor presented; any difference (one
// pixel's move, a state, a texture's pixels, a command more or less) is drawn and shown in the
// same frame, with the commands held back until the difference drawn as they were given. Checked
// by the pixels of the back buffer and the device's counts, on the offscreen driver.

#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/windowed_device.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace host;

namespace {

constexpr UINT kW = 64, kH = 48;
constexpr uint32_t kGray = 0xFF404040u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

struct Vertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

struct Quad {
  float x1, y1, x2, y2;
  uint32_t color;
  IDirect3DTexture9* texture;
};

class FrameRepeat : public ::testing::Test {
 public:
  void SetUp() override {
    MakeWindowedDevice("frame-repeat-test", kW, kH, &dev);
    if (HasFatalFailure()) return;
    red = SolidTexture(kRed);
  }
  void TearDown() override {
    if (red) red->Release();
    DXUTResetForTest();
  }

  IDirect3DTexture9* SolidTexture(uint32_t color) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    Fill(t, color);
    return t;
  }
  static void Fill(IDirect3DTexture9* t, uint32_t color) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int i = 0; i < 64; ++i) static_cast<uint32_t*>(lr.pBits)[i] = color;
    t->UnlockRect(0);
  }

  void DrawQuad(const Quad& q) {
    const Vertex v[4] = {{q.x1, q.y1, 0, 1, q.color, 0, 0},
                         {q.x2, q.y1, 0, 1, q.color, 1, 0},
                         {q.x2, q.y2, 0, 1, q.color, 1, 1},
                         {q.x1, q.y2, 0, 1, q.color, 0, 1}};
    ASSERT_EQ(dev->SetTexture(0, q.texture), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex)), D3D_OK);
  }
  // The scene of the tests: a grey background over the whole target, a red textured square
  // and a green untextured one. `between` runs between the two squares.
  void Scene(const std::function<void()>& between = {}, float greenX = 32) {
    D3DVIEWPORT9 whole{0, 0, kW, kH, 0.0f, 1.0f};
    dev->SetViewport(&whole);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    DrawQuad({0, 0, float(kW), float(kH), kGray, nullptr});
    DrawQuad({8, 8, 24, 24, kWhite, red});
    if (between) between();
    DrawQuad({greenX, 8, greenX + 16, 24, kGreen, nullptr});
  }
  void Frame(const std::function<void()>& draw) {
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    draw();
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  uint32_t At(int x, int y) {
    std::vector<uint32_t> px;
    EXPECT_TRUE(dev->ReadBackBufferForTest(&px, nullptr, nullptr));
    return px.empty() ? 0 : px[size_t(y) * kW + size_t(x)];
  }
  struct Counts {
    uint64_t executed, presented, skipped;
  };
  Counts Now() const {
    return {dev->Counters().executedDraws, dev->Counters().presentedFrames, dev->Counters().skippedFrames};
  }

  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* red = nullptr;
};

TEST_F(FrameRepeat, ARepeatedFrameIsNeitherDrawnNorPresentedAndStaysOnScreen) {
  Frame([&] { Scene(); });
  const Counts first = Now();
  EXPECT_EQ(first.presented, 1u);
  for (int i = 0; i < 3; ++i) Frame([&] { Scene(); });
  const Counts after = Now();
  EXPECT_EQ(after.executed, first.executed);
  EXPECT_EQ(after.presented, first.presented);
  EXPECT_EQ(after.skipped, first.skipped + 3);
  // The caller's draw count is that of the calls made.
  EXPECT_EQ(At(10, 10), kRed);
  EXPECT_EQ(At(40, 10), kGreen);
  EXPECT_EQ(At(2, 2), kGray);
}

// Each change is drawn and presented in the frame that makes it, and the squares before the
// change (held back while the frame still repeated the last one) keep their own texture and states.
TEST_F(FrameRepeat, AnyDifferenceIsDrawnAndShownTheSameFrame) {
  struct Case {
    const char* name;
    std::function<void(FrameRepeat&)> frame;  // the changed frame
    int x, y;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"the green square one pixel to the right", [](FrameRepeat& f) { f.Scene({}, 33); }, 48, 10, kGreen},
      {"the same move, seen where it left", [](FrameRepeat& f) { f.Scene({}, 33); }, 32, 10, kGray},
      {"one more pixel (a pointer)",
       [](FrameRepeat& f) {
         f.Scene();
         f.DrawQuad({60, 40, 61, 41, kWhite, nullptr});
       },
       60, 40, kWhite},
      {"a square less (the frame stops short)",
       [](FrameRepeat& f) {
         D3DVIEWPORT9 whole{0, 0, kW, kH, 0.0f, 1.0f};
         f.dev->SetViewport(&whole);
         f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
         f.dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
         f.DrawQuad({0, 0, float(kW), float(kH), kGray, nullptr});
         f.DrawQuad({8, 8, 24, 24, kWhite, f.red});
       },
       40, 10, kGray},
      {"a blend state that hides the green square",
       [](FrameRepeat& f) {
         f.Scene([&] {
           f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
           f.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
           f.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
         });
       },
       40, 10, kGray},
      {"a viewport that moves the green square",
       [](FrameRepeat& f) {
         f.Scene([&] {
           D3DVIEWPORT9 half{0, 0, kW / 2, kH, 0.0f, 1.0f};
           f.dev->SetViewport(&half);
         });
       },
       40, 10, kGray},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame([&] { Scene(); });
    Frame([&] { Scene(); });  // held and left out
    const Counts before = Now();
    Frame([&] { c.frame(*this); });
    const Counts after = Now();
    EXPECT_EQ(after.presented, before.presented + 1);
    EXPECT_EQ(after.skipped, before.skipped);
    EXPECT_GT(after.executed, before.executed);
    EXPECT_EQ(At(c.x, c.y), c.expected);
    EXPECT_EQ(At(10, 10), kRed);  // held back, then drawn with its own texture
    EXPECT_EQ(At(2, 2), kGray);
    // Back to the first frame: drawn again, as it differs from the one now shown.
    Frame([&] { Scene(); });
    EXPECT_EQ(At(40, 10), kGreen);
    EXPECT_EQ(At(32, 10), kGreen);
  }
}

TEST_F(FrameRepeat, NewTexturePixelsAreDrawnAndPixelsChangedMidFrameComeAfterTheDrawsBefore) {
  Frame([&] { Scene(); });
  Frame([&] { Scene(); });
  // Same commands, other pixels.
  Fill(red, kBlue);
  Frame([&] { Scene(); });
  EXPECT_EQ(At(10, 10), kBlue);
  Fill(red, kRed);
  Frame([&] { Scene(); });
  Frame([&] { Scene(); });
  const Counts held = Now();
  // The red square is held back when its texture is written on this thread: it is drawn with
  // the pixels it had, then the texture turns blue for a second square.
  Frame([&] {
    Scene([&] {
      Fill(red, kBlue);
      DrawQuad({40, 30, 56, 46, kWhite, red});
    });
  });
  EXPECT_EQ(Now().presented, held.presented + 1);
  EXPECT_EQ(At(10, 10), kRed);
  EXPECT_EQ(At(44, 34), kBlue);
  Fill(red, kRed);
}

// A texture that can make its pixels again (a refill) lets its copy go once drawn. A write lock
// mid-frame makes the copy again and then draws the held commands, which draw that texture: the
// lock still hands out the pixels, and what is written stays.
TEST_F(FrameRepeat, AWriteLockThatDrawsTheHeldCommandsStillHandsOutThePixels) {
  int refills = 0;
  red->SetRefill([&refills](uint32_t* pixels, UINT width, UINT height) {
    ++refills;
    std::fill(pixels, pixels + size_t(width) * height, kRed);
    return true;
  });
  Frame([&] { Scene(); });
  Frame([&] { Scene(); });
  ASSERT_EQ(red->GetMemoryCopyBytesForTest(), 0u);
  // The red square's draw is held when the lock comes.
  Frame([&] {
    Scene([&] {
      D3DLOCKED_RECT lr{};
      ASSERT_EQ(red->LockRect(0, &lr, nullptr, 0), D3D_OK);
      ASSERT_NE(lr.pBits, nullptr);
      for (int i = 0; i < 64; ++i) static_cast<uint32_t*>(lr.pBits)[i] = kBlue;
      red->UnlockRect(0);
      DrawQuad({40, 30, 56, 46, kWhite, red});
    });
  });
  EXPECT_EQ(At(10, 10), kRed);
  EXPECT_EQ(At(44, 34), kBlue);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(red->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  ASSERT_NE(lr.pBits, nullptr);
  EXPECT_EQ(static_cast<uint32_t*>(lr.pBits)[9], kBlue);
  red->UnlockRect(0);
  EXPECT_EQ(refills, 1);
  Fill(red, kRed);
}

TEST_F(FrameRepeat, HeldDrawsKeepTheirTextureAliveWhenItIsReleased) {
  IDirect3DTexture9* blue = SolidTexture(kBlue);
  auto frame = [&](float greenX) {
    Scene([&] {
      DrawQuad({40, 30, 56, 46, kWhite, blue});
      dev->SetTexture(0, nullptr);
    }, greenX);
  };
  Frame([&] { frame(32); });
  Frame([&] { frame(32); });
  Frame([&] {
    Scene([&] {
      DrawQuad({40, 30, 56, 46, kWhite, blue});
      dev->SetTexture(0, nullptr);
      blue->Release();  // the last reference of the caller: the held draw keeps its own
      blue = nullptr;
    }, 33);
  });
  EXPECT_EQ(At(44, 34), kBlue);
  EXPECT_EQ(At(48, 10), kGreen);
}

TEST_F(FrameRepeat, AReadOfTheBackBufferMidFrameSeesTheHeldDraws) {
  Frame([&] { Scene(); });
  Frame([&] { Scene(); });
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  DrawQuad({0, 0, float(kW), float(kH), kGray, nullptr});
  DrawQuad({8, 8, 24, 24, kWhite, red});
  // Drawn as they came: the background covered the green square of the last frame.
  EXPECT_EQ(At(40, 10), kGray);
  EXPECT_EQ(At(10, 10), kRed);
  DrawQuad({32, 8, 48, 24, kGreen, nullptr});
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(At(40, 10), kGreen);
}

TEST_F(FrameRepeat, FramesDrawingIntoARenderTextureAreDrawnAndItsPicturesRepeatOnlyWhenUnchanged) {
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  auto frame = [&](bool renderTarget, uint32_t color) {
    if (renderTarget) {
      dev->SetRenderTarget(0, level);
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
      dev->SetRenderTarget(0, back);
    }
    Scene([&] { DrawQuad({40, 30, 56, 46, kWhite, target}); });
  };
  for (uint32_t color : {kBlue, kBlue, kRed}) {
    const Counts before = Now();
    Frame([&] { frame(true, color); });
    EXPECT_EQ(Now().presented, before.presented + 1);
    EXPECT_EQ(At(44, 34), color);
  }
  // Without drawing into it the render texture's picture is the same: the second repeat is left out.
  Frame([&] { frame(false, 0); });
  const Counts before = Now();
  Frame([&] { frame(false, 0); });
  EXPECT_EQ(Now().skipped, before.skipped + 1);
  EXPECT_EQ(At(44, 34), kRed);
  level->Release();
  back->Release();
  target->Release();
}

TEST_F(FrameRepeat, AnExposedWindowIsShownAgainAndAResetDrawsTheNextFrame) {
  Frame([&] { Scene(); });
  Frame([&] { Scene(); });
  Counts before = Now();
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  e.window.windowID = SDL_GetWindowID(GetSdlWindow(DXUTGetHWND()));
  SDL_PushEvent(&e);
  Frame([&] { Scene(); });
  // Presented again from the back buffer, which holds the frame: nothing is drawn.
  EXPECT_EQ(Now().presented, before.presented + 1);
  EXPECT_EQ(Now().executed, before.executed);
  Frame([&] { Scene(); });
  EXPECT_EQ(Now().presented, before.presented + 1);

  D3DPRESENT_PARAMETERS pp = dev->PresentParameters();
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  before = Now();
  Frame([&] { Scene(); });
  EXPECT_EQ(Now().presented, before.presented + 1);
  EXPECT_GT(Now().executed, before.executed);
  EXPECT_EQ(At(10, 10), kRed);
}

}  // namespace
