#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace QM50 {

class TRenderDevice;
class TVertexArray;
struct TRendererState;

// Turns the renderer's stream of small draws into few device draws: consecutive triangle
// lists (and four-vertex format-2 fans, the sprites) of one vertex format are appended to one
// buffer and drawn in one call when something changes. The renderer flushes before every state
// change, so the cache never compares textures or effects.
class TDrawCache {
 public:
  TDrawCache(TRendererState* state, TRenderDevice* impl);
  virtual ~TDrawCache();
  TDrawCache(const TDrawCache&) = delete;
  TDrawCache& operator=(const TDrawCache&) = delete;

  // Sizes the buffers after the device's maximum primitive count (x 28 bytes, at most 2 MiB).
  void Init();
  void AddVertices(int32_t type, const TVertexArray& vertices);
  void AddIndexedVertices(int32_t type, const TVertexArray& vertices, const uint16_t* indices, int32_t indexCount);
  void Flush();
  void SetFormat(int32_t format);

  int32_t GetCapacity() const { return mCapacity; }
  int32_t GetMaxVertices() const { return mMaxVertices; }
  int32_t GetPendingVertices() const { return mPendingVertices; }
  bool IsPending() const { return mPending; }
  // Counts the batches drawn: it changes whenever pending vertices go to the device.
  uint64_t GetBatchSerial() const { return mBatchSerial; }

 private:
  void RemapSourceRect(uint8_t* first, int32_t count);
  void Append(const TVertexArray& vertices);
  void AppendSprite(const void* fan);
  void DrawPastCache(int32_t type, const TVertexArray& vertices, const uint16_t* indices, int32_t indexCount);

  TRendererState* mState;
  TRenderDevice* mImpl;
  // Not cleared when made: only the pages batches write become resident.
  std::unique_ptr<uint8_t[]> mVertexBuffer;
  int32_t mCapacity = 0;
  int32_t mVertexSize = 0;
  int32_t mMaxVertices = 0;
  int32_t mBytesUsed = 0;
  bool mPending = false;
  uint64_t mBatchSerial = 0;
  int32_t mPendingVertices = 0;
  std::vector<uint16_t> mIndexBuffer;
  int32_t mIndexCapacity = 0;
  int32_t mIndexCount = 0;
  bool mIndexed = false;
  TVertexArray* mBatch;
};

}  // namespace QM50
