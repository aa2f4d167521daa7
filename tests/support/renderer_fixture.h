#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/debuglog.h"
#include "core/render/drawcache.h"
#include "core/render/effect2d.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/render/vertexarray.h"
#include "host/dxut/dxut.h"
#include "platform/rendererimpl.h"
#include "support/renderer_device_events.h"
#include "support/renderer_end.h"

namespace rtest {

using namespace QM50;

// Device events as the platform layer sends them.
using renderer_events::OnCreated;
using renderer_events::OnDestroyed;
using renderer_events::OnLost;
using renderer_events::OnReset;

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// A window and device of kWidth x kHeight on the offscreen driver, with the renderer set up
// as the platform does it, and the debug log in a folder of its own.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logFolder_ = std::string(KS_TEST_BINARY_DIR) + "/testhome/renderer-log-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
    OpenLog(logFolder_.c_str());
    ASSERT_NO_FATAL_FAILURE(OpenDevice("renderer-test", "renderer", kWidth, kHeight));
  }
  // A window of the class and title with a device of the size, the renderer set up for it.
  void OpenDevice(const char* windowClass, const char* title, int width, int height) {
    EndRenderer();
    host::DXUTSetWindowClassName(windowClass);
    host::DXUTSetCallbackD3D9DeviceCreated(OnCreated);
    host::DXUTSetCallbackD3D9DeviceReset(OnReset);
    host::DXUTSetCallbackD3D9DeviceLost(OnLost);
    host::DXUTSetCallbackD3D9DeviceDestroyed(OnDestroyed);
    ASSERT_EQ(host::DXUTCreateWindow(title, nullptr, nullptr, nullptr, 0, 0), host::S_OK);
    ASSERT_EQ(host::DXUTCreateDevice(true, width, height), host::S_OK);
    r = TRenderer::Instance();
    impl = TRendererImpl::Instance();
    impl->SetDisplaySize(width, height);
    r->SetOption("width", std::to_string(width).c_str());
    r->SetOption("height", std::to_string(height).c_str());
    r->SetOption("initcache", "1");
    dev = host::DXUTGetD3D9Device();
    ASSERT_NE(dev, nullptr);
  }
  void TearDown() override {
    // A test's hooks may capture its own locals: they go before the device's end calls them.
    if (impl) impl->SetHooks({});
    host::DXUTResetForTest();
    EndRenderer();
    host::IDirect3D9::SetCapsForTest(0, 0);
    OpenLog(nullptr);
  }

  // An untextured quad of the colour through the default 2D effect.
  void Quad(const TRect& rc, uint32_t argb) {
    const TVec2 corners[4] = {TVec2(float(rc.left), float(rc.top)), TVec2(float(rc.right), float(rc.top)),
                              TVec2(float(rc.right), float(rc.bottom)), TVec2(float(rc.left), float(rc.bottom))};
    const TVec2 uv[2] = {TVec2(0, 0), TVec2(1, 1)};
    TVertex v[4];
    BuildQuadVertices(v, corners, uv, 1.0f, TVec3());
    for (TVertex& x : v) x.color = TColor(argb);
    r->GetDefault2dEffect()->SetTexture({});
    TVertexArray* va = TVertexArray::CreateFormat2(v, 4);
    r->DrawVertices(6, *va);
    va->Release();
  }

  // Opens a frame on a cleared back buffer.
  void Begin(uint32_t background = 0xFF404040u) {
    ASSERT_TRUE(r->BeginDraw());
    dev->Clear(0, nullptr, host::D3DCLEAR_TARGET | host::D3DCLEAR_ZBUFFER, background, 1.0f, 0);
  }

  std::vector<uint32_t> ReadBack() {
    std::vector<uint32_t> px;
    host::UINT w = 0, h = 0;
    EXPECT_TRUE(dev->ReadBackBufferForTest(&px, &w, &h));
    EXPECT_EQ(int(w), kWidth);
    return px;
  }
  static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * kWidth + size_t(x)]; }

  // The back buffer of the size, made opaque, and saved beside the test binary when named.
  std::vector<uint32_t> ReadOpaque(int width, int height, const char* png = nullptr) {
    std::vector<uint32_t> px;
    host::UINT w = 0, h = 0;
    EXPECT_TRUE(dev->ReadBackBufferForTest(&px, &w, &h));
    EXPECT_EQ(int(w), width);
    EXPECT_EQ(int(h), height);
    for (uint32_t& c : px) c |= 0xFF000000u;
    if (png) {
      EXPECT_TRUE(SavePng(std::string(KS_TEST_BINARY_DIR) + "/" + png, px, width, height));
    }
    return px;
  }

  std::string Log() const {
    std::ifstream f(logFolder_ + "/logfile.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }


 public:
  // A texture of the size filled by the function of (x, y).
  template <typename F>
  static std::shared_ptr<TTexture> MakeTexture(int w, int h, F fill, int kind = TTexture::kKindManaged) {
    auto t = TTexture::Create(w, h, 1, kind);
    uint32_t* p = nullptr;
    int32_t pitch = 0;
    if (!t || !t->Lock(&p, &pitch, TTexture::kLockReadWrite)) return t;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p[y * pitch + x] = fill(x, y);
    t->Unlock();
    return t;
  }


 protected:
  // Saves pixels (ARGB words) as an RGBA PNG.
  static bool SavePng(const std::string& path, const std::vector<uint32_t>& px, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      std::fclose(f);
      return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t c = px[size_t(y) * size_t(w) + size_t(x)];
        row[size_t(x) * 4 + 0] = uint8_t(c >> 16);
        row[size_t(x) * 4 + 1] = uint8_t(c >> 8);
        row[size_t(x) * 4 + 2] = uint8_t(c);
        row[size_t(x) * 4 + 3] = uint8_t(c >> 24);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
  }

  std::string logFolder_;
  TRenderer* r = nullptr;
  TRendererImpl* impl = nullptr;
  host::IDirect3DDevice9* dev = nullptr;
};

// Channel-wise comparison with a tolerance.
inline ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance = 2) {
  for (int s = 0; s < 32; s += 8) {
    const int a = int((got >> s) & 0xFF), b = int((want >> s) & 0xFF);
    if (std::abs(a - b) > tolerance) {
      char text[64];
      std::snprintf(text, sizeof(text), "got %08x, want %08x", got, want);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace rtest
