#pragma once

#include <cstdint>

#include "core/base/color.h"
#include "core/base/matrix.h"
#include "core/base/vec.h"

namespace QM50 {

class TVertexArray;
struct TVertex;

// The outline of a mesh as seen from the camera: where the surface turns from facing the
// camera to facing away, a band of fixed screen width, as screen-space triangles (renderer
// vertex format 2: x and y in pixels, z the silhouette's own depth) for one draw.
//
// Two buffers are shared by all silhouettes and only grow until FreeSharedBuffers: the facing
// values (one per vertex) and the outline. A result stays valid until the next Extract or
// FreeSharedBuffers; main thread only.
class TSilhouette {
 public:
  // Transforms and viewport size from the renderer, now.
  TSilhouette(float width, const TVec4& color);
  // Given transforms and viewport size.
  TSilhouette(float width, const TVec4& color, const TMat4& world, const TMat4& view, const TMat4& projection,
              float viewportWidth, float viewportHeight);
  virtual ~TSilhouette();

  // The outline of a batch: *count vertices (a multiple of 6) of the shared outline buffer.
  // Only batches with normals (format 0) have one; the batch is read in its own primitive type
  // (triangle lists, strips and fans; other types have no triangles), a list's trailing
  // indices short of a triangle are ignored, and so is every triangle naming a vertex the
  // batch does not have. Without indices the vertices are taken in order.
  const TVertex* Extract(const TVertexArray& vertices, int32_t type, const uint16_t* indices, uint32_t indexCount,
                         int32_t* count);

  // Sizes of the shared buffers, in floats and in vertices.
  static int32_t GetFacingCapacity();
  static int32_t GetOutlineCapacity();
  // Frees both shared buffers and sets their sizes to 0 (the platform's shutdown); a later
  // Extract makes them afresh.
  static void FreeSharedBuffers();

 private:
  void FindEdge(const uint8_t* data, int32_t stride, uint32_t a, uint32_t b, TVec3* points, int32_t* found) const;
  void Triangle(const uint8_t* data, int32_t stride, uint32_t a, uint32_t b, uint32_t c, int32_t* written);
  void AddQuad(const TVec3& p1, const TVec3& p2, int32_t at);

  float mWidth;
  TMat4 mTransform;  // world x view x projection
  TMat4 mWorldView;
  float mViewportWidth;
  float mViewportHeight;
  TColor mColor;
  uint32_t mVertexCount = 0;  // of the batch being read
};

}  // namespace QM50
