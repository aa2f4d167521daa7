// Frames of N textured 32 x 32 sprites drawn through the renderer (one texture, and four
// textures taken in turn), against the limit: the same sprites as one vertex buffer drawn by a
// minimal hand-written GL batch with one draw call. Both sides draw each frame into the window
// and show it (the renderer's side presents as the game does; the batch swaps the window), and
// each frame ends with glFinish, so the software rasteriser's work is inside the time.
// Counters: the sprites a frame, fps, device draws, heap allocations and minor page faults per
// frame (the last two averaged over the run), and the draws the device sent to GL per frame
// (several device draws that differ only in texture become one). Runs on the X display named by
// DISPLAY, else on SDL's offscreen driver; the label says which.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <SDL2/SDL.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "core/render/effect2d.h"
#include "game_heap.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/render/vertexarray.h"
#include "host/dxut/dxut.h"
#include "platform/rendererimpl.h"

using namespace QM50;

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kWarmUpFrames = 3;

struct Headless {
  Headless() {
    const char* display = getenv("DISPLAY");
    if (display == nullptr || *display == 0) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
} gHeadless;

std::atomic<uint64_t> gAllocations{0};

uint64_t MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return uint64_t(usage.ru_minflt);
}

const char* DriverName() {
  const char* name = SDL_GetCurrentVideoDriver();
  return name != nullptr ? name : "none";
}

host::HRESULT OnReset(host::IDirect3DDevice9*, const host::D3DSURFACE_DESC*, void*) {
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetBegins);
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetFinished);
  return host::S_OK;
}

// The device, the renderer and four 32 x 32 textures, made once.
struct Stage {
  Stage() {
    host::DXUTSetWindowClassName("renderer-bench");
    host::DXUTSetCallbackD3D9DeviceReset(OnReset);
    host::DXUTCreateWindow("bench", nullptr, nullptr, nullptr, 0, 0);
    ok = host::DXUTCreateDevice(true, kWidth, kHeight) == host::S_OK;
    if (!ok) return;
    dev = host::DXUTGetD3D9Device();
    // Every frame is drawn: the device otherwise holds back a frame that repeats the one shown,
    // and each frame here repeats the last.
    dev->TestSwitches().compareFrames = false;
    TRendererImpl::Instance()->SetDisplaySize(kWidth, kHeight);
    TRenderer::Instance()->SetOption("initcache", "1");
    for (int t = 0; t < 4; ++t) {
      auto tex = TTexture::Create(32, 32, 1, 0);
      uint32_t* p = nullptr;
      int32_t pitch = 0;
      tex->Lock(&p, &pitch, TTexture::kLockReadWrite);
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) p[y * pitch + x] = 0xFF000000u | uint32_t(t * 60 << 16) | uint32_t(x * 8 << 8) | uint32_t(y * 8);
      tex->Unlock();
      textures.push_back(tex);
    }
  }
  bool ok = false;
  host::IDirect3DDevice9* dev = nullptr;
  std::vector<std::shared_ptr<TTexture>> textures;
};

Stage& GetStage() {
  static Stage stage;
  return stage;
}

float SpriteX(int i) { return float(16 + (i * 37) % (kWidth - 32)); }
float SpriteY(int i) { return float(16 + (i * 53) % (kHeight - 32)); }

void Renderer(benchmark::State& state, int textureCount) {
  Stage& s = GetStage();
  if (!s.ok) {
    state.SkipWithError("no device");
    return;
  }
  const int n = int(state.range(0));
  TRenderer* r = TRenderer::Instance();
  uint64_t draws = 0, glDraws = 0;
  auto frame = [&] {
    const uint64_t before = s.dev->Counters().drawCalls, glBefore = s.dev->Counters().executedDraws;
    r->BeginDraw();
    s.dev->Clear(0, nullptr, host::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    r->Begin2d();
    for (int i = 0; i < n; ++i) s.textures[size_t(i % textureCount)]->Draw(TDrawSpec(TVec2(SpriteX(i), SpriteY(i)), 1.0f, 1.0f, 0));
    r->End2d();
    r->EndDraw(1);
    // Presented as the game presents each frame: from the next frame on the device draws straight
    // into the window, where the batch below draws too.
    s.dev->Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
    draws = s.dev->Counters().drawCalls - before;
    glDraws = s.dev->Counters().executedDraws - glBefore;
  };
  // Steady state: the first frames compile the driver's shader variants and size the buffers.
  for (int i = 0; i < kWarmUpFrames; ++i) frame();
  const uint64_t allocationsBefore = gAllocations.load(), faultsBefore = MinorFaults();
  for (auto _ : state) frame();
  const uint64_t allocations = gAllocations.load() - allocationsBefore, faults = MinorFaults() - faultsBefore;
  const double frames = double(state.iterations());
  state.counters["sprites"] = double(n);
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["draws"] = double(draws);
  state.counters["gldraws"] = double(glDraws);
  state.counters["allocs"] = double(allocations) / frames;
  state.counters["faults"] = double(faults) / frames;
  state.SetLabel(DriverName());
}

void RendererOneTexture(benchmark::State& state) { Renderer(state, 1); }
void RendererFourTextures(benchmark::State& state) { Renderer(state, 4); }

// The limit: the vertices built on the CPU each frame, one buffer upload, one draw call; with
// the alpha test of 2D drawing (fully transparent pixels dropped) or without it.
void HandWritten(benchmark::State& state, bool alphaTest) {
  Stage& s = GetStage();
  if (!s.ok) {
    state.SkipWithError("no device");
    return;
  }
  const char* vs =
      "#version 130\nin vec2 p; in vec2 t; in vec4 c; out vec2 vt; out vec4 vc; uniform vec2 size;\n"
      "void main() { gl_Position = vec4(p / size * 2.0 - 1.0, 0.0, 1.0); vt = t; vc = c; }\n";
  const char* fs = alphaTest ? "#version 130\nin vec2 vt; in vec4 vc; uniform sampler2D tex; out vec4 o;\n"
                               "void main() { o = texture(tex, vt) * vc; if (o.a < 0.5 / 255.0) discard; }\n"
                             : "#version 130\nin vec2 vt; in vec4 vc; uniform sampler2D tex; out vec4 o;\n"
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
  std::vector<uint32_t> pixels(32 * 32, 0xFF808080u);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  SDL_Window* window = SDL_GL_GetCurrentWindow();

  struct V {
    float x, y, u, v;
    uint32_t c;
  };
  const int n = int(state.range(0));
  std::vector<V> verts(size_t(n) * 6);
  auto frame = [&] {
    for (int i = 0; i < n; ++i) {
      const float x = SpriteX(i) - 16, y = SpriteY(i) - 16;
      const V q[4] = {{x, y, 0, 0, ~0u}, {x + 32, y, 1, 0, ~0u}, {x + 32, y + 32, 1, 1, ~0u}, {x, y + 32, 0, 1, ~0u}};
      V* o = &verts[size_t(i) * 6];
      o[0] = q[0];
      o[1] = q[1];
      o[2] = q[2];
      o[3] = q[0];
      o[4] = q[2];
      o[5] = q[3];
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);  // the window, whatever the device left bound
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(prog);
    glUniform2f(glGetUniformLocation(prog, "size"), float(kWidth), float(kHeight));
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
    SDL_GL_SwapWindow(window);
    glFinish();
  };
  for (int i = 0; i < kWarmUpFrames; ++i) frame();
  const uint64_t allocationsBefore = gAllocations.load(), faultsBefore = MinorFaults();
  for (auto _ : state) frame();
  const uint64_t allocations = gAllocations.load() - allocationsBefore, faults = MinorFaults() - faultsBefore;
  const double frames = double(state.iterations());
  state.counters["sprites"] = double(n);
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["draws"] = 1;
  state.counters["allocs"] = double(allocations) / frames;
  state.counters["faults"] = double(faults) / frames;
  state.SetLabel(DriverName());
  glDeleteTextures(1, &tex);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(prog);
}

void HandWrittenBatch(benchmark::State& state) { HandWritten(state, false); }
void HandWrittenBatchAlphaTest(benchmark::State& state) { HandWritten(state, true); }

}  // namespace

// Every heap allocation of the process is counted (the replacements pair malloc with free).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

BENCHMARK(RendererOneTexture)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RendererFourTextures)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Last: they change GL state behind the device's back.
BENCHMARK(HandWrittenBatch)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HandWrittenBatchAlphaTest)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
