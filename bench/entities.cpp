// A frame of N sprite entities, each with a chain of effects built from Lua tables (a looping
// move between two points, a fade, a turn, a scale along a sine curve and a tint),
// advanced and drawn through the renderer on the device, one 32 x 32 texture for all. Each frame
// ends with glFinish, so the software rasteriser's work is inside the time. A second run
// advances the effects without drawing, to split the time between the two. Counters: time per
// entity (wall time) and device draws per frame. Runs on the X display named by DISPLAY, else
// on SDL's offscreen driver; the label says which.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "base/game_utils.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "effects/ent_texture_tirel.h"
#include "effects/fx.h"
#include "effects/fx_factory.h"
#include "host/dxut/dxut.h"
#include "platform/rendererimpl.h"

using namespace QM50;

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr float kFrameTime = 1.0f / 60.0f;

struct Headless {
  Headless() {
    const char* display = getenv("DISPLAY");
    if (display == nullptr || *display == 0) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
} gHeadless;

const char* DriverName() {
  const char* name = SDL_GetCurrentVideoDriver();
  return name != nullptr ? name : "none";
}

host::HRESULT OnReset(host::IDirect3DDevice9*, const host::D3DSURFACE_DESC*, void*) {
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetBegins);
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetFinished);
  return host::S_OK;
}

// The device, the renderer, one texture and the Lua state the effect tables come from.
struct Stage {
  Stage() {
    host::DXUTSetWindowClassName("entities-bench");
    host::DXUTSetCallbackD3D9DeviceReset(OnReset);
    host::DXUTCreateWindow("bench", nullptr, nullptr, nullptr, 0, 0);
    ok = host::DXUTCreateDevice(true, kWidth, kHeight) == host::S_OK;
    if (!ok) return;
    dev = host::DXUTGetD3D9Device();
    TRendererImpl::Instance()->SetDisplaySize(kWidth, kHeight);
    TRenderer::Instance()->SetOption("initcache", "1");
    texture = TTexture::Create(32, 32, 1, 0);
    uint32_t* p = nullptr;
    int32_t pitch = 0;
    texture->Lock(&p, &pitch, TTexture::kLockReadWrite);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const int dx = x - 16, dy = y - 16;
        p[y * pitch + x] = dx * dx + dy * dy < 256 ? 0xFFE0A040u : 0u;
      }
    texture->Unlock();
    script = std::make_unique<TScript>();
    seed_game_random_fixed(1);
  }
  bool ok = false;
  host::IDirect3DDevice9* dev = nullptr;
  std::shared_ptr<TTexture> texture;
  std::unique_ptr<TScript> script;
};

Stage& GetStage() {
  static Stage stage;
  return stage;
}

// The effect tables of entity i: its own path, durations that differ from its neighbours'.
std::string ChainTables(int i) {
  const int x = 16 + (i * 37) % (kWidth - 32), y = 16 + (i * 53) % (kHeight - 32);
  const std::string d = std::to_string(1.0 + double(i % 7) * 0.25);
  return "chain = {"
         "{kind='pos', org={" + std::to_string(x) + "," + std::to_string(y) + "}, dest={" +
         std::to_string(kWidth - x) + "," + std::to_string(y) + "}},"
         "{kind='alpha'},"
         "{kind='rotation', turns=1},"
         "{f='sin', con='scale', min_value=0.5, amplitude=1},"
         "{kind='tint', first_color=0xFFFFFF, final_color=0x40A0FF},"
         "} duration = " + d;
}

std::vector<std::unique_ptr<ent_sprite>> MakeEntities(Stage& s, int n) {
  std::vector<std::unique_ptr<ent_sprite>> out;
  for (int i = 0; i < n; ++i) {
    auto e = std::make_unique<ent_sprite>();
    e->set_texture(s.texture);
    s.script->DoLuaString(ChainTables(i).c_str());
    const float duration = float(s.script->GetGlobalNumber("duration"));
    std::unique_ptr<TLuaTable> chain(s.script->GetGlobalTable("chain"));
    for (int k = 1; chain; ++k) {
      std::unique_ptr<TLuaTable> table(chain->GetTableAt(k));
      if (!table) break;
      std::unique_ptr<fx> effect = fx_create(*table, nullptr, nullptr);
      if (!effect) continue;
      effect->set_duration(duration);
      effect->set_looping(true);
      effect->restart();
      e->add_effect(std::move(effect));
    }
    out.push_back(std::move(e));
  }
  return out;
}

void BM_EntityEffectFrame(benchmark::State& state) {
  Stage& s = GetStage();
  if (!s.ok) {
    state.SkipWithError("no device");
    return;
  }
  const int n = int(state.range(0));
  auto entities = MakeEntities(s, n);
  if (entities.empty() || entities.front()->get_effects().size() != 5) {
    state.SkipWithError("the effect chain did not build");
    return;
  }
  set_game_frame_time(kFrameTime);
  TRenderer* r = TRenderer::Instance();
  uint64_t draws = 0;
  for (auto _ : state) {
    const uint64_t before = s.dev->Counters().drawCalls;
    r->BeginDraw();
    s.dev->Clear(0, nullptr, host::D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    r->Begin2d();
    for (auto& e : entities) e->print();
    r->End2d();
    r->EndDraw(1);
    glFinish();
    draws = s.dev->Counters().drawCalls - before;
  }
  set_game_frame_time(0.0f);
  const double frames = double(state.iterations());
  state.counters["per_entity"] = benchmark::Counter(frames * double(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["draws"] = double(draws);
  state.SetLabel(DriverName());
}
// Wall time: the rasteriser works on threads of its own while this one waits in glFinish.
BENCHMARK(BM_EntityEffectFrame)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same chains advanced without drawing: the effects' share of a frame.
void BM_EntityEffectUpdateOnly(benchmark::State& state) {
  Stage& s = GetStage();
  if (!s.ok) {
    state.SkipWithError("no device");
    return;
  }
  const int n = int(state.range(0));
  auto entities = MakeEntities(s, n);
  set_game_frame_time(kFrameTime);
  for (auto _ : state) {
    for (auto& e : entities)
      for (auto& effect : e->get_effects()) effect->advance();
    benchmark::ClobberMemory();
  }
  set_game_frame_time(0.0f);
  state.counters["per_entity"] =
      benchmark::Counter(double(state.iterations()) * double(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EntityEffectUpdateOnly)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
