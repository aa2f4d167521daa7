// Particle frame cost: 10,000 particles emitted, updated and drawn per frame by one system
// (each is drawn once and expires in the next update, so every frame emits 10,000 and expires
// as many), on the device: on the X display named by DISPLAY, else on SDL's offscreen driver;
// the label says which. Reports the frame time and the draw calls per frame.

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdlib>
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

}  // namespace
