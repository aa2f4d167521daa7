// Frames of the 3D effects on the device: an ink outline of a 10,000-triangle mesh (the
// silhouette found on the CPU every frame, then drawn), the outline extraction alone, and a
// lit 10,000-vertex mesh (two lights, Gouraud and flat). Each frame ends with glFinish, so the
// software rasteriser's work is inside the time: the time per iteration is the frame time.
// Runs on the X display named by DISPLAY, else on SDL's offscreen driver; the label says which.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/render/effect3d.h"
#include "core/render/inkingeffect.h"
#include "core/render/renderer.h"
#include "core/render/silhouette.h"
#include "core/render/vertexarray.h"
#include "host/dxut/dxut.h"
#include "platform/rendererimpl.h"

using namespace QM50;

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr float kPi = 3.14159265358979f;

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

struct Mesh {
  std::vector<TVertexPNT> vertices;
  std::vector<uint16_t> indices;
  int Triangles() const { return int(indices.size() / 3); }
};

// A sphere of stacks x slices quads, two triangles each.
Mesh Sphere(int stacks, int slices) {
  Mesh m;
  for (int i = 0; i <= stacks; ++i) {
    const float theta = kPi * float(i) / float(stacks);
    for (int j = 0; j <= slices; ++j) {
      const float phi = 2.0f * kPi * float(j) / float(slices);
      TVertexPNT v;
      v.normal = TVec3(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
      v.position = v.normal;
      v.uv = TVec2(float(j) / float(slices), float(i) / float(stacks));
      m.vertices.push_back(v);
    }
  }
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      const auto a = uint16_t(i * (slices + 1) + j), b = uint16_t(a + slices + 1);
      for (uint16_t k : {a, b, uint16_t(b + 1), a, uint16_t(b + 1), uint16_t(a + 1)}) m.indices.push_back(k);
    }
  return m;
}

TMat4 Perspective(float fovY, float aspect, float zn, float zf) {
  const float ys = 1.0f / std::tan(fovY * 0.5f), xs = ys / aspect, q = zf / (zf - zn);
  return TMat4(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
}

// The device and renderer, made once.
struct Stage {
  Stage() {
    host::DXUTSetWindowClassName("effects3d-bench");
    host::DXUTSetCallbackD3D9DeviceReset(OnReset);
    host::DXUTCreateWindow("bench", nullptr, nullptr, nullptr, 0, 0);
    ok = host::DXUTCreateDevice(true, kWidth, kHeight) == host::S_OK;
    if (!ok) return;
    dev = host::DXUTGetD3D9Device();
    TRendererImpl::Instance()->SetDisplaySize(kWidth, kHeight);
    TRenderer::Instance()->SetOption("initcache", "1");
    TLight key, fill;
    key.direction = TVec3(1, -1, 1);
    fill.direction = TVec3(-1, 0, 1);
    fill.diffuse = TVec4(0.3f, 0.3f, 0.4f, 1);
    TRenderer::Instance()->GetSceneLights() = {key, fill};
  }
  bool ok = false;
  host::IDirect3DDevice9* dev = nullptr;
};

Stage& GetStage() {
  static Stage stage;
  return stage;
}

// One frame of the mesh through the effect, seen from 3 units away.
void Frame(const Mesh& mesh, const std::shared_ptr<TEffect>& effect) {
  TRenderer* r = TRenderer::Instance();
  r->BeginDraw();
  GetStage().dev->Clear(0, nullptr, host::D3DCLEAR_TARGET | host::D3DCLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0);
  r->SetEffect(effect);
  r->Begin3d();
  r->SetProjectionMatrix(Perspective(kPi / 3.0f, float(kWidth) / float(kHeight), 0.5f, 20.0f));
  r->SetWorldMatrix(TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1));
  TVertexArray va(const_cast<TVertexPNT*>(mesh.vertices.data()), int(mesh.vertices.size()), 0);
  r->DrawIndexedVertices(4, va, mesh.indices.data(), int32_t(mesh.indices.size()));
  r->End3d();
  r->EndDraw(1);
  glFinish();
}

void Run(benchmark::State& state, const Mesh& mesh, const std::shared_ptr<TEffect>& effect) {
  if (!GetStage().ok) {
    state.SkipWithError("no device");
    return;
  }
  for (int i = 0; i < 3; ++i) Frame(mesh, effect);  // shader variants compiled, buffers sized
  for (auto _ : state) Frame(mesh, effect);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles"] = double(mesh.Triangles());
  state.counters["vertices"] = double(mesh.vertices.size());
  state.SetLabel(DriverName());
}

// 50 x 100 quads: 10,000 triangles, 5,151 vertices.
const Mesh& InkMesh() {
  static const Mesh m = Sphere(50, 100);
  return m;
}

// 99 x 100 quads: 10,100 vertices.
const Mesh& LitMesh() {
  static const Mesh m = Sphere(99, 100);
  return m;
}

void InkOutline10kTriangles(benchmark::State& state) { Run(state, InkMesh(), std::make_shared<TInkingEffect>()); }

void LitAndInked10kTriangles(benchmark::State& state) {
  auto lit = std::make_shared<T3dEffect>();
  TMaterial m;
  m.diffuse = TVec4(0.8f, 0.7f, 0.6f, 1);
  lit->SetMaterial(m);
  lit->SetNextPass(std::make_shared<TInkingEffect>());
  Run(state, InkMesh(), lit);
}

void LitMesh10kVertices(benchmark::State& state, int32_t shade) {
  auto lit = std::make_shared<T3dEffect>();
  TMaterial m;
  m.diffuse = TVec4(0.8f, 0.7f, 0.6f, 1);
  m.ambient = TVec4(1, 1, 1, 1);
  lit->SetMaterial(m);
  lit->SetShadeMode(shade);
  Run(state, LitMesh(), lit);
}
void LitMesh10kVerticesGouraud(benchmark::State& state) { LitMesh10kVertices(state, T3dEffect::kShadeGouraud); }
void LitMesh10kVerticesFlat(benchmark::State& state) { LitMesh10kVertices(state, T3dEffect::kShadeFlat); }

// The CPU part of the outline alone: facing values and band quads for 10,000 triangles.
void SilhouetteExtract10kTriangles(benchmark::State& state) {
  const Mesh& mesh = InkMesh();
  const TMat4 world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1);
  const TMat4 projection = Perspective(kPi / 3.0f, float(kWidth) / float(kHeight), 0.5f, 20.0f);
  TVertexArray va(const_cast<TVertexPNT*>(mesh.vertices.data()), int(mesh.vertices.size()), 0);
  int32_t count = 0;
  for (auto _ : state) {
    TSilhouette s(3.0f, TVec4(0, 0, 0, 1), world, TMat4(), projection, float(kWidth), float(kHeight));
    benchmark::DoNotOptimize(s.Extract(va, 4, mesh.indices.data(), uint32_t(mesh.indices.size()), &count));
  }
  state.counters["outline_vertices"] = double(count);
  state.counters["triangles"] = double(mesh.Triangles());
}

}  // namespace

BENCHMARK(InkOutline10kTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LitAndInked10kTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LitMesh10kVerticesGouraud)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LitMesh10kVerticesFlat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SilhouetteExtract10kTriangles)->Unit(benchmark::kMicrosecond);
