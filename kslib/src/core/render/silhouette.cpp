/*
 * Builds the outline of a mesh as screen-space quads along the line where its vertex normals turn
 * from the eye. A constructor fixes the transforms and the viewport size. Extract then writes one
 * facing value per vertex into gFacing and walks the primitives. Each triangle goes to Triangle,
 * which collects crossing points from FindEdge and passes a pair of them to AddQuad, which appends
 * six vertices to gOutline. Both buffers belong to the whole file, not to one silhouette.
 */
#include "core/render/silhouette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/render/renderer.h"
#include "core/render/vertexarray.h"

namespace QM50 {

namespace {

// The shared buffers; they are never shrunk, so a steady outline pass allocates nothing. The
// platform frees them at shutdown.
std::unique_ptr<float[]> gFacing;
int32_t gFacingCapacity = 0;
std::unique_ptr<TVertex[]> gOutline;
int32_t gOutlineCapacity = 0;

constexpr int32_t kFirstOutlineCapacity = 50;

// Vectors multiply from the left here (see AddQuad), so the first factor is applied first: world,
// then view, then projection.
TMat4 Product(const TMat4& a, const TMat4& b) {
  TMat4 out;
  TMat4::Multiply(out, a, b);
  return out;
}

// The position sits at the start of each vertex and the stride is in bytes. Both factors are
// widened first so that a large batch cannot overflow 32 bits.
const TVec3& PositionOf(const uint8_t* data, int32_t stride, uint32_t i) {
  return *reinterpret_cast<const TVec3*>(data + size_t(i) * size_t(stride));
}

}  // namespace

// Takes a snapshot: matrices or a viewport set on the renderer afterwards do not reach this
// object.
TSilhouette::TSilhouette(float width, const TVec4& color) : mWidth(width), mColor(color) {
  const TRenderer* renderer = TRenderer::Instance();
  const TMat4 world = renderer->CopyWorldMatrix(), view = renderer->CopyViewMatrix();
  mWorldView = Product(world, view);
  mTransform = Product(mWorldView, renderer->CopyProjectionMatrix());
  const TRect vp = renderer->GetViewport();
  mViewportWidth = float(vp.right - vp.left);
  mViewportHeight = float(vp.bottom - vp.top);
}

TSilhouette::TSilhouette(float width, const TVec4& color, const TMat4& world, const TMat4& view, const TMat4& projection,
                         float viewportWidth, float viewportHeight)
    : mWidth(width),
      mWorldView(Product(world, view)),
      mViewportWidth(viewportWidth),
      mViewportHeight(viewportHeight),
      mColor(color) {
  // Computed in the body because mTransform is declared before mWorldView: in the initialiser list
  // it would read mWorldView before that is set.
  mTransform = Product(mWorldView, projection);
}

TSilhouette::~TSilhouette() = default;

int32_t TSilhouette::GetFacingCapacity() { return gFacingCapacity; }
int32_t TSilhouette::GetOutlineCapacity() { return gOutlineCapacity; }

// The sizes must go to 0 together with the buffers, since Extract and AddQuad decide by size alone
// whether to allocate.
void TSilhouette::FreeSharedBuffers() {
  gFacing.reset();
  gFacingCapacity = 0;
  gOutline.reset();
  gOutlineCapacity = 0;
}

// Callers must go by *count, not by the pointer: with a count of 0 it may be null or still point
// at an earlier outline.
const TVertex* TSilhouette::Extract(const TVertexArray& vertices, int32_t type, const uint16_t* indices,
                                    uint32_t indexCount, int32_t* count) {
  *count = 0;
  // Only the lit format carries normals.
  if (vertices.GetFormat() != 0 || !vertices.GetData()) return gOutline.get();
  const int32_t vertexCount = vertices.GetCount();
  if (gFacingCapacity < vertexCount) {
    // Half as much again, so 100 vertices reserve 150 floats. The old values are not copied
    // because the loop below rewrites one for every vertex.
    gFacingCapacity = int32_t(int64_t(vertexCount) * 3 / 2);
    gFacing.reset(new float[size_t(gFacingCapacity)]);
  }
  if (vertexCount == 0) return gOutline.get();
  mVertexCount = uint32_t(vertexCount);

  // The eye in model space; the facing value is the cosine between the view ray and the normal.
  TMat4 inverse;
  mWorldView.Inverse(inverse);
  // Taking the eye into model space once spares transforming every position and normal.
  const TVec3 eye = TransformPoint(TVec3(0, 0, 0), inverse);
  const auto* data = static_cast<const uint8_t*>(vertices.GetData());
  const int32_t stride = vertices.GetStride();
  for (int32_t i = 0; i < vertexCount; ++i) {
    const uint8_t* v = data + size_t(i) * size_t(stride);
    const TVec3& position = *reinterpret_cast<const TVec3*>(v);
    // The normal follows the three floats of the position, 12 bytes in.
    const TVec3& normal = *reinterpret_cast<const TVec3*>(v + 12);
    const TVec3 d = position - eye;
    const float length = d.Length();
    // A vertex at the eye has no facing value: no edge touching it crosses.
    gFacing[size_t(i)] = length > 0.0f ? Dot(d, normal) / length : std::numeric_limits<float>::quiet_NaN();
  }

  const uint32_t n = indices ? indexCount : uint32_t(vertexCount);
  auto corner = [&](uint32_t k) { return indices ? uint32_t(indices[k]) : k; };
  int32_t written = 0;
  switch (type) {
    case 4:  // triangle list: whole triangles only
      // The test adds to k because n is unsigned and n - 3 would wrap for short input. Seven
      // corners give triangles at 0 and 3.
      for (uint32_t k = 0; k + 3 <= n; k += 3) Triangle(data, stride, corner(k), corner(k + 1), corner(k + 2), &written);
      break;
    case 5:  // triangle strip
      // Winding alternates along a strip, which does not matter here: facing comes from the
      // normals, not from the corner order.
      for (uint32_t k = 0; k + 3 <= n; ++k) Triangle(data, stride, corner(k), corner(k + 1), corner(k + 2), &written);
      break;
    case 6:  // triangle fan
      for (uint32_t k = 1; k + 2 <= n; ++k) Triangle(data, stride, corner(0), corner(k), corner(k + 1), &written);
      break;
    default:  // points and lines have no surface
      break;
  }
  *count = written;
  // Read only now, because AddQuad may have replaced the buffer while growing it.
  return gOutline.get();
}

void TSilhouette::Triangle(const uint8_t* data, int32_t stride, uint32_t a, uint32_t b, uint32_t c, int32_t* written) {
  // An index naming no vertex of the batch would read outside it.
  if (a >= mVertexCount || b >= mVertexCount || c >= mVertexCount) return;
  TVec3 points[3];
  int32_t found = 0;
  FindEdge(data, stride, a, b, points, &found);
  FindEdge(data, stride, b, c, points, &found);
  FindEdge(data, stride, c, a, points, &found);
  // Signs around a closed loop change twice or not at all: with +, +, - the edges b-c and c-a
  // cross. One crossing can arise only when a corner has no facing value, and such a triangle is
  // dropped.
  if (found != 2) return;
  AddQuad(points[0], points[1], *written);
  *written += 6;
}

void TSilhouette::FindEdge(const uint8_t* data, int32_t stride, uint32_t a, uint32_t b, TVec3* points,
                           int32_t* found) const {
  const float fa = gFacing[a], fb = gFacing[b];
  // Zero counts with the positive side, so a vertex exactly on the turn is not missed or counted
  // twice. Comparisons with NaN are false. One value is strictly negative here, which keeps sum
  // above zero.
  const bool crosses = (fa >= 0.0f && fb < 0.0f) || (fa < 0.0f && fb >= 0.0f);
  if (!crosses) return;
  const float wa = std::fabs(fa), wb = std::fabs(fb), sum = wa + wb;
  // Each end is weighted by the other end's distance from zero: for fa = 0.25 and fb = -0.75 the
  // point is three quarters a and one quarter b, where the interpolated value is 0.
  points[*found] = PositionOf(data, stride, a) * (wb / sum) + PositionOf(data, stride, b) * (wa / sum);
  ++*found;
}

void TSilhouette::AddQuad(const TVec3& p1, const TVec3& p2, int32_t at) {
  if (gOutlineCapacity == 0) {
    gOutline.reset(new TVertex[kFirstOutlineCapacity]);
    gOutlineCapacity = kFirstOutlineCapacity;
  }
  // With the first 50 vertices, the quad at 42 still fits; the one at 48 needs 54, so the buffer
  // grows to 81 and the 48 vertices already written are copied.
  if (at + 6 >= gOutlineCapacity) {
    const int32_t capacity = (at + 6) * 3 / 2;
    std::unique_ptr<TVertex[]> grown(new TVertex[size_t(capacity)]);
    std::copy(gOutline.get(), gOutline.get() + at, grown.get());
    gOutline = std::move(grown);
    gOutlineCapacity = capacity;
  }
  auto project = [&](const TVec3& p) {
    TVec4 h = TVec4(p.x, p.y, p.z, 1.0f) * mTransform;
    h = h / h.w;
    // Maps -1..1 to pixels with y turned downwards: in an 800 x 600 viewport, (0, 1) becomes (400,
    // 0).
    return TVec3((h.x + 1.0f) * 0.5f * mViewportWidth, (1.0f - h.y) * 0.5f * mViewportHeight, h.z);
  };
  const TVec3 s1 = project(p1), s2 = project(p2);
  TVec3 d = s2 - s1;
  // Depth is left out so that the band's width is measured in pixels only. Two ends on the same
  // pixel position leave d zero, and the quad then has no area.
  d.z = 0.0f;
  if (d.LengthSquared() > 0.0f) d.Normalize();
  // Half the width to each side: for a width of 4 and a horizontal edge, side is (0, 2).
  const TVec3 side = TVec3(-d.y, d.x, 0.0f) * (mWidth * 0.5f);
  const TVec3 corners[6] = {s1 - side, s1 + side, s2 + side, s2 + side, s2 - side, s1 - side};
  TVertex* out = gOutline.get() + at;
  for (int32_t i = 0; i < 6; ++i) {
    out[i].position = corners[i];
    out[i].color = mColor;
    out[i].uv = TVec2(0.0f, 0.0f);
  }
}

}  // namespace QM50
