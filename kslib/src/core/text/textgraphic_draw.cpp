// Drawing a laid-out text graphic: each line's runs through the text drawer, with underlines,
// the caret and the outline and bold strokes.

#include "core/text/textgraphic.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/base/appservices.h"
#include "core/render/renderer.h"
#include "core/text/ksminivecdraw.h"
#include "core/text/textgraphic_shared.h"
#include "core/text/vecfont.h"

namespace QM50 {

using textgraphic::ClampToInt;
using textgraphic::SaturatingAdd;

namespace {

// Writes the opcode, then x and y as 16-bit values, low byte first, in 1/128 steps: 11 becomes
// 1408 and is stored as 0x80, 0x05. Only the low 16 bits survive, so larger coordinates would
// wrap.
void PutOp(std::vector<uint8_t>& p, uint8_t op, float x, float y) {
  const int32_t ix = int32_t(std::lround(x * 128.0f));
  const int32_t iy = int32_t(std::lround(y * 128.0f));
  p.push_back(op);
  p.push_back(uint8_t(ix & 0xFF));
  p.push_back(uint8_t((ix >> 8) & 0xFF));
  p.push_back(uint8_t(iy & 0xFF));
  p.push_back(uint8_t((iy >> 8) & 0xFF));
}

// The last line returns to the first corner to close the outline. The operand 1 after kOpColorA is
// the slot number DrawRun gives the text colour.
std::vector<uint8_t> RectangleProgram(float x0, float y0, float x1, float y1) {
  std::vector<uint8_t> p;
  PutOp(p, TVecFont::kOpMove, x0, y0);
  p.push_back(TVecFont::kOpColorA);
  p.push_back(1);
  PutOp(p, TVecFont::kOpLine, x1, y0);
  PutOp(p, TVecFont::kOpLine, x1, y1);
  PutOp(p, TVecFont::kOpLine, x0, y1);
  PutOp(p, TVecFont::kOpLine, x0, y0);
  p.push_back(TVecFont::kOpEnd);
  return p;
}

// The underline: a unit-wide bar 8 to 11 quarter pixels below the baseline, stretched by the
// drawer's x scale.
const std::vector<uint8_t>& UnderlineProgram() {
  static const std::vector<uint8_t> program = RectangleProgram(0, 8, 1, 11);
  return program;
}

// The caret of a font: 3 quarter pixels wide, from the descent up to the ascent.
const uint8_t* CaretProgram(const TVecFont* font) {
  // Programs are built on first use and keyed by font address, so an entry must not outlive its
  // font: another font at that address would get the old bar.
  auto& programs = textgraphic::CaretPrograms();
  auto found = programs.find(font);
  if (found == programs.end()) {
    // The heights stay in font units because DrawRun scales y by the run's scale. The ascent is
    // negated since y grows downwards.
    const float descent = std::round(font->GetDescent());
    const float ascent = std::round(font->GetAscent());
    found = programs.emplace(font, RectangleProgram(0, descent, 3, -ascent)).first;
  }
  return found->second.data();
}

}  // namespace

// Lives for one Draw call. The pen and prevItalic carry from run to run, and DrawLine resets them
// for each line; target points at the caller's argument.
struct TTextGraphic::DrawState {
  TKsMiniVecDraw* drawer;
  TVec2 position;
  uint32_t clipHeight;
  float scale;
  float effective;  // scale times the viewport scale
  float alpha;
  float viewportScale;  // 0 when the platform reports none
  const std::shared_ptr<TTexture>* target;
  TVec2 pen;        // quarter pixels from the line start, already turned by the rotation
  bool prevItalic;
};

void TTextGraphic::Draw(const TVec2& position, uint32_t clipHeight, float scale, float alpha,
                        const std::shared_ptr<TTexture>& target) {
  // Written as a negated test so that NaN is rejected too; the division by scale below relies on
  // it.
  if (!(scale > 0.0f)) return;  // negative draws nothing; zero has nothing to show
  DrawState state;
  state.drawer = TKsMiniVecDraw::Instance();
  state.position = position;
  state.clipHeight = clipHeight;
  state.scale = scale;
  state.effective = scale;
  state.viewportScale = 0.0f;
  TAppServices* app = TAppServices::Get();
  if (target == nullptr) {
    TRenderer* renderer = TRenderer::Instance();
    if (renderer->IsDrawingToScreen() && app != nullptr) {
      const TPoint letterbox = app->GetLetterboxOffset();
      state.position.x += float(letterbox.x);
      state.position.y += float(letterbox.y);
    }
    const TRect viewport = renderer->GetViewport();
    state.position.x += float(viewport.left);
    state.position.y += float(viewport.top);
  }
  float viewportScale = 1.0f;
  // On failure state.viewportScale stays 0, which DrawRun takes to mean that no viewport scaling
  // applies.
  if (app != nullptr && app->GetViewportScale(&viewportScale)) {
    state.viewportScale = viewportScale;
    state.effective = scale * viewportScale;
  }
  state.alpha = alpha;
  state.target = &target;
  state.drawer->cos = mRotationCos;
  state.drawer->sin = mRotationSin;
  state.drawer->copyMode = mDrawOptionA;
  state.drawer->mergeMode = mDrawOptionB;

  // The whole part of the scroll picks the first line and the fraction shifts by font size: scroll
  // 2.25 with size 16 at scale 2 starts at line index 2, moved up 8 pixels.
  const float whole = std::floor(mScroll > 0.0f ? mScroll : 0.0f);
  state.position.y -= scale * (mScroll - whole) * float(mFontSize);
  // DrawRun multiplies lineTop by scale, so dividing here keeps mYOrigin in unscaled pixels, while
  // mYOffset grows with the scale.
  float lineTop = float(mYOrigin) / scale + mYOffset;
  for (size_t i = size_t(whole); i < mLines.size(); ++i) {
    DrawLine(*mLines[i], lineTop, state);
    lineTop += float(mLineSpacing + mLines[i]->height);
  }
  state.drawer->Flush();
}

void TTextGraphic::DrawLine(const TTextLine& line, float lineTop, DrawState& state) {
  // The test uses the font size rather than the line's height, and is relative to the text's
  // position. A line is drawn whole or not at all.
  const float bottom = (lineTop + float(mFontSize)) * state.scale;
  if (bottom < 0.0f || bottom > float(state.clipHeight)) return;
  state.pen = TVec2();
  state.prevItalic = false;
  for (const TTextRun& run : line.runs) {
    // The outline pass moves the pen as well, so both values are put back to make the fill land on
    // the same glyph positions, over the outline.
    const TVec2 pen = state.pen;
    const bool prevItalic = state.prevItalic;
    DrawRun(run, line, lineTop, true, state);
    state.pen = pen;
    state.prevItalic = prevItalic;
    DrawRun(run, line, lineTop, false, state);
  }
}

// Both passes run the same code and differ in alpha: the outline pass hides the fill, the fill
// pass drops the outline. A run without an outline leaves the first pass early.
void TTextGraphic::DrawRun(const TTextRun& run, const TTextLine& line, float lineTop,
                           bool outlinePass, DrawState& state) {
  TKsMiniVecDraw& d = *state.drawer;
  float outlineAlpha = state.alpha;
  float fillAlpha = state.alpha;
  float outlineWidth = run.outlineSize;
  if (outlinePass) {
    if (outlineWidth == 0.0f) return;
    fillAlpha = 0.0f;
  } else {
    outlineAlpha = 0.0f;
    outlineWidth = 0.0f;
  }
  d.italic = run.italic;
  const int32_t baseline =
      SaturatingAdd(line.baseline, run.track == 1 ? ClampToInt(line.outline * 4.0f) : 0);
  const TVec4 colour =
      mHotLinkId.NotEmpty() && mHotLinkId == run.linkId ? run.linkColour : run.colour;

  // Stroke 0 pairs with colour slot 255 and stroke 1 with 254. Bold takes stroke 0 unless an
  // outline holds it.
  d.strokeWidth[0] = d.strokeWidth[1] = 0.0f;
  int32_t nextWidth = 0;
  if (outlineWidth != 0.0f) {
    d.strokeWidth[0] = outlineWidth;
    d.SetColorSlot(255, run.outlineColour, outlineAlpha);
    nextWidth = 1;
  }
  if (run.bold) {
    const float boldWidth = float(run.size) * state.scale * 0.0125f;
    d.strokeWidth[nextWidth] = boldWidth;
    d.SetColorSlot(nextWidth == 0 ? 255 : 254, colour, fillAlpha);
    // The outline must reach past the bold stroke: size 32 at scale 1 gives a bold width of 0.4,
    // so an outline of 2 becomes 2.4.
    if (nextWidth == 1) d.strokeWidth[0] += boldWidth;
  }

  if (state.viewportScale != 0.0f) {
    d.strokeWidth[0] *= state.viewportScale;
    d.strokeWidth[1] *= state.viewportScale;
  }

  // Where the line begins, turned about the rotation origin, in target pixels.
  float x = float(line.xOffset) + state.scale * line.xOffsetF;
  // Quarter pixels become pixels before scaling: baseline 50 and lineTop 20 at scale 2 give 65.
  float y = (float(baseline) / 4.0f + lineTop) * state.scale;
  if (mRotationSin != 0.0f || mRotationCos != 1.0f) {
    const float ox = float(mRotationOriginX), oy = float(mRotationOriginY);
    const float rx = ox + (x - ox) * mRotationCos - (y - oy) * mRotationSin;
    const float ry = oy + (x - ox) * mRotationSin + (y - oy) * mRotationCos;
    x = rx;
    y = ry;
  }
  if (state.viewportScale != 0.0f) {
    const float v = state.viewportScale;
    // Only the text's position is rounded, so lines keep their exact spacing: scale 1.5, position
    // 11 and x 10 give 17 + 15 = 32.
    x = std::round(v * state.position.x) + v * x;
    y = std::round(v * state.position.y) + v * y;
  } else {
    x += state.position.x;
    y += state.position.y;
  }
  d.BeginText(x, y, *state.target);
  d.SetColorSlot(1, colour, fillAlpha);

  const TVec2 dir(mRotationCos, mRotationSin);
  TVecFont* font = run.font;
  if (font != nullptr && run.italic != state.prevItalic) {
    // A change of slant moves the pen by a third of the descent on entering italics, or of the
    // ascent on leaving: scale 0.05 and ascent 1500 give 25 quarter pixels before the effective
    // scale.
    state.pen += dir * (run.scale / 3.0f *
                        (run.italic ? font->GetDescent() : font->GetAscent()) * state.effective);
    state.prevItalic = run.italic;
  }
  const TVec2 glyphStart = state.pen;
  float widthUnits = 0.0f;
  const bool wide = run.track == 1 && run.outlineSize != 0.0f;
  const TVec2 trackStep = dir * (run.outlineSize * 4.0f * state.effective);
  const int32_t n = int32_t(mChars.size());
  for (int32_t i = run.start; font != nullptr && i <= run.end && i < n; ++i) {
    int32_t cp = mChars[size_t(i)];
    // The extra increment consumes the backslash, so the next character is drawn literally; a
    // backslash ending the text is drawn itself.
    if (cp == '\\' && i + 1 < n) cp = mChars[size_t(++i)];
    const int32_t g = font->FindGlyph(uint32_t(cp));
    if (g < 0) continue;
    d.scaleX = run.scale * state.effective;
    d.scaleY = font->GetFitScale(g) * run.scale * state.effective;
    if (wide) state.pen += trackStep;
    d.DrawGlyph(font->GetProgram(g), ClampToInt(std::round(state.pen.x)), ClampToInt(state.pen.y));
    state.pen += dir * (font->GetAdvance(g) * run.scale * state.effective);
    if (wide) state.pen += trackStep;
    widthUnits += font->GetAdvance(g);
    // Adds both tracking steps in font units, so the underline spans them: outline 2 at run scale
    // 0.5 adds 32 units, or 16 quarter pixels.
    if (run.track == 1 && run.scale > 0.0f) widthUnits += run.outlineSize * 8.0f / run.scale;
  }

  // The stop is measured from the line start and replaces the pen position. It comes before the
  // caret, which therefore appears at the stop.
  if (run.tabStop != 0) state.pen = dir * float(run.tabStop);
  if (run.cursor && font != nullptr) {
    // The caret keeps its width at any text size; only its height follows the font.
    d.scaleX = 1.0f;
    d.scaleY = run.scale * state.effective;
    d.DrawGlyph(CaretProgram(font), ClampToInt(std::round(state.pen.x)), ClampToInt(state.pen.y));
  }
  if (run.underline) {
    // The unit bar is stretched over the glyphs' width from glyphStart, leaving out any tab gap.
    // Strokes and slant are cleared so that it stays a plain bar.
    d.scaleX = run.scale * state.effective * widthUnits;
    d.scaleY = 1.0f;
    d.strokeWidth[0] = d.strokeWidth[1] = 0.0f;
    d.italic = false;
    d.DrawGlyph(UnderlineProgram().data(), ClampToInt(std::round(glyphStart.x)), ClampToInt(glyphStart.y));
  }
}

}  // namespace QM50
