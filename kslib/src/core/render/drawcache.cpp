/*
 * Collects small triangle draws in one vertex buffer and sends them to the device as one batch.
 * AddVertices and AddIndexedVertices set the format first, then append to the batch, draw directly
 * from the start of the emptied buffer, or use DrawPastCache when the vertices do not fit. A batch
 * has one vertex format and is either indexed or not; a draw that breaks this flushes first, which
 * also keeps the draws in order. Init must run before anything can be batched, and the caller must
 * flush before binding another texture.
 */
#include "core/render/drawcache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/base/debuglog.h"
#include "core/base/str.h"

#include "core/render/texture.h"
#include "core/render/texturetracker.h"
#include "core/render/vertexarray.h"
#include "core/render/renderdevice.h"

namespace QM50 {

namespace {
constexpr int32_t kMaxBytes = 0x200000;
// Keeps the vertex numbers of a batch within 16-bit indices: the highest is 65534.
constexpr int32_t kMaxBatchVertices = 65535;
constexpr int32_t kTriangleList = 4;
constexpr int32_t kTriangleFan = 6;

// Byte offset of the texture coordinates inside one vertex of the given format.
int32_t UvOffset(int32_t format) { return format == 0 ? 24 : (format == 3 ? 20 : 16); }
}  // namespace

TDrawCache::TDrawCache(TRendererState* state, TRenderDevice* impl)
    : mState(state), mImpl(impl), mBatch(TVertexArray::CreateFormat0(nullptr, 0)) {
  mBatch->SetFormat(4);  // no draw uses it, so the first draw of any format sets the format
}

TDrawCache::~TDrawCache() { mBatch->Release(); }

void TDrawCache::Init() {
  // A device maximum of 50,000 gives 1,400,000 bytes; 100,000 would give 2,800,000 and is cut to
  // 2,097,152. The buffer only grows: a size already covered returns below.
  const int64_t bytes = std::min<int64_t>(int64_t(mImpl->GetMaxPrimitiveCount()) * 28, kMaxBytes);
  if (mCapacity >= bytes) return;
  // The pending vertices lie in the buffer that the next line frees.
  Flush();
  mVertexBuffer.reset(new uint8_t[size_t(bytes)]);
  mCapacity = int32_t(bytes);
  mBatch->SetData(mVertexBuffer.get());
  if (mIndexBuffer.empty()) {
    mIndexBuffer.assign(kMaxBatchVertices, 0);
    mIndexCapacity = kMaxBatchVertices;
    mIndexCount = 0;
  }
  if (mVertexSize > 0) mMaxVertices = std::min(mCapacity / mVertexSize, kMaxBatchVertices);
}

void TDrawCache::SetFormat(int32_t format) {
  if (format == mBatch->GetFormat()) return;
  // Must precede the changes: the pending vertices still have the old format's layout.
  Flush();
  mBatch->SetFormat(format);
  mVertexSize = TVertexArray::GetVertexSize(format);
  mMaxVertices = mVertexSize > 0 ? std::min(mCapacity / mVertexSize, kMaxBatchVertices) : 0;
}

// Maps texture coordinates into the region GetUVRegion reports for the bound texture, which must
// already be the one these vertices use. With an offset of 0.5 and a scale of 0.25, u = 1 becomes
// 0.75. It works on the copied vertices, so the caller's data stays as it was.
void TDrawCache::RemapSourceRect(uint8_t* first, int32_t count) {
  const std::shared_ptr<TTexture>& texture = mImpl->GetBoundTexture();
  float ou = 0, ov = 0, su = 1, sv = 1;
  bool rotated = false;
  if (!texture || !texture->GetUVRegion(&ou, &ov, &su, &sv, &rotated)) return;
  const int32_t at = UvOffset(mBatch->GetFormat());
  for (int32_t i = 0; i < count; ++i) {
    float uv[2];
    uint8_t* p = first + size_t(i) * size_t(mVertexSize) + size_t(at);
    std::memcpy(uv, p, sizeof(uv));
    uv[0] = ou + uv[0] * su;
    uv[1] = ov + uv[1] * sv;
    std::memcpy(p, uv, sizeof(uv));
  }
}

void TDrawCache::Append(const TVertexArray& vertices) {
  const int32_t n = vertices.GetCount();
  uint8_t* at = mVertexBuffer.get() + mBytesUsed;
  std::memcpy(at, vertices.GetData(), size_t(n) * size_t(mVertexSize));
  RemapSourceRect(at, n);
  mBytesUsed += n * mVertexSize;
  mPendingVertices += n;
  mPending = true;
}

// A sprite's fan of four vertices, written into the batch as the triangles (0, 1, 2) and
// (0, 2, 3).
void TDrawCache::AppendSprite(const void* fan) {
  constexpr size_t kSize = sizeof(TVertex);
  const auto* q = static_cast<const uint8_t*>(fan);
  uint8_t* at = mVertexBuffer.get() + mBytesUsed;
  std::memcpy(at, q, 3 * kSize);
  // The last three slots get 0, then 2 and 3, which are adjacent in the fan and copy together.
  std::memcpy(at + 3 * kSize, q, kSize);
  std::memcpy(at + 4 * kSize, q + 2 * kSize, 2 * kSize);
  RemapSourceRect(at, 6);
  mBytesUsed += 6 * int32_t(kSize);
  mPendingVertices += 6;
  mPending = true;
}

// A draw larger than the batch buffer (a mesh of 65,536 vertices, a long ink outline) goes to
// the device past the cache, from a copy of its own, whole.
void TDrawCache::DrawPastCache(int32_t type, const TVertexArray& vertices, const uint16_t* indices, int32_t indexCount) {
  Flush();
  const int32_t n = vertices.GetCount();
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size_t(n) * size_t(mVertexSize)]);
  if (!copy) {
    DebugLog(str::Format("TDrawCache: a draw of %d vertices found no memory for its copy; not drawn", n));
    return;
  }
  std::memcpy(copy.get(), vertices.GetData(), size_t(n) * size_t(mVertexSize));
  RemapSourceRect(copy.get(), n);
  TTextureTracker::Instance()->Touch(mImpl->GetBoundTexture());
  TVertexArray* va = TVertexArray::CreateFormat0(copy.get(), n);
  va->SetFormat(vertices.GetFormat());
  if (indices)
    mImpl->DrawIndexedVertices(type, *va, indices, indexCount);
  else
    mImpl->DrawVertices(type, *va);
  va->Release();
}

void TDrawCache::AddVertices(int32_t type, const TVertexArray& vertices) {
  // Sets mVertexSize and mMaxVertices, which the checks below use; even an empty draw of another
  // format therefore flushes the batch.
  SetFormat(vertices.GetFormat());
  const int32_t n = vertices.GetCount();
  if (n <= 0 || !vertices.GetData() || mVertexSize <= 0) return;
  // Before Init mMaxVertices is 0, so a draw with any vertices goes this way.
  if (n > mMaxVertices) {
    DrawPastCache(type, vertices, nullptr, 0);
    return;
  }
  if (type == kTriangleFan && n == 4 && vertices.GetFormat() == 2) {
    // The fan's four vertices grow to six, so the check of n above is not enough.
    if (mMaxVertices >= 6) {
      if (mIndexed) {
        Flush();
        mIndexed = false;
      }
      if (mPendingVertices + 6 > mMaxVertices) Flush();
      AppendSprite(vertices.GetData());
      return;
    }
    // A sprite: the fan becomes the triangles (0, 1, 2) and (0, 2, 3).
    const auto* q = static_cast<const TVertex*>(vertices.GetData());
    TVertex list[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
    // Reached with room for only four or five vertices, so this call ends in DrawPastCache.
    AddVertices(kTriangleList, TVertexArray(list, 6, 2));
    return;
  }
  if (type == kTriangleList) {
    if (mIndexed) {
      Flush();
      mIndexed = false;
    }
    if (mPendingVertices + n > mMaxVertices) Flush();
    Append(vertices);
    return;
  }
  // The flush leaves mBytesUsed at 0, so the start of the buffer is free for this draw, and
  // nothing is pending afterwards.
  Flush();
  std::memcpy(mVertexBuffer.get(), vertices.GetData(), size_t(n) * size_t(mVertexSize));
  RemapSourceRect(mVertexBuffer.get(), n);
  // Unbatched draws use their texture too: the usage figures count them like a flushed batch.
  TTextureTracker::Instance()->Touch(mImpl->GetBoundTexture());
  TVertexArray* va = TVertexArray::CreateFormat0(mVertexBuffer.get(), n);
  va->SetFormat(vertices.GetFormat());
  mImpl->DrawVertices(type, *va);
  va->Release();
}

void TDrawCache::AddIndexedVertices(int32_t type, const TVertexArray& vertices, const uint16_t* indices, int32_t indexCount) {
  SetFormat(vertices.GetFormat());
  const int32_t n = vertices.GetCount();
  if (n <= 0 || !vertices.GetData() || !indices || indexCount <= 0 || mVertexSize <= 0) return;
  if (n > mMaxVertices) {
    DrawPastCache(type, vertices, indices, indexCount);
    return;
  }
  if (type != kTriangleList || indexCount > mIndexCapacity) {
    Flush();
    std::memcpy(mVertexBuffer.get(), vertices.GetData(), size_t(n) * size_t(mVertexSize));
    RemapSourceRect(mVertexBuffer.get(), n);
    TTextureTracker::Instance()->Touch(mImpl->GetBoundTexture());
    TVertexArray* va = TVertexArray::CreateFormat0(mVertexBuffer.get(), n);
    va->SetFormat(vertices.GetFormat());
    mImpl->DrawIndexedVertices(type, *va, indices, indexCount);
    va->Release();
    return;
  }
  if (!mIndexed) {
    Flush();
    mIndexed = true;
  }
  if (mPendingVertices + n > mMaxVertices || mIndexCount + indexCount > mIndexCapacity) Flush();
  // Taken after the flush above, which resets the count, and before Append, which raises it. With
  // 100 vertices pending, the indices 0, 1, 2 are stored as 100, 101, 102.
  const auto base = uint16_t(mPendingVertices);
  for (int32_t i = 0; i < indexCount; ++i) mIndexBuffer[size_t(mIndexCount + i)] = uint16_t(indices[i] + base);
  mIndexCount += indexCount;
  Append(vertices);
}

void TDrawCache::Flush() {
  if (!mPending) return;
  mBatch->SetCount(mPendingVertices);
  mPending = false;
  // Direct draws do not raise this themselves; only a flushed batch does.
  ++mBatchSerial;
  TTextureTracker::Instance()->Touch(mImpl->GetBoundTexture());
  if (mIndexed) {
    mImpl->DrawIndexedVertices(kTriangleList, *mBatch, mIndexBuffer.data(), mIndexCount);
    mIndexCount = 0;
  } else {
    mImpl->DrawVertices(kTriangleList, *mBatch);
  }
  mBytesUsed = 0;
  mPendingVertices = 0;
}

}  // namespace QM50
