// Particle frame cost: 10,000 particles emitted, updated and drawn per frame by one system
// (each is drawn once and expires in the next update, so every frame emits 10,000 and expires
// as many), on the device: on the X display named by DISPLAY, else on SDL's offscreen driver;
// the label says which. Reports the frame time and the draw calls per frame. Then the storm's
// own rain and splash systems (the menu's scripts, grown to 10,000 particles) updated alone.

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/particles/luaparticlesystem.h"
#include "core/render/renderer.h"
#include "host/dxut/dxut.h"
#include "platform/rendererimpl.h"

using namespace QM50;

namespace {

host::HRESULT OnCreated(host::IDirect3DDevice9*, const host::D3DSURFACE_DESC*, void*) {
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kDeviceCreated);
  return host::S_OK;
}
host::HRESULT OnReset(host::IDirect3DDevice9*, const host::D3DSURFACE_DESC*, void*) {
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetBegins);
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetFinished);
  TRenderer::Instance()->SetOption("initcache", "1");
  return host::S_OK;
}

const char* const kScript =
    "pAge = Allocate(1)\n"
    "RequireVelocity()\n"
    "pPosition:Init(f2dRadius(fRange(0, 200)))\n"
    "pVelocity:Init(fRange(Vec2(-50, -50), Vec2(50, 50)))\n"
    "pColor:Init(Color(1, 0.8, 0.3, 1))\n"
    "pScale:Init(fRange(2, 6))\n"
    "pAge:Anim(pAge + fAge())\n"
    "pPosition:Anim(pPosition + fTimeScale(pVelocity))\n"
    "pColor:Anim(fFade(pAge, Color(1, 0.8, 0.3, 1), 16, Color(1, 0.2, 0.1, 0)))\n"
    "Anim(fExpire(fLess(20, pAge)))\n"
    "SetNumParticles(20000)\n"
    "function Update(dt) CreateParticles(10000) end\n";

void BM_ParticleFrame(benchmark::State& state) {
  const char* display = getenv("DISPLAY");
  if (display == nullptr || *display == 0) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  host::DXUTSetWindowClassName("particle-bench");
  host::DXUTSetCallbackD3D9DeviceCreated(OnCreated);
  host::DXUTSetCallbackD3D9DeviceReset(OnReset);
  if (host::DXUTCreateWindow("particles", nullptr, nullptr, nullptr, 0, 0) != host::S_OK ||
      host::DXUTCreateDevice(true, 640, 480) != host::S_OK) {
    state.SkipWithError("no device");
    return;
  }
  TRenderer* r = TRenderer::Instance();
  TRendererImpl::Instance()->SetDisplaySize(640, 480);
  r->SetOption("width", "640");
  r->SetOption("height", "480");
  r->SetOption("initcache", "1");
  int64_t draws = 0;
  r->SetObserver([&draws](const TRenderCall& call) {
    if (call.op == TRenderCall::kDrawVertices) ++draws;
  });
  {
    TLuaParticleSystem system;
    system.Load(kScript);
    int64_t frames = 0;
    int64_t particles = 0;
    for (auto _ : state) {
      system.Update(16);
      particles += system.GetParticleCount();
      if (r->BeginDraw()) {
        r->Begin2d();
        system.Draw(TVec3(320, 240, 0));
        r->End2d();
        r->EndDraw(0);
      }
      ++frames;
    }
    state.counters["particles/frame"] = benchmark::Counter(double(particles) / double(frames ? frames : 1));
    state.counters["draws/frame"] = benchmark::Counter(double(draws) / double(frames ? frames : 1));
    const char* driver = SDL_GetCurrentVideoDriver();
    state.SetLabel(driver != nullptr ? driver : "none");
  }
  r->SetObserver({});
  host::DXUTResetForTest();
  TRenderer::DestroyInstance();
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMillisecond);

// The same frame without drawing: script call, emission and the animation pass alone.
void BM_ParticleUpdateOnly(benchmark::State& state) {
  TLuaParticleSystem system;
  system.Load(kScript);
  for (auto _ : state) {
    system.Update(16);
    benchmark::DoNotOptimize(system.GetParticleCount());
  }
}
BENCHMARK(BM_ParticleUpdateOnly)->Unit(benchmark::kMillisecond);

// The menu's particle script of the name, unchanged but for its size: room for 10,000
// particles, no texture (nothing is drawn), and an Update that emits as many particles a frame
// as keep 10,000 alive at 16 ms a frame for the lifetime given in milliseconds.
std::string StormScript(const char* name, int lifetimeMs) {
  std::ifstream f(std::string(KS_SOURCE_DIR) + "/assets/misc/menu/" + name + ".lua");
  std::stringstream ss;
  ss << f.rdbuf();
  std::string text = ss.str();
  const auto cut = [&text](const std::string& from, const std::string& to, const std::string& with) {
    const size_t a = text.find(from);
    const size_t b = a == std::string::npos ? a : text.find(to, a);
    if (b == std::string::npos) return false;
    text.replace(a, b + to.size() - a, with);
    return true;
  };
  const int frames = lifetimeMs / 16 + 1;
  const int perFrame = (10000 + frames - 1) / frames;
  if (!cut("SetTexture(", "\n", "") || !cut("SetNumParticles(", ")", "SetNumParticles(10000)") ||
      !cut("function Update(dt)", "end", "function Update(dt) CreateParticles(" + std::to_string(perFrame) + ") end"))
    return {};
  return text;
}

// Updating the storm's systems at 10,000 live particles: the script's Update (the emission of
// the particles that replace the expired ones) and the animation pass over all of them.
void StormUpdate(benchmark::State& state, const char* name, int lifetimeMs) {
  const std::string script = StormScript(name, lifetimeMs);
  if (script.empty()) {
    state.SkipWithError("script not found or changed shape");
    return;
  }
  TLuaParticleSystem system;
  system.Load(script.c_str());
  for (int i = 0; i < lifetimeMs / 16 + 2; ++i) system.Update(16);
  int64_t particles = 0;
  for (auto _ : state) {
    system.Update(16);
    particles += system.GetParticleCount();
  }
  state.counters["particles"] = double(particles) / double(std::max<int64_t>(1, state.iterations()));
  // Seconds of CPU per particle (shown with its SI prefix: 140n is 140 ns).
  state.counters["per_particle"] = benchmark::Counter(double(particles), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_StormRainUpdate(benchmark::State& state) { StormUpdate(state, "rain", 1000); }
void BM_StormSplashUpdate(benchmark::State& state) { StormUpdate(state, "splash", 320); }
BENCHMARK(BM_StormRainUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StormSplashUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
