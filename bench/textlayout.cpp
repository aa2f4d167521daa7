// Layout of a 10,000-character marked-up text in a 600-pixel box with the built-in font: the
// work every changed input of a text graphic costs (parsing, glyph lookup, wrapping). Then
// drawing the same text with the glyph cache cold (every glyph rasterised) and warm (stored
// spans replayed); the spans go to a line-list sink that drops them.
#include <benchmark/benchmark.h>

#include <string>

#include "core/ksminivecdraw.h"
#include "core/textgraphic.h"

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

}  // namespace
