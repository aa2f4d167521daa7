// Layout of a 10,000-character marked-up text in a 600-pixel box with the built-in font: the
// work every changed input of a text graphic costs (parsing, glyph lookup, wrapping). Then
// drawing the same text with the glyph cache cold (every glyph rasterised) and warm (stored
// spans replayed); the spans go to a line-list sink that drops them. The "OnDevice" runs draw
// the same text through the renderer onto a device of SDL's offscreen driver, one frame per
// iteration.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/text/ksminivecdraw.h"
#include "core/render/renderer.h"
#include "core/text/textgraphic.h"
#include "core/render/texture.h"
#include "host/dxut/dxut.h"
#include "platform/rendererimpl.h"

using namespace QM50;

namespace {

str MakeText(size_t characters) {
  const char* words[] = {"lantern", "harbour", "<b>quill</b>", "marsh", "\xC3\xA9toile", "of",
                         "the", "<i>old</i>", "keeper's", "<font color=\"#c08040\">map</font>",
                         "and", "twelve", "in\xC2\xAD" "visible", "doors"};
  std::string text;
  size_t k = 0;
  while (text.size() < characters) {
    text += words[k % (sizeof(words) / sizeof(words[0]))];
    text += (++k % 40 == 0) ? "\n" : " ";
  }
  text.resize(characters);
  return str(text.c_str());
}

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

// Device events as the platform sends them.
host::HRESULT OnCreated(host::IDirect3DDevice9*, const host::D3DSURFACE_DESC*, void*) {
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kDeviceCreated);
  return host::S_OK;
}
host::HRESULT OnReset(host::IDirect3DDevice9*, const host::D3DSURFACE_DESC*, void*) {
  TRendererImpl* impl = TRendererImpl::Instance();
  impl->HandleDeviceEvent(TRendererImpl::kResetBegins);
  TTexture::RestoreAll();
  impl->HandleDeviceEvent(TRendererImpl::kResetFinished);
  TRenderer::Instance()->SetOption("initcache", "1");
  return host::S_OK;
}
void OnLost(void*) {
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kDeviceLost);
  TTexture::ReleaseAll();
}
void OnDestroyed(void*) { TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kDeviceDestroyed); }

// An 800 x 600 window and device on the offscreen driver, made once.
bool OpenDevice() {
  static bool open = false;
  if (open) return true;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  host::DXUTSetWindowClassName("textlayout-bench");
  host::DXUTSetCallbackD3D9DeviceCreated(OnCreated);
  host::DXUTSetCallbackD3D9DeviceReset(OnReset);
  host::DXUTSetCallbackD3D9DeviceLost(OnLost);
  host::DXUTSetCallbackD3D9DeviceDestroyed(OnDestroyed);
  if (host::DXUTCreateWindow("bench", nullptr, nullptr, nullptr, 0, 0) != host::S_OK) return false;
  if (host::DXUTCreateDevice(true, 800, 600) != host::S_OK) return false;
  TRendererImpl::Instance()->SetDisplaySize(800, 600);
  TRenderer::Instance()->SetOption("width", "800");
  TRenderer::Instance()->SetOption("height", "600");
  TRenderer::Instance()->SetOption("initcache", "1");
  TKsMiniVecDraw::CalibrateText();
  open = true;
  return true;
}

void DrawTenThousandOnDevice(benchmark::State& state, bool cold) {
  if (!OpenDevice()) {
    state.SkipWithError("no device");
    return;
  }
  TRenderer* renderer = TRenderer::Instance();
  TKsMiniVecDraw* drawer = TKsMiniVecDraw::Instance();
  TTextGraphic graphic(MakeText(10000), 600, 400, 0, str("__DEFAULT"), 18, TVec4(1, 1, 1, 1));
  auto frame = [&] {
    if (!renderer->BeginDraw()) return;
    renderer->Begin2d();
    graphic.Draw(TVec2(20, 20), 1u << 30, 1.0f, 1.0f, nullptr);
    renderer->End2d();
    renderer->EndDraw(1);
  };
  frame();
  for (auto _ : state) {
    if (cold) drawer->ClearGlyphCache();
    frame();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}

void DrawTenThousandOnDeviceColdCache(benchmark::State& state) { DrawTenThousandOnDevice(state, true); }
BENCHMARK(DrawTenThousandOnDeviceColdCache);

void DrawTenThousandOnDeviceWarmCache(benchmark::State& state) { DrawTenThousandOnDevice(state, false); }
BENCHMARK(DrawTenThousandOnDeviceWarmCache);

}  // namespace
