// Layout of a 10,000-character marked-up text in a 600-pixel box with the built-in font: the
// work every changed input of a text graphic costs (parsing, glyph lookup, wrapping). Then
// drawing the same text with the glyph cache cold (every glyph rasterised) and warm (stored
// spans replayed); the spans go to a line-list sink that drops them. The "OnDevice" runs draw
// the same text through the renderer onto a device (the X display named by DISPLAY, else SDL's
// offscreen driver; the label says which), one frame per iteration ending in glFinish:
//   OnDeviceWarmCache / ColdCache  glyph quads from the atlas through the renderer
//   OnDeviceSpanLines              every span as a line through the renderer (text before the atlas)
//   HandWrittenGlyphBatch          the same glyph quads from one texture by a minimal GL batch
// Counters: device draws per frame.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

#include "core/text/textgraphic.h"
#include "game_heap.h"
#include "text_device.h"

using namespace QM50;
using namespace text_bench;

namespace {

void LayoutTenThousand(benchmark::State& state) {
  const str text = MakeText(10000);
  TTextGraphic graphic(text, 600, 400, 0, str("__DEFAULT"), 18, TVec4(1, 1, 1, 1));
  for (auto _ : state) {
    graphic.Layout();
    benchmark::DoNotOptimize(graphic.GetLineCount());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(LayoutTenThousand);

void LayoutTenThousandCentred(benchmark::State& state) {
  const str text = MakeText(10000);
  TTextGraphic graphic(text, 600, 400, TTextGraphic::kCentre | TTextGraphic::kVCentre,
                       str("__DEFAULT"), 18, TVec4(1, 1, 1, 1));
  for (auto _ : state) {
    graphic.Layout();
    benchmark::DoNotOptimize(graphic.GetLineCount());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(LayoutTenThousandCentred);

void DropLines(const TKsVecVertex* vertices, int32_t count) {
  benchmark::DoNotOptimize(vertices);
  benchmark::DoNotOptimize(count);
}

void DrawTenThousand(benchmark::State& state, bool cold) {
  TKsVecDrawBackend backend;
  backend.drawLines = DropLines;
  TKsMiniVecDraw::SetBackend(backend);
  TKsMiniVecDraw* drawer = TKsMiniVecDraw::Instance();
  TTextGraphic graphic(MakeText(10000), 600, 400, 0, str("__DEFAULT"), 18, TVec4(1, 1, 1, 1));
  graphic.Draw(TVec2(20, 20), 1u << 30, 1.0f, 1.0f, nullptr);
  for (auto _ : state) {
    if (cold) drawer->ClearGlyphCache();
    graphic.Draw(TVec2(20, 20), 1u << 30, 1.0f, 1.0f, nullptr);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
  TKsMiniVecDraw::SetBackend(TKsVecDrawBackend());
  TKsMiniVecDraw::DestroyInstance();
}

void DrawTenThousandColdCache(benchmark::State& state) { DrawTenThousand(state, true); }
BENCHMARK(DrawTenThousandColdCache);

void DrawTenThousandWarmCache(benchmark::State& state) { DrawTenThousand(state, false); }
BENCHMARK(DrawTenThousandWarmCache);

enum class Path { kQuads, kQuadsCold, kSpanLines };

void DrawTenThousandOnDevice(benchmark::State& state, Path path) {
  if (!OpenDevice()) {
    state.SkipWithError("no device");
    return;
  }
  TRenderer* renderer = TRenderer::Instance();
  TKsMiniVecDraw* drawer = TKsMiniVecDraw::Instance();
  TKsVecDrawBackend backend;
  if (path == Path::kSpanLines) backend.drawLines = DrawSpanLines;
  TKsMiniVecDraw::SetBackend(backend);
  TTextGraphic graphic(MakeText(10000), 600, 400, 0, str("__DEFAULT"), 18, TVec4(1, 1, 1, 1));
  auto frame = [&] {
    if (!renderer->BeginDraw()) return;
    renderer->Begin2d();
    graphic.Draw(TVec2(20, 20), 1u << 30, 1.0f, 1.0f, nullptr);
    renderer->End2d();
    renderer->EndDraw(1);
    glFinish();
  };
  frame();
  uint64_t draws = 0;
  for (auto _ : state) {
    if (path == Path::kQuadsCold) drawer->ClearGlyphCache();
    const uint64_t before = DeviceDraws();
    frame();
    draws = DeviceDraws() - before;
  }
  TKsMiniVecDraw::SetBackend(TKsVecDrawBackend());
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
  state.counters["draws"] = double(draws);
  state.SetLabel(DriverName());
}

void DrawTenThousandOnDeviceColdCache(benchmark::State& state) { DrawTenThousandOnDevice(state, Path::kQuadsCold); }
BENCHMARK(DrawTenThousandOnDeviceColdCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void DrawTenThousandOnDeviceWarmCache(benchmark::State& state) { DrawTenThousandOnDevice(state, Path::kQuads); }
BENCHMARK(DrawTenThousandOnDeviceWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void DrawTenThousandOnDeviceSpanLines(benchmark::State& state) { DrawTenThousandOnDevice(state, Path::kSpanLines); }
BENCHMARK(DrawTenThousandOnDeviceSpanLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// The glyph quads of one frame, as the drawer hands them over.
std::vector<TKsVecVertex> gCaptured;
void CaptureQuads(const TKsVecVertex* vertices, int32_t count) { gCaptured.insert(gCaptured.end(), vertices, vertices + count); }

// The limit: the same glyph quads (position, atlas corner, colour per glyph) built into one
// vertex buffer each frame and drawn from one texture with one draw call.
void HandWrittenGlyphBatch(benchmark::State& state) {
  if (!OpenDevice()) {
    state.SkipWithError("no device");
    return;
  }
  TRenderer* renderer = TRenderer::Instance();
  TKsMiniVecDraw* drawer = TKsMiniVecDraw::Instance();
  TTextGraphic graphic(MakeText(10000), 600, 400, 0, str("__DEFAULT"), 18, TVec4(1, 1, 1, 1));
  TKsVecDrawBackend backend;
  backend.drawTriangles = CaptureQuads;
  TKsMiniVecDraw::SetBackend(backend);
  gCaptured.clear();
  if (renderer->BeginDraw()) {
    renderer->Begin2d();
    graphic.Draw(TVec2(20, 20), 1u << 30, 1.0f, 1.0f, nullptr);
    renderer->End2d();
    renderer->EndDraw(1);
  }
  TKsMiniVecDraw::SetBackend(TKsVecDrawBackend());
  std::shared_ptr<TTexture> atlas = drawer->GetGlyphAtlas();
  if (atlas == nullptr || gCaptured.empty()) {
    state.SkipWithError("no glyph quads");
    return;
  }
  std::vector<uint32_t> texels(size_t(atlas->GetWidth()) * atlas->GetHeight());
  uint32_t* p = nullptr;
  int32_t pitch = 0;
  if (atlas->Lock(&p, &pitch, TTexture::kLockRead)) {
    for (uint32_t y = 0; y < atlas->GetHeight(); ++y)
      std::copy(p + size_t(y) * size_t(pitch), p + size_t(y) * size_t(pitch) + atlas->GetWidth(), &texels[size_t(y) * atlas->GetWidth()]);
    atlas->Unlock();
  }
  struct Glyph {
    float x0, y0, x1, y1, u0, v0, u1, v1;
    uint32_t c;
  };
  std::vector<Glyph> glyphs;
  for (size_t i = 0; i + 5 < gCaptured.size(); i += 6) {
    const TKsVecVertex& a = gCaptured[i];
    const TKsVecVertex& b = gCaptured[i + 2];
    glyphs.push_back({a.x + 0.5f, a.y + 0.5f, b.x + 0.5f, b.y + 0.5f, a.u, a.v, b.u, b.v, a.colour});
  }

  const char* vs =
      "#version 130\nin vec2 p; in vec2 t; in vec4 c; out vec2 vt; out vec4 vc; uniform vec2 size;\n"
      "void main() { gl_Position = vec4(p.x / size.x * 2.0 - 1.0, 1.0 - p.y / size.y * 2.0, 0.0, 1.0); vt = t; vc = c; }\n";
  const char* fs = "#version 130\nin vec2 vt; in vec4 vc; uniform sampler2D tex; out vec4 o;\n"
                   "void main() { o = texture(tex, vt) * vc; }\n";
  auto compile = [](GLenum kind, const char* src) {
    GLuint sh = glCreateShader(kind);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    return sh;
  };
  GLuint prog = glCreateProgram();
  glAttachShader(prog, compile(GL_VERTEX_SHADER, vs));
  glAttachShader(prog, compile(GL_FRAGMENT_SHADER, fs));
  glBindAttribLocation(prog, 0, "p");
  glBindAttribLocation(prog, 1, "t");
  glBindAttribLocation(prog, 2, "c");
  glBindFragDataLocation(prog, 0, "o");
  glLinkProgram(prog);
  GLuint vao = 0, vbo = 0, tex = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(atlas->GetWidth()), GLsizei(atlas->GetHeight()), 0, GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

  struct V {
    float x, y, u, v;
    uint32_t c;
  };
  std::vector<V> verts(glyphs.size() * 6);
  for (auto _ : state) {
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const Glyph& g = glyphs[i];
      const V q[4] = {{g.x0, g.y0, g.u0, g.v0, g.c}, {g.x1, g.y0, g.u1, g.v0, g.c}, {g.x1, g.y1, g.u1, g.v1, g.c}, {g.x0, g.y1, g.u0, g.v1, g.c}};
      V* o = &verts[i * 6];
      o[0] = q[0];
      o[1] = q[1];
      o[2] = q[2];
      o[3] = q[0];
      o[4] = q[2];
      o[5] = q[3];
    }
    glViewport(0, 0, 800, 600);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(prog);
    glUniform2f(glGetUniformLocation(prog, "size"), 800.0f, 600.0f);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(V)), verts.data(), GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(V), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(8));
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V), reinterpret_cast<void*>(16));
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(verts.size()));
    glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
  state.counters["draws"] = 1;
  state.counters["quads"] = double(glyphs.size());
  state.SetLabel(DriverName());
  glDeleteTextures(1, &tex);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(prog);
}
// Last: it changes GL state behind the device's back.
BENCHMARK(HandWrittenGlyphBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
