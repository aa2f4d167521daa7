/*
 * Draws flat-coloured rectangles, lines, arrow heads and polygon outlines through the shared
 * renderer. The palette forms look their index up first and hand the colour to the explicit-colour
 * forms. Those end in one of two paths: rectangles go to the renderer's FillRect, while lines and
 * arrow heads become short vertex lists sent by draw_untextured. The drawing methods neither enter
 * the 2D state nor set the projection, so ensure_2d and begin have to come first.
 */
#include "entities/prim_painter.h"

#include <cmath>

#include "core/base/color.h"
#include "core/base/rect.h"
#include "core/render/effect2d.h"
#include "core/render/renderer.h"
#include "core/render/vertexarray.h"

using namespace QM50;

namespace {

// Lies inside the 0 to 10 depth range that begin sets up.
constexpr float kDepth = 0.1f;

// Clears the texture first, so that one left by an earlier draw does not colour the shape. The
// vertex array lives for this one draw and is released right after it.
void draw_untextured(int32_t type, TVertex* v, int count) {
  TRenderer* r = TRenderer::Instance();
  r->GetDefault2dEffect()->SetTexture({});
  TVertexArray* va = TVertexArray::CreateFormat1(v, count);
  r->DrawVertices(type, *va);
  va->Release();
}

TVertex vertex(float x, float y, const TVec4& colour) {
  TVertex v;
  v.position = TVec3(x, y, kDepth);
  v.color = TColor(colour);
  return v;
}

}  // namespace

// Inside an open 2D pass this returns true without entering again; the result does not tell the
// caller which of the two happened.
bool ensure_2d() {
  TRenderer* r = TRenderer::Instance();
  return r->IsIn2d() || r->Begin2d();
}

// Entry 3 has alpha 0 but is still a valid index: its shapes are sent to the renderer, unlike
// those of an index outside the palette.
prim_painter::prim_painter() {
  mPalette[0] = TVec4(1, 1, 1, 1);
  mPalette[1] = TVec4(1, 0.37f, 0.37f, 1);
  mPalette[2] = TVec4(1, 0, 0, 1);
  mPalette[3] = TVec4(0, 0, 0, 0);
  mPalette[4] = TVec4(0, 1, 0, 1);
  mPalette[5] = TVec4(0, 0, 1, 1);
  mPalette[6] = TVec4(1, 1, 0, 1);
  mPalette[7] = TVec4(0.4f, 0.4f, 0.4f, 1);
  mPalette[8] = TVec4(0, 0, 0, 1);
  mPalette[9] = TVec4(1, 0.5f, 0, 1);
}

void prim_painter::begin() { TRenderer::Instance()->SetOrthoProjection(0.0f, 10.0f); }

// FillRect is bracketed by a save and restore of the three matrices, so the projection from begin
// still holds for the lines drawn next. Coordinates are cut towards zero: 10.9 becomes 10.
void prim_painter::draw_filled_rect(float x1, float y1, float x2, float y2, const TVec4& colour) {
  TRenderer* r = TRenderer::Instance();
  const TMat4 world = r->CopyWorldMatrix(), view = r->CopyViewMatrix(), projection = r->CopyProjectionMatrix();
  r->FillRect(TRect(int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2)), colour);
  r->SetWorldMatrix(world);
  r->SetViewMatrix(view);
  r->SetProjectionMatrix(projection);
}

void prim_painter::draw_line(float x1, float y1, float x2, float y2, const TVec4& colour) {
  TVertex v[2] = {vertex(x1, y1, colour), vertex(x2, y2, colour)};
  draw_untextured(2, v, 2);
}

// Steps back l from the tip along the line and w to either side. From (0, 0) to (10, 0) with l 4
// and w 2, d is 0 and the corners are (6, 2), (10, 0) and (6, -2).
void prim_painter::arrow_head(float x1, float y1, float x2, float y2, float l, float w, TVec2 out[3]) {
  // Screen y grows downward: d is the direction measured counter-clockwise on screen.
  const float d = std::atan2(y1 - y2, x2 - x1);
  const float c = std::cos(d), s = std::sin(d);
  out[0] = TVec2(x2 - l * c + w * s, y2 + l * s + w * c);
  out[1] = TVec2(x2, y2);
  out[2] = TVec2(x2 - l * c - w * s, y2 + l * s - w * c);
}

void prim_painter::draw_arrow(float x1, float y1, float x2, float y2, float l, float w, const TVec4& colour) {
  draw_line(x1, y1, x2, y2, colour);
  TVec2 p[3];
  arrow_head(x1, y1, x2, y2, l, w, p);
  TVertex v[3] = {vertex(p[0].x, p[0].y, colour), vertex(p[1].x, p[1].y, colour), vertex(p[2].x, p[2].y, colour)};
  draw_untextured(4, v, 3);
}

void prim_painter::rect_outline_worker(float x1, float y1, float x2, float y2, float w, const TVec4& colour) {
  draw_filled_rect(x1, y1, x2, y1 + w, colour);
  draw_filled_rect(x1, y2 - w, x2, y2, colour);
  draw_filled_rect(x1, y1, x1 + w, y2, colour);
  draw_filled_rect(x2 - w, y1, x2, y2, colour);
}

// Fewer than two points draw nothing, which also keeps back() and front() off an empty list. Two
// points give the same segment there and back.
void prim_painter::polygon_worker(const std::vector<TVec2>& vs, float ox, float oy, const TVec4& colour) {
  if (vs.size() < 2) return;
  for (size_t i = 0; i + 1 < vs.size(); ++i) draw_line(vs[i].x + ox, vs[i].y + oy, vs[i + 1].x + ox, vs[i + 1].y + oy, colour);
  draw_line(vs.back().x + ox, vs.back().y + oy, vs.front().x + ox, vs.front().y + oy, colour);
}

const TVec4* prim_painter::colour_of(int index) const {
  if (index < 0 || index >= kPaletteSize) return nullptr;
  return &mPalette[index];
}

void prim_painter::fill_rect(float x1, float y1, float x2, float y2, int index) {
  if (const TVec4* c = colour_of(index)) draw_filled_rect(x1, y1, x2, y2, *c);
}

void prim_painter::rect_outline(float x1, float y1, float x2, float y2, float width, int index) {
  if (const TVec4* c = colour_of(index)) rect_outline_worker(x1, y1, x2, y2, width, *c);
}

void prim_painter::line(float x1, float y1, float x2, float y2, int index) {
  if (const TVec4* c = colour_of(index)) draw_line(x1, y1, x2, y2, *c);
}

// The head is 15 pixels long and reaches 4 to either side, so its base is 8 wide.
void prim_painter::arrow(float x1, float y1, float x2, float y2, int index) {
  if (const TVec4* c = colour_of(index)) draw_arrow(x1, y1, x2, y2, 15.0f, 4.0f, *c);
}

void prim_painter::polygon(const std::vector<TVec2>& vertices, float ox, float oy, int index) {
  if (const TVec4* c = colour_of(index)) polygon_worker(vertices, ox, oy, *c);
}

void prim_painter::fill_rect_rgba(float x1, float y1, float x2, float y2, const TVec4& colour) {
  draw_filled_rect(x1, y1, x2, y2, colour);
}
