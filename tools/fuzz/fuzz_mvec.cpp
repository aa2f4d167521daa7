// A vector font, loaded through the text layer's font cache as any ".mvec" is, its metrics read,
// and its glyphs rasterised by the stroke drawer into pixels at a few scales, a rotation, a
// slant and with the outline and bold strokes.

#include <vector>

#include "core/text/ksminivecdraw.h"
#include "core/text/textgraphic.h"
#include "core/text/vecfont.h"
#include "fuzz_support.h"

using namespace QM50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  static TKsMiniVecDraw* drawer = new TKsMiniVecDraw;
  static std::vector<uint32_t> pixels(size_t(96) * 64);
  fuzz::TInputFile input("fuzz.mvec", data, size);
  const TVecFont* font = TTextGraphic::GetFont(input.Name());
  if (font) {
    (void)font->GetAscent();
    (void)font->GetDescent();
    (void)font->GetTopMargin();
    for (uint32_t code : {0u, 32u, 65u, 87u, 0x263Au, 0xFFFFFFFFu}) (void)font->FindGlyph(code);
    const int32_t count = font->GetGlyphCount() < 24 ? font->GetGlyphCount() : 24;
    struct TPass {
      float scale, cos, sin, outline, bold;
      bool italic;
    };
    static const TPass kPasses[] = {{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, false},
                                    {0.25f, 0.8f, 0.6f, 1.5f, 0.0f, true},
                                    {3.0f, 1.0f, 0.0f, 2.0f, 1.0f, false}};
    for (const TPass& pass : kPasses) {
      drawer->scaleX = drawer->scaleY = pass.scale;
      drawer->cos = pass.cos;
      drawer->sin = pass.sin;
      drawer->strokeWidth[0] = pass.outline;
      drawer->strokeWidth[1] = pass.bold;
      drawer->italic = pass.italic;
      drawer->BeginTextOnPixels(8.0f, 40.0f, pixels.data(), 96, 64, 96);
      for (int32_t i = 0; i < count; ++i) {
        (void)font->GetAdvance(i);
        (void)font->GetFitScale(i);
        drawer->DrawGlyph(font->GetProgram(i), i * 7, 0);
      }
      drawer->Flush();
    }
  }
  // The drawer caches glyphs by program address; the font goes with this input.
  TTextGraphic::FreeFontCache();
  return 0;
}
