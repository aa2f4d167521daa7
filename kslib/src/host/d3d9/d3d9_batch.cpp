// Batches of draws, and what a draw covers: the draws gathered into one, the quads trimmed to
// their texture's visible part, and the draws found to fill the target or cover the back
// buffer.
#include "host/d3d9/d3d9_internal.h"

#include <cmath>
#include <cstring>

namespace host {

namespace {

// Whether the fragment's alpha is the texture's alpha (times the vertex colour's when
// *withColor is set) under the stage-0 set-up.
bool AlphaFromTexture(const DWORD* ts, bool* withColor) {
  if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE) return false;
  const DWORD op = ts[D3DTSS_ALPHAOP], a1 = ts[D3DTSS_ALPHAARG1] & 15, a2 = ts[D3DTSS_ALPHAARG2] & 15;
  const auto colour = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
  if ((op == D3DTOP_SELECTARG1 && a1 == D3DTA_TEXTURE) || (op == D3DTOP_SELECTARG2 && a2 == D3DTA_TEXTURE)) {
    *withColor = false;
    return true;
  }
  if (op == D3DTOP_MODULATE && ((a1 == D3DTA_TEXTURE && colour(a2)) || (a2 == D3DTA_TEXTURE && colour(a1)))) {
    *withColor = true;
    return true;
  }
  return false;
}

// A quad of a triangle list: six vertex references r[0..5] drawing either the fan (0, 1, 2),
// (0, 2, 3) of corners 0..3 or the strip (0, 1, 2), (1, 3, 2). Gives the corners in order
// around the quad and the two references that repeat a corner (and which one).
template <typename Same>
bool QuadOf(const UINT (&r)[6], const Same& same, UINT (&corner)[4], UINT (&repeat)[2][2]) {
  if (same(r[3], r[0]) && same(r[4], r[2])) {
    corner[0] = r[0], corner[1] = r[1], corner[2] = r[2], corner[3] = r[5];
    repeat[0][0] = r[3], repeat[0][1] = r[0], repeat[1][0] = r[4], repeat[1][1] = r[2];
    return true;
  }
  if (same(r[3], r[1]) && same(r[5], r[2])) {
    corner[0] = r[0], corner[1] = r[1], corner[2] = r[4], corner[3] = r[2];
    repeat[0][0] = r[3], repeat[0][1] = r[1], repeat[1][0] = r[5], repeat[1][1] = r[2];
    return true;
  }
  return false;
}

// Moves the quad's corners onto the texel box [bu0, bu1] x [bv0, bv1] (texture coordinates)
// where the quad maps its texture coordinates affinely onto its positions (a parallelogram of
// one colour, whose corners sit on an axis-aligned box of texture coordinates within 0..1).
// posFloats: 3 (x, y, z) or 4 (x, y, z, rhw, which must be the same at every corner).
bool TrimQuad(uint8_t* const (&c)[4], int posFloats, size_t colorAt, size_t uvAt, float bu0, float bv0, float bu1,
              float bv1) {
  float p[4][4], uv[4][2];
  for (int i = 0; i < 4; ++i) {
    std::memcpy(p[i], c[i], sizeof(float) * size_t(posFloats));
    std::memcpy(uv[i], c[i] + uvAt, sizeof uv[i]);
    if (std::memcmp(c[i] + colorAt, c[0] + colorAt, 4) != 0) return false;
  }
  if (posFloats == 4 && (p[1][3] != p[0][3] || p[2][3] != p[0][3] || p[3][3] != p[0][3])) return false;
  const float u0 = std::min(uv[0][0], uv[2][0]), u1 = std::max(uv[0][0], uv[2][0]);
  const float v0 = std::min(uv[0][1], uv[2][1]), v1 = std::max(uv[0][1], uv[2][1]);
  if (!(u0 >= 0.0f && u1 <= 1.0f && v0 >= 0.0f && v1 <= 1.0f && u0 < u1 && v0 < v1)) return false;
  // Corner 1 and corner 3 each differ from corner 0 in one coordinate, corner 2 in both.
  int du = -1, dv = -1;
  for (int i : {1, 3}) {
    const bool sameU = uv[i][0] == uv[0][0], sameV = uv[i][1] == uv[0][1];
    if (sameV && !sameU) du = i;
    if (sameU && !sameV) dv = i;
  }
  if (du < 0 || dv < 0 || du == dv || uv[2][0] != uv[du][0] || uv[2][1] != uv[dv][1]) return false;
  // A parallelogram: corner 2 is corner 1 + corner 3 - corner 0.
  for (int k = 0; k < posFloats; ++k) {
    const float expect = p[1][k] + p[3][k] - p[0][k];
    const float scale = std::max({std::fabs(p[0][k]), std::fabs(p[1][k]), std::fabs(p[2][k]), std::fabs(p[3][k]), 1.0f});
    if (std::fabs(p[2][k] - expect) > scale * 1e-5f) return false;
  }
  const float nu0 = std::max(u0, bu0), nu1 = std::min(u1, bu1), nv0 = std::max(v0, bv0), nv1 = std::min(v1, bv1);
  if (nu0 >= nu1 || nv0 >= nv1) return false;  // nothing visible: left as it is
  if (nu0 == u0 && nu1 == u1 && nv0 == v0 && nv1 == v1) return false;
  double a[4], b[4];  // the position's change per unit of u and of v
  for (int k = 0; k < posFloats; ++k) {
    a[k] = (double(p[du][k]) - p[0][k]) / (double(uv[du][0]) - uv[0][0]);
    b[k] = (double(p[dv][k]) - p[0][k]) / (double(uv[dv][1]) - uv[0][1]);
  }
  for (int i = 0; i < 4; ++i) {
    const float nu = uv[i][0] == u0 ? nu0 : nu1, nv = uv[i][1] == v0 ? nv0 : nv1;
    float q[4];
    for (int k = 0; k < posFloats; ++k)
      q[k] = float(double(p[0][k]) + a[k] * (double(nu) - uv[0][0]) + b[k] * (double(nv) - uv[0][1]));
    if (posFloats == 4) q[3] = p[0][3];
    std::memcpy(c[i], q, sizeof(float) * size_t(posFloats));
    const float nuv[2] = {nu, nv};
    std::memcpy(c[i] + uvAt, nuv, sizeof nuv);
  }
  return true;
}

}  // namespace

namespace d3d9_internal {

bool AlphaTestChangesNothing(const DWORD* rs, bool opaque) {
  const DWORD ref = rs[D3DRS_ALPHAREF] & 0xFF, func = rs[D3DRS_ALPHAFUNC];
  if (opaque)
    return func == D3DCMP_ALWAYS || (func == D3DCMP_GREATEREQUAL) || (func == D3DCMP_GREATER && ref < 255) ||
           (func == D3DCMP_NOTEQUAL && ref != 255) || (func == D3DCMP_LESSEQUAL && ref == 255) || (func == D3DCMP_EQUAL && ref == 255);
  return func == D3DCMP_GREATEREQUAL && ref <= 1 && rs[D3DRS_ALPHABLENDENABLE] && !rs[D3DRS_SEPARATEALPHABLENDENABLE] &&
         rs[D3DRS_SRCBLEND] == D3DBLEND_SRCALPHA &&
         (rs[D3DRS_DESTBLEND] == D3DBLEND_INVSRCALPHA || rs[D3DRS_DESTBLEND] == D3DBLEND_ONE) &&
         !(rs[D3DRS_ZENABLE] && rs[D3DRS_ZWRITEENABLE]);
}

}  // namespace d3d9_internal

bool IDirect3DDevice9::CanGather(D3DPRIMITIVETYPE type, const void* indices) const {
  // Lit draws read the lights, which are kept apart from the states the batch holds.
  return mBatch && !mReplaying && type == D3DPT_TRIANGLELIST && !indices && mTextures[0] && !mTextures[0]->IsRenderTarget() &&
         (mFvf == kFvfScreen || (mFvf == kFvfColored && !mRenderStates[D3DRS_LIGHTING]));
}

HRESULT IDirect3DDevice9::Gather(const void* vertices, UINT numVertices, UINT stride) {
  if (!MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  DrawBatch& b = *mBatch;
  IDirect3DTexture9* t = mTextures[0];
  const auto layerable = [](const IDirect3DTexture9* x) {
    return x->mLevels == 1 && x->mFormat == D3DFMT_A8R8G8B8 && !x->IsRenderTarget() && x->mWidth <= kMaxLayerEdge &&
           x->mHeight <= kMaxLayerEdge && x->mWidth * x->mHeight <= kMaxLayerPixels;
  };
  int slot = -1;
  if (b.pending) {
    for (int i = 0; i < b.textureCount; ++i)
      if (b.textures[i] == t) slot = i;
    const auto* live = reinterpret_cast<const uint8_t*>(static_cast<const DeviceDrawState*>(this));
    const auto* held = reinterpret_cast<const uint8_t*>(&b.state);
    constexpr size_t kStage0End = kTexturesAt + sizeof(IDirect3DTexture9*);
    bool joins = stride == b.stride && b.numVertices + numVertices <= kMaxBatchVertices &&
                 std::memcmp(live, held, kTexturesAt) == 0 &&
                 std::memcmp(live + kStage0End, held + kStage0End, sizeof(DeviceDrawState) - kStage0End) == 0;
    if (joins && slot < 0) {
      const IDirect3DTexture9* first = b.textures[0];
      joins = b.textureCount < kBatchTextures && layerable(t) && layerable(first) && t->mWidth == first->mWidth &&
              t->mHeight == first->mHeight;
    }
    // A gathered texture whose pixels changed since: the draws before see the old pixels.
    if (joins && slot >= 0 && t->mDirty) joins = false;
    if (!joins) {
      FlushBatch();
      slot = -1;
    }
  }
  if (!t->mGlTexture || t->mDirty) {
    glActiveTexture(GL_TEXTURE0);
    UploadTexture(t);
  }
  if (!b.pending) {
    b.pending = true;
    std::memcpy(static_cast<void*>(&b.state), static_cast<const DeviceDrawState*>(this), sizeof(DeviceDrawState));
    b.stride = stride;
    b.numVertices = 0;
    b.textureCount = 0;
    b.vertices.clear();
    b.verticesInRecord = SIZE_MAX;
    b.layers.clear();
    b.opaque = true;
    // Drawn first, before the draws that join it.
    b.covers = BackBufferOpen() && CoversBackBuffer(D3DPT_TRIANGLELIST, vertices, numVertices, stride);
    b.recordAt = mExecAt;
  }
  if (slot < 0) {
    slot = b.textureCount++;
    b.textures[slot] = t;
    t->AddRef();
  }
  const auto* v = static_cast<const uint8_t*>(vertices);
  const size_t bytes = size_t(numVertices) * stride;
  bool withColor = false;
  const bool moves = mSwitches.drawShortcuts && TrimKindFor(t, &withColor) == TrimKind::kQuads;
  // The batch's first draw, read from the frame record, stays there unless trimming would
  // change its vertices: no copy of them is made.
  const uintptr_t record = reinterpret_cast<uintptr_t>(mFrame.data()), from = reinterpret_cast<uintptr_t>(v);
  if (b.numVertices == 0 && !moves && from >= record && from - record <= mFrame.size() &&
      bytes <= mFrame.size() - (from - record)) {
    b.verticesInRecord = size_t(from - record);
    uint8_t* kept = mFrame.data() + b.verticesInRecord;
    b.opaque = mSwitches.drawShortcuts && TrimDraw(kept, numVertices, stride, nullptr, 0, t);
  } else {
    CopyBatchOutOfRecord();
    const size_t at = b.vertices.size();
    b.vertices.insert(b.vertices.end(), v, v + bytes);
    if (mSwitches.drawShortcuts) {
      b.opaque = TrimDraw(b.vertices.data() + at, numVertices, stride, nullptr, 0, t) && b.opaque;
    } else {
      b.opaque = false;
    }
  }
  if (b.textureCount > 1) {
    // Each vertex names its texture's layer once a second texture joins (the vertices before
    // all read the first).
    if (b.layers.size() < b.numVertices) b.layers.resize(b.numVertices, 0);
    b.layers.insert(b.layers.end(), numVertices, uint8_t(slot));
  }
  b.numVertices += numVertices;
  if (mRenderTarget) mRenderTarget->mTexture->mContentSerial = NextContentSerial();
  return D3D_OK;
}

bool IDirect3DDevice9::FillsTarget(D3DPRIMITIVETYPE type, const void* vertices, UINT numVertices, UINT stride,
                                    D3DCOLOR* color) const {
  const DWORD* rs = mRenderStates;
  const DWORD* ts = mStageStates[0];
  const bool screen = mFvf == kFvfScreen;
  if (mTextures[0] || mUseDeclaration || numVertices != 4 || (type != D3DPT_TRIANGLEFAN && type != D3DPT_TRIANGLESTRIP) ||
      !(screen || (mFvf == kFvfColored && !rs[D3DRS_LIGHTING])))
    return false;
  // What reaches the target is the vertex colour as it is: no texture, no factor, no doubling.
  const auto passes = [](DWORD op, DWORD a1, DWORD a2) {
    const auto plain = [](DWORD a) { return (a & 15) == D3DTA_TEXTURE || (a & 15) == D3DTA_DIFFUSE || (a & 15) == D3DTA_CURRENT; };
    switch (op) {
      case D3DTOP_DISABLE: return true;
      case D3DTOP_SELECTARG1: return plain(a1);
      case D3DTOP_SELECTARG2: return plain(a2);
      case D3DTOP_MODULATE:
        return ((a1 & 15) == D3DTA_TEXTURE && plain(a2)) || ((a2 & 15) == D3DTA_TEXTURE && plain(a1));
      default: return false;
    }
  };
  if (!passes(ts[D3DTSS_COLOROP], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2]) ||
      (ts[D3DTSS_COLOROP] != D3DTOP_DISABLE && !passes(ts[D3DTSS_ALPHAOP], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2])))
    return false;
  // The colour replaces what was there, everywhere in the viewport.
  const bool replaces = !rs[D3DRS_ALPHABLENDENABLE] ||
                        (rs[D3DRS_SRCBLEND] == D3DBLEND_ONE && rs[D3DRS_DESTBLEND] == D3DBLEND_ZERO &&
                         (!rs[D3DRS_SEPARATEALPHABLENDENABLE] ||
                          (rs[D3DRS_SRCBLENDALPHA] == D3DBLEND_ONE && rs[D3DRS_DESTBLENDALPHA] == D3DBLEND_ZERO)));
  const long vx = long(mViewport.X), vy = long(mViewport.Y), vw = long(mViewport.Width), vh = long(mViewport.Height);
  const bool scissorWhole = !rs[D3DRS_SCISSORTESTENABLE] || (mScissor.left <= vx && mScissor.top <= vy &&
                                                             mScissor.right >= vx + vw && mScissor.bottom >= vy + vh);
  if (!replaces || rs[D3DRS_ALPHATESTENABLE] || rs[D3DRS_ZENABLE] || rs[D3DRS_FILLMODE] != D3DFILL_SOLID || !scissorWhole ||
      vw <= 0 || vh <= 0)
    return false;
  const auto* v = static_cast<const uint8_t*>(vertices);
  const size_t colorAt = screen ? 16 : 12;
  const uint8_t* corners[4];
  for (UINT i = 0; i < 4; ++i) {
    corners[i] = v + size_t(i) * stride;
    if (std::memcmp(corners[i] + colorAt, v + colorAt, 4) != 0) return false;
  }
  if (!RectangleCovers(type == D3DPT_TRIANGLEFAN, corners)) return false;
  std::memcpy(color, v + colorAt, 4);
  return true;
}

bool IDirect3DDevice9::RectangleCovers(bool fan, const uint8_t* const (&corners)[4]) const {
  const DWORD* rs = mRenderStates;
  const bool screen = mFvf == kFvfScreen;
  const long vx = long(mViewport.X), vy = long(mViewport.Y), vw = long(mViewport.Width), vh = long(mViewport.Height);
  if (vw <= 0 || vh <= 0) return false;
  // The corners in target pixels (pixel centres at whole numbers).
  double x[4], y[4];
  D3DMATRIX wvp;
  if (!screen) {
    Multiply(wvp, mWorld, mView);
    Multiply(wvp, wvp, mProjection);
  }
  for (UINT i = 0; i < 4; ++i) {
    float p[3];
    std::memcpy(p, corners[i], sizeof p);
    if (screen) {
      if (!(p[2] >= 0.0f && p[2] <= 1.0f)) return false;
      x[i] = p[0];
      y[i] = p[1];
      continue;
    }
    double c[4];
    for (int k = 0; k < 4; ++k)
      c[k] = double(p[0]) * wvp.m[0][k] + double(p[1]) * wvp.m[1][k] + double(p[2]) * wvp.m[2][k] + wvp.m[3][k];
    if (!(c[3] > 0.0 && c[2] >= 0.0 && c[2] <= c[3])) return false;
    x[i] = double(vx) + (c[0] / c[3] + 1.0) * 0.5 * double(vw);
    y[i] = double(vy) + (1.0 - c[1] / c[3]) * 0.5 * double(vh);
  }
  // An axis-aligned rectangle, its corners in order around it (fan) or zigzag (strip).
  const auto side = [&](UINT a, UINT b) { return (x[a] == x[b]) != (y[a] == y[b]); };
  const auto across = [&](UINT a, UINT b) { return x[a] != x[b] && y[a] != y[b]; };
  const bool rectangle = fan ? side(0, 1) && side(1, 2) && side(2, 3) && side(3, 0) && across(0, 2)
                             : side(0, 1) && side(0, 2) && across(0, 3) && across(1, 2) && side(3, 1);
  if (!rectangle) return false;
  // Culling: clockwise on the target (y down) is a positive area; a strip's second triangle
  // is taken turned, so the first one's winding is the draw's.
  const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  const DWORD cull = rs[D3DRS_CULLMODE];
  if ((cull == D3DCULL_CCW && !(area > 0.0)) || (cull == D3DCULL_CW && !(area < 0.0))) return false;
  const double x0 = std::min({x[0], x[1], x[2], x[3]}), x1 = std::max({x[0], x[1], x[2], x[3]});
  const double y0 = std::min({y[0], y[1], y[2], y[3]}), y1 = std::max({y[0], y[1], y[2], y[3]});
  // Every pixel centre inside: one on the left or top edge is drawn, one on the right or
  // bottom edge is not.
  return x0 <= double(vx) && x1 > double(vx + vw - 1) && y0 <= double(vy) && y1 > double(vy + vh - 1);
}

bool IDirect3DDevice9::CoversBackBuffer(D3DPRIMITIVETYPE type, const void* vertices, UINT numVertices, UINT stride) const {
  const DWORD* rs = mRenderStates;
  const IDirect3DTexture9* t = mTextures[0];
  const bool screen = mFvf == kFvfScreen;
  if (mRenderTarget || mUseDeclaration || !vertices || !(screen || (mFvf == kFvfColored && !rs[D3DRS_LIGHTING])))
    return false;
  // The viewport and the scissor are the whole back buffer; no depth test.
  UINT tw = 0, th = 0;
  TargetSize(&tw, &th);
  if (mViewport.X != 0 || mViewport.Y != 0 || mViewport.Width != tw || mViewport.Height != th || rs[D3DRS_ZENABLE] ||
      rs[D3DRS_FILLMODE] != D3DFILL_SOLID ||
      (rs[D3DRS_SCISSORTESTENABLE] && (mScissor.left > 0 || mScissor.top > 0 || mScissor.right < long(tw) ||
                                       mScissor.bottom < long(th))))
    return false;
  // An opaque texture, read whole: every texel it can sample is opaque. A render target reads
  // opaque as a copy of the back buffer (its alpha read as one) or when it keeps no alpha.
  const bool opaque = t && (t->IsRenderTarget() ? t->mReadsOpaque || t->mFormat == D3DFMT_X8R8G8B8
                                                : t->mCoverageKnown && t->mOpaque);
  if (!opaque || t->mDirty || !t->mGlTexture || (t->mLevels > 1 && mSamplerStates[0][D3DSAMP_MIPFILTER] != D3DTEXF_NONE))
    return false;
  // The first quad.
  const auto* v = static_cast<const uint8_t*>(vertices);
  const auto vertex = [&](UINT i) { return v + size_t(i) * stride; };
  const uint8_t* corners[4];
  bool fan = true;
  UINT count = 4;
  if ((type == D3DPT_TRIANGLEFAN || type == D3DPT_TRIANGLESTRIP) && numVertices == 4) {
    for (UINT i = 0; i < 4; ++i) corners[i] = vertex(i);
    fan = type == D3DPT_TRIANGLEFAN;
  } else if (type == D3DPT_TRIANGLELIST && numVertices >= 6) {
    const UINT r[6] = {0, 1, 2, 3, 4, 5};
    UINT corner[4], repeat[2][2];
    if (!QuadOf(r, [&](UINT a, UINT b) { return std::memcmp(vertex(a), vertex(b), stride) == 0; }, corner, repeat))
      return false;
    for (UINT i = 0; i < 4; ++i) corners[i] = vertex(corner[i]);
    count = 6;
  } else {
    return false;
  }
  // Source alpha 1 throughout: the texture's, times the vertices' where they count.
  const size_t colorAt = screen ? 16 : 12;
  bool withColor = false;
  bool alphaOne = AlphaFromTexture(mStageStates[0], &withColor);
  for (UINT i = 0; i < count && alphaOne && withColor; ++i) alphaOne = vertex(i)[colorAt + 3] == 0xFF;
  // Blending that leaves nothing of the target: the target's factor zero, or one minus a source
  // alpha of 1; the source's factor reads nothing of the target.
  const auto keepsNothing = [alphaOne](DWORD src, DWORD dst) {
    const bool srcPlain = src == D3DBLEND_ZERO || src == D3DBLEND_ONE || src == D3DBLEND_SRCCOLOR ||
                          src == D3DBLEND_INVSRCCOLOR || src == D3DBLEND_SRCALPHA || src == D3DBLEND_INVSRCALPHA;
    return srcPlain && (dst == D3DBLEND_ZERO || (dst == D3DBLEND_INVSRCALPHA && alphaOne));
  };
  if (rs[D3DRS_ALPHABLENDENABLE] &&
      (!keepsNothing(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND]) ||
       (rs[D3DRS_SEPARATEALPHABLENDENABLE] && !keepsNothing(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA]))))
    return false;
  if (rs[D3DRS_ALPHATESTENABLE] && !(alphaOne && AlphaTestChangesNothing(rs, true))) return false;
  return RectangleCovers(fan, corners);
}

IDirect3DDevice9::TrimKind IDirect3DDevice9::TrimKindFor(const IDirect3DTexture9* t, bool* withColor) const {
  const DWORD* rs = mRenderStates;
  // Only "source alpha" blending (over or added) leaves a target pixel as it was under a
  // fragment of alpha 0, and only a fragment of alpha 1 replaces it under "over".
  const bool srcAlpha = rs[D3DRS_ALPHABLENDENABLE] && !rs[D3DRS_SEPARATEALPHABLENDENABLE] &&
                        rs[D3DRS_SRCBLEND] == D3DBLEND_SRCALPHA;
  // Lit vertices take their colour from the lights, not from the vertex.
  if (!srcAlpha || !t->mCoverageKnown || !AlphaFromTexture(mStageStates[0], withColor) ||
      rs[D3DRS_FILLMODE] != D3DFILL_SOLID || (rs[D3DRS_ZENABLE] && rs[D3DRS_ZWRITEENABLE]) ||
      (mFvf == kFvfColored && rs[D3DRS_LIGHTING]))
    return TrimKind::kLeave;
  if (t->mOpaque && rs[D3DRS_DESTBLEND] == D3DBLEND_INVSRCALPHA) return TrimKind::kOpaque;
  // Point sampling is left alone: a sample point on a texel's edge may fall to either side
  // when the corners move, and the two texels can differ widely.
  const DWORD* ss = mSamplerStates[0];
  if (t->mOpaque || (t->mLevels > 1 && ss[D3DSAMP_MIPFILTER] != D3DTEXF_NONE) || ss[D3DSAMP_MAGFILTER] != D3DTEXF_LINEAR ||
      ss[D3DSAMP_MINFILTER] != D3DTEXF_LINEAR ||
      (rs[D3DRS_DESTBLEND] != D3DBLEND_INVSRCALPHA && rs[D3DRS_DESTBLEND] != D3DBLEND_ONE))
    return TrimKind::kLeave;
  return TrimKind::kQuads;
}

bool IDirect3DDevice9::TrimDraw(uint8_t* vertices, UINT numVertices, UINT stride, const uint16_t* indices, UINT indexCount,
                                 const IDirect3DTexture9* t) {
  bool withColor = false;
  const TrimKind kind = TrimKindFor(t, &withColor);
  if (kind == TrimKind::kLeave) return false;
  const bool screen = mFvf == kFvfScreen;
  const size_t colorAt = screen ? 16 : 12, uvAt = colorAt + 4;
  if (kind == TrimKind::kOpaque) {
    if (!withColor) return true;
    // Every vertex of alpha 255: the alphas ANDed together, without a branch a vertex.
    uint8_t alpha = 0xFF;
    for (UINT i = 0; i < numVertices; ++i) alpha &= vertices[size_t(i) * stride + colorAt + 3];
    return alpha == 0xFF;
  }
  const DWORD* ss = mSamplerStates[0];
  // Filtering reads the texels within one of a sample point: a sample more than a texel away
  // from the box reads only texels of alpha 0. A wrapping texture reads the far edge near an
  // edge: an axis whose box reaches an edge is kept whole.
  const float w = float(t->mWidth), h = float(t->mHeight);
  float bu0 = (float(t->mCover[0]) - 1.0f) / w, bu1 = (float(t->mCover[2]) + 1.0f) / w;
  float bv0 = (float(t->mCover[1]) - 1.0f) / h, bv1 = (float(t->mCover[3]) + 1.0f) / h;
  if (ss[D3DSAMP_ADDRESSU] == D3DTADDRESS_WRAP && (t->mCover[0] == 0 || t->mCover[2] == t->mWidth)) {
    bu0 = 0.0f;
    bu1 = 1.0f;
  }
  if (ss[D3DSAMP_ADDRESSV] == D3DTADDRESS_WRAP && (t->mCover[1] == 0 || t->mCover[3] == t->mHeight)) {
    bv0 = 0.0f;
    bv1 = 1.0f;
  }
  const auto vertex = [&](UINT i) { return vertices + size_t(i) * stride; };
  // Indexed: how many indices name each vertex (a vertex named outside its quad stays put).
  std::vector<uint32_t>& named = mGl->trimNamed;
  if (indices) {
    named.assign(numVertices, 0);
    for (UINT i = 0; i < indexCount; ++i) ++named[indices[i]];
  }
  const UINT refs = indices ? indexCount : numVertices;
  for (UINT q = 0; q + 6 <= refs; q += 6) {
    UINT r[6], corner[4], repeat[2][2];
    for (UINT k = 0; k < 6; ++k) r[k] = indices ? indices[q + k] : q + k;
    const bool found =
        indices ? QuadOf(r, [](UINT x, UINT y) { return x == y; }, corner, repeat)
                : QuadOf(r, [&](UINT x, UINT y) { return std::memcmp(vertex(x), vertex(y), stride) == 0; }, corner, repeat);
    if (!found) continue;
    if (indices) {
      bool shared = false;
      for (UINT c : corner) shared = shared || named[c] != UINT(std::count(std::begin(r), std::end(r), c));
      if (shared) continue;
    }
    uint8_t* const c[4] = {vertex(corner[0]), vertex(corner[1]), vertex(corner[2]), vertex(corner[3])};
    if (!TrimQuad(c, screen ? 4 : 3, colorAt, uvAt, bu0, bv0, bu1, bv1)) continue;
    if (!indices)
      for (const auto& rep : repeat) std::memcpy(vertex(rep[0]), vertex(rep[1]), stride);
    ++mCounters.trimmedQuads;
  }
  return false;
}

void IDirect3DDevice9::DropBatch() {
  if (!mBatch) return;
  DrawBatch& b = *mBatch;
  for (int i = 0; i < b.textureCount; ++i) b.textures[i]->Release();
  b.textureCount = 0;
  b.numVertices = 0;
  b.verticesInRecord = SIZE_MAX;
  b.pending = false;
}

void IDirect3DDevice9::CopyBatchOutOfRecord() {
  if (!mBatch || mBatch->verticesInRecord == SIZE_MAX) return;
  DrawBatch& b = *mBatch;
  const uint8_t* kept = mFrame.data() + b.verticesInRecord;
  b.vertices.assign(kept, kept + size_t(b.numVertices) * b.stride);
  b.verticesInRecord = SIZE_MAX;
}

void IDirect3DDevice9::FlushBatch() {
  if (!mBatch || !mBatch->pending) return;
  DrawBatch& b = *mBatch;
  if (!OnRenderThread() || !MakeCurrent()) return DropBatch();
  b.pending = false;
  auto* live = static_cast<DeviceDrawState*>(this);
  const bool swap = std::memcmp(static_cast<const void*>(live), &b.state, sizeof(DeviceDrawState)) != 0;
  DeviceDrawState saved;
  if (swap) {
    std::memcpy(static_cast<void*>(&saved), live, sizeof saved);
    std::memcpy(static_cast<void*>(live), &b.state, sizeof saved);
    mStateDirty = mTargetDirty = true;
    ++mSerial;
  }
  const GLuint array = b.textureCount > 1 ? PrepareLayers(b) : 0;
  if (b.textureCount == 1 || array) {
    mUnblended = b.opaque;
    mNextCovers = b.covers;
    const size_t execAt = mExecAt;
    mExecAt = b.recordAt;
    const uint8_t* vertices = b.verticesInRecord != SIZE_MAX ? mFrame.data() + b.verticesInRecord : b.vertices.data();
    DrawGl(D3DPT_TRIANGLELIST, nullptr, 0, vertices, b.numVertices, b.stride, array, array ? b.layers.data() : nullptr);
    mExecAt = execAt;
    mUnblended = mNextCovers = false;
  }
  if (swap) {
    std::memcpy(static_cast<void*>(live), &saved, sizeof saved);
    mStateDirty = mTargetDirty = true;
    ++mSerial;
  }
  DropBatch();
}

GLuint IDirect3DDevice9::PrepareLayers(DrawBatch& b) {
  const UINT w = b.textures[0]->mWidth, h = b.textures[0]->mHeight;
  auto& arrays = mGl->layerArrays;
  // The array of this size that already holds the most of the batch's textures.
  const auto holds = [&](const LayerArray& a, const IDirect3DTexture9* t) {
    for (int l = 0; l < kBatchTextures; ++l)
      if (a.names[l] == t->mGlTexture && a.serials[l] == t->mGlSerial) return l;
    return -1;
  };
  LayerArray* best = nullptr;
  int bestHits = -1;
  size_t ofSize = 0;
  for (LayerArray& a : arrays) {
    if (a.width != w || a.height != h) continue;
    ++ofSize;
    int hits = 0;
    for (int i = 0; i < b.textureCount; ++i) hits += holds(a, b.textures[i]) >= 0;
    if (hits > bestHits || (hits == bestHits && a.lastUse < best->lastUse)) {
      best = &a;
      bestHits = hits;
    }
  }
  if (!best || (bestHits < b.textureCount && ofSize < kMaxLayerArraysOfASize)) {
    // A new array; past the limit the least recently used one of any size is made anew.
    LayerArray* a = nullptr;
    if (arrays.size() < kMaxLayerArrays) {
      arrays.emplace_back();
      a = &arrays.back();
      glGenTextures(1, &a->texture);
    } else {
      a = &*std::min_element(arrays.begin(), arrays.end(), [](const LayerArray& x, const LayerArray& y) { return x.lastUse < y.lastUse; });
      const GLuint name = a->texture;
      *a = LayerArray();
      a->texture = name;
    }
    a->width = w;
    a->height = h;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, a->texture);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, GLsizei(w), GLsizei(h), kBatchTextures, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
    best = a;
  }
  LayerArray& a = *best;
  a.lastUse = ++mGl->layerClock;
  // Each texture's layer: the one holding it, else one no texture of the batch holds.
  int layerOf[kBatchTextures];
  bool taken[kBatchTextures] = {};
  for (int i = 0; i < b.textureCount; ++i) {
    layerOf[i] = holds(a, b.textures[i]);
    if (layerOf[i] >= 0) taken[layerOf[i]] = true;
  }
  for (int i = 0; i < b.textureCount; ++i) {
    if (layerOf[i] >= 0) continue;
    int l = 0;
    while (taken[l]) ++l;
    taken[l] = true;
    layerOf[i] = l;
    const IDirect3DTexture9* t = b.textures[i];
    glCopyImageSubData(t->mGlTexture, GL_TEXTURE_2D, 0, 0, 0, 0, a.texture, GL_TEXTURE_2D_ARRAY, 0, 0, 0, l, GLsizei(w),
                       GLsizei(h), 1);
    a.names[l] = t->mGlTexture;
    a.serials[l] = t->mGlSerial;
  }
  bool same = true;
  for (int i = 0; i < b.textureCount; ++i) same = same && layerOf[i] == i;
  if (!same)
    for (uint8_t& l : b.layers) l = uint8_t(layerOf[l]);
  return a.texture;
}

}  // namespace host
