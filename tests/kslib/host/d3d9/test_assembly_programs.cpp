// Texture-stage set-ups without lighting or flat shading are drawn with assembly programs, so the
// 2D scenes never load the GLSL compiler's library; they draw the very pixels the GLSL programs
// draw. Each case below is drawn twice, by a device with assembly programs and by one made to
// use GLSL alone, and the two windows compared.

#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/windowed_device.h"

#include <SDL2/SDL.h>
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace host;

namespace {

// Every case's strip inside; neither side a power of two, so the viewport's scale rounds.
constexpr UINT kW = 220, kH = 150;

struct ColoredVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};

// A texture of a colour and alpha ramp, so sampling, modulation and the alpha test all vary.
IDirect3DTexture9* RampTexture(IDirect3DDevice9* dev) {
  return PixelTexture(dev, 16, 16, [](int x, int y) {
    return uint32_t(x * 17) << 24 | uint32_t(y * 17) << 16 | uint32_t(255 - x * 17) << 8 | 0x40u;
  });
}

struct Setup {
  const char* name;
  DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
  bool texture;
  DWORD alphaFunc;  // 0: no alpha test
};

const Setup kSetups[] = {
    {"texture alone", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, 0},
    {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, 0},
    {"diffuse alone", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE, false, 0},
    {"untextured modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, false,
     0},
    {"texture factor", D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, true, 0},
    {"doubled", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, 0},
    {"sum", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, 0},
    {"combiner off", D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, 0},
    {"alpha never", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, D3DCMP_NEVER},
    {"alpha less", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, D3DCMP_LESS},
    {"alpha equal", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, true,
     D3DCMP_EQUAL},
    {"alpha less or equal", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, true,
     D3DCMP_LESSEQUAL},
    {"alpha greater", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, true,
     D3DCMP_GREATER},
    {"alpha not equal", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, true,
     D3DCMP_NOTEQUAL},
    {"alpha greater or equal", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, true,
     D3DCMP_GREATEREQUAL},
};

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Every set-up, each in its own strip: screen quads (one with a perspective w, one with w 0), and
// a transformed triangle under a perspective projection, blended over a grey ground.
void DrawCases(IDirect3DDevice9* dev, IDirect3DTexture9* ramp) {
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF606060u, 1.0f, 0), D3D_OK);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // Clamped: a texture coordinate of 0 at a pixel centre, interpolated a hair either side of it
  // (the two kinds of program round apart there), reads the same texel.
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xC080FF40u);
  dev->SetRenderState(D3DRS_ALPHAREF, 0x60);
  const int n = int(sizeof(kSetups) / sizeof(kSetups[0]));
  for (int i = 0; i < n; ++i) {
    const Setup& s = kSetups[i];
    SCOPED_TRACE(s.name);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, s.colorOp);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, s.colorArg1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, s.colorArg2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, s.alphaOp);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, s.alphaArg1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, s.alphaArg2);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, s.alphaFunc != 0);
    if (s.alphaFunc) dev->SetRenderState(D3DRS_ALPHAFUNC, s.alphaFunc);
    const float x1 = 3.0f + 14.0f * float(i), x2 = x1 + 11.0f;
    IDirect3DTexture9* tex = s.texture ? ramp : nullptr;
    // Screen quads: one plain, one with a perspective w (rhw other than 1), one with rhw 0. Their
    // texture coordinates keep a quarter texel from the edges and their sizes share no factor
    // with the texture's, so no pixel centre falls on a texel's edge, where the two kinds of
    // program may round to either side.
    constexpr float a = 1.0f / 64.0f, b = 63.0f / 64.0f;
    const ScreenVertex plain[4] = {{x1, 2.0f, 0.5f, 1.0f, 0xC0FF8020u, a, a},
                                   {x2, 2.0f, 0.5f, 1.0f, 0xC0FF8020u, b, a},
                                   {x2, 39.0f, 0.5f, 1.0f, 0xC0FF8020u, b, b},
                                   {x1, 39.0f, 0.5f, 1.0f, 0xC0FF8020u, a, b}};
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(dev->SetTexture(0, tex), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, plain, sizeof(ScreenVertex)), D3D_OK);
    const ScreenVertex persp[4] = {{x1, 45.0f, 0.25f, 1.0f, 0xFF2080FFu, a, a},
                                   {x2, 45.0f, 0.25f, 0.25f, 0x80FFFFFFu, b, a},
                                   {x2, 82.0f, 0.75f, 0.5f, 0xFFFF0000u, b, b},
                                   {x1, 82.0f, 0.75f, 2.0f, 0x4000FF00u, a, b}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, persp, sizeof(ScreenVertex)), D3D_OK);
    const ScreenVertex zero[4] = {{x1, 88.0f, 0.5f, 0.0f, 0xFFFFFFFFu, a, a},
                                  {x2, 88.0f, 0.5f, 0.0f, 0xFFFFFFFFu, b, a},
                                  {x2, 95.0f, 0.5f, 0.0f, 0xFFFFFFFFu, b, b},
                                  {x1, 95.0f, 0.5f, 0.0f, 0xFFFFFFFFu, a, b}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, zero, sizeof(ScreenVertex)), D3D_OK);
    // A triangle through the transforms: shifted by the world, seen under a perspective.
    D3DMATRIX world = Identity(), view = Identity(), proj{};
    world.m[3][0] = -0.93f + 0.133f * float(i);
    world.m[3][1] = -0.55f;
    world.m[3][2] = 2.0f;
    proj.m[0][0] = 1.5f;
    proj.m[1][1] = 1.5f;
    proj.m[2][2] = 1.1f;
    proj.m[2][3] = 1.0f;
    proj.m[3][2] = -0.1f;
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    const ColoredVertex tri[3] = {{0.0f, 0.0f, 0.0f, 0xFFFF4000u, 0, 0},
                                  {0.12f, 0.05f, 0.6f, 0x8000C0FFu, 1, 0},
                                  {0.02f, 0.4f, 0.3f, 0xFF40FF40u, 0.5f, 1}};
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(dev->SetTexture(0, tex), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ColoredVertex)), D3D_OK);
  }
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

enum class Programs { kAssembly, kGlslOnly, kAssemblyRefused };

// The window after DrawCases, drawn by a device with or without assembly programs, or with every
// assembly program refused by the driver; the number of GLSL programs the set-ups took, and of
// the back buffer's copies into the window left to the driver's own copy.
std::vector<uint32_t> Draw(Programs programs, uint64_t* glslPrograms, uint64_t* windowBlits = nullptr) {
  std::vector<uint32_t> px;
  IDirect3DDevice9* dev = nullptr;
  MakeWindowedDevice(programs == Programs::kAssembly ? "assembly-test" : "assembly-test-glsl", kW, kH, &dev);
  if (::testing::Test::HasFatalFailure()) return px;
  dev->TestSwitches().glslOnly = programs == Programs::kGlslOnly;
  dev->TestSwitches().brokenAssembly = programs == Programs::kAssemblyRefused;
  dev->TestSwitches().compareFrames = false;
  IDirect3DTexture9* ramp = RampTexture(dev);
  if (ramp) {
    DrawCases(dev, ramp);
    px = ReadWindowPixels(int(kW), int(kH));
    ramp->Release();
  }
  *glslPrograms = dev->Counters().glslStagePrograms;
  if (windowBlits) *windowBlits = dev->Counters().windowBlits;
  DXUTResetForTest();
  return px;
}

TEST(AssemblyPrograms, DrawTheGlslProgramsPixelsWithoutGlsl) {
  uint64_t assemblyGlsl = 0, glslGlsl = 0;
  const std::vector<uint32_t> withAssembly = Draw(Programs::kAssembly, &assemblyGlsl);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::vector<uint32_t> withGlsl = Draw(Programs::kGlslOnly, &glslGlsl);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_EQ(withAssembly.size(), size_t(kW) * kH);
  ASSERT_EQ(withGlsl.size(), withAssembly.size());
  EXPECT_EQ(assemblyGlsl, 0u) << "a 2D set-up was drawn with a GLSL program";
  EXPECT_GT(glslGlsl, 0u);
  // The cases drew something of their own (not the ground alone).
  size_t drawn = 0, differ = 0;
  std::string first;
  for (size_t i = 0; i < withGlsl.size(); ++i) {
    if ((withGlsl[i] & 0xFFFFFFu) != 0x606060u) ++drawn;
    if (withAssembly[i] != withGlsl[i]) {
      if (differ++ == 0) {
        char b[96];
        std::snprintf(b, sizeof b, "(%zu, %zu): %08x, GLSL %08x", i % kW, i / kW, withAssembly[i], withGlsl[i]);
        first = b;
      }
    }
  }
  EXPECT_GT(drawn, size_t(kW) * kH / 4);
  EXPECT_EQ(differ, 0u) << "pixels unlike the GLSL programs', the first at " << first;
}

// Assembly programs the driver refuses are logged, one line each, and their set-ups drawn with
// GLSL programs instead: the same pixels.
TEST(AssemblyPrograms, RefusedOnesAreLoggedAndDrawnWithGlsl) {
  uint64_t glslGlsl = 0, refusedGlsl = 0, refusedBlits = 0;
  const std::vector<uint32_t> withGlsl = Draw(Programs::kGlslOnly, &glslGlsl);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ::testing::internal::CaptureStderr();
  const std::vector<uint32_t> refused = Draw(Programs::kAssemblyRefused, &refusedGlsl, &refusedBlits);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  EXPECT_EQ(refusedGlsl, glslGlsl);
  EXPECT_TRUE(refused == withGlsl) << "the set-ups refused as assembly programs drew other pixels";
  size_t lines = 0;
  for (size_t at = log.find("assembly program: "); at != std::string::npos; at = log.find("assembly program: ", at + 1)) {
    ++lines;
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    EXPECT_NE(line.find(" at "), std::string::npos) << line;  // the driver's message and its position, on one line
  }
  // The frames are not drawn straight into the window: the back buffer's copy into it has a
  // program of its own, refused too, logged once, and the driver's copy made instead.
  EXPECT_GT(refusedBlits, 0u);
  EXPECT_EQ(lines, glslGlsl + 1) << log;
}

// The software rasteriser reads, on each textured draw, a place some 340 bytes into a fragment
// program's instruction array (a field it keeps for GLSL programs); a short program ends before
// it, and the read faults when the array ends a mapped page. Every fragment program the device
// loads, the stage set-ups' and the window copy's, holds enough instructions for that read.
TEST(AssemblyPrograms, FragmentProgramsHoldTheInstructionsTheDriverReadsPast) {
  IDirect3DDevice9* dev = nullptr;
  MakeWindowedDevice("assembly-test-length", kW, kH, &dev);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  dev->TestSwitches().compareFrames = false;
  IDirect3DTexture9* ramp = RampTexture(dev);
  ASSERT_NE(ramp, nullptr);
  DrawCases(dev, ramp);
  ramp->Release();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const auto bind = reinterpret_cast<PFNGLBINDPROGRAMARBPROC>(SDL_GL_GetProcAddress("glBindProgramARB"));
  const auto query = reinterpret_cast<PFNGLGETPROGRAMIVARBPROC>(SDL_GL_GetProcAddress("glGetProgramivARB"));
  const auto named = reinterpret_cast<PFNGLISPROGRAMARBPROC>(SDL_GL_GetProcAddress("glIsProgramARB"));
  ASSERT_TRUE(bind && query && named);
  while (glGetError() != GL_NO_ERROR) {
  }
  int fragmentPrograms = 0;
  for (GLuint id = 1; id < 512; ++id) {
    if (!named(id)) continue;
    bind(GL_FRAGMENT_PROGRAM_ARB, id);
    if (glGetError() != GL_NO_ERROR) continue;  // a vertex program
    GLint instructions = 0;
    query(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB, &instructions);
    ++fragmentPrograms;
    EXPECT_GE(instructions, 16) << "fragment program " << id;
  }
  bind(GL_FRAGMENT_PROGRAM_ARB, 0);
  // The set-ups drawn and the window's copy: several programs, not one.
  EXPECT_GT(fragmentPrograms, 4);
  DXUTResetForTest();
}

}  // namespace
