#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/asset/asset.h"
#include "core/base/str.h"
#include "core/render/vertexarray.h"

namespace QmProtoBuf {
class Mesh;
class Vertex;
}  // namespace QmProtoBuf

namespace QM50 {

// A mesh asset: one indexed vertex array drawn with one primitive type. Meshes are complete
// from construction and never change; their vertices stay in client memory in the renderer's
// own layouts and are handed over on every draw.
class TMesh : public TAsset {
 public:
  static const void* TypeTag();

  explicit TMesh(const str& name) : mName(name) {}
  ~TMesh() override;

  const char* GetClassName() const override { return "TMesh"; }
  // Also true for what the source asset is.
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override;
  void Release() override {}
  void Restore() override {}
  bool Load() override { return false; }

  virtual std::shared_ptr<TAsset> GetSourceAsset() const { return nullptr; }
  // Draws under the renderer's current world matrix and effect.
  virtual void Draw() = 0;
  // Null when the mesh has no indices.
  virtual const uint16_t* GetIndices() const = 0;
  virtual int32_t GetIndexCount() const = 0;
  virtual TVertexPNT* GetVerticesPNT() = 0;
  virtual TVertex* GetVertices() = 0;
  virtual int32_t GetVertexCount() const = 0;
  virtual void SaveToMessage(QmProtoBuf::Mesh* message) const;

  const str& GetName() const { return mName; }

 private:
  str mName;
};

// The plain mesh: either 32-byte lit vertices (format 0) or 24-byte coloured ones (format 1).
//
// Indices are checked against the vertex count once, at construction: a mesh with an index
// past its vertices generates no normals and draws nothing (the builder refuses such meshes
// with a log line; the check guards meshes made by other code). A mesh without indices draws
// nothing.
class TMeshImpl : public TMesh {
 public:
  // Takes the vertices over (allocated with new[]), copies the indices, sets the load state
  // to loaded and generates the missing normals.
  TMeshImpl(const str& name, TVertexPNT* vertices, int32_t vertexCount, const std::vector<uint16_t>& indices,
            int32_t primitiveType);
  TMeshImpl(const str& name, TVertex* vertices, int32_t vertexCount, const std::vector<uint16_t>& indices,
            int32_t primitiveType);
  ~TMeshImpl() override;
  TMeshImpl(const TMeshImpl&) = delete;
  TMeshImpl& operator=(const TMeshImpl&) = delete;

  // Builds the mesh of the message and registers it under fileName + "<" + name + ">".
  // Null for a mesh without vertices (silently), of an unknown vertex type or with an index
  // past its vertices (each logged).
  static std::shared_ptr<TMesh> CreateFromMessage(const str& fileName, const QmProtoBuf::Mesh& message);

  bool Load() override { return GetLoadState() == kLoaded; }
  void Draw() override;
  const uint16_t* GetIndices() const override { return mIndices.empty() ? nullptr : mIndices.data(); }
  int32_t GetIndexCount() const override { return int32_t(mIndices.size()); }
  TVertexPNT* GetVerticesPNT() override { return mVerticesPNT; }
  TVertex* GetVertices() override { return mVertices; }
  int32_t GetVertexCount() const override { return mVertexCount; }
  void SaveToMessage(QmProtoBuf::Mesh* message) const override;

  int32_t GetPrimitiveType() const { return mPrimitiveType; }
  const std::vector<uint16_t>& GetIndexList() const { return mIndices; }
  // True when every index names a vertex of the mesh.
  bool IndicesValid() const { return mIndicesValid; }

  // Sums the face vectors of the triangles into the vertices that have no normal of their own
  // and normalises them (triangle lists, strips and fans only).
  void GenerateNormals();

  // The first index at or past the vertex count, or -1 when every index is below it.
  static int32_t FindBadIndex(const std::vector<uint16_t>& indices, int32_t vertexCount);

 private:
  int32_t mPrimitiveType;
  TVertexPNT* mVerticesPNT = nullptr;
  TVertex* mVertices = nullptr;
  std::vector<uint16_t> mIndices;
  int32_t mVertexCount;
  bool mIndicesValid;
};

// Draws the vertices through the renderer's indexed draw.
void DrawIndexedMesh(const TVertexArray& vertices, const std::vector<uint16_t>& indices, int32_t primitiveType);

void VertexPNTFromMessage(const QmProtoBuf::Vertex& message, TVertexPNT& out);
void VertexFromMessage(const QmProtoBuf::Vertex& message, TVertex& out);
void VertexPNTToMessage(const TVertexPNT& vertex, QmProtoBuf::Vertex* message);
void VertexToMessage(const TVertex& vertex, QmProtoBuf::Vertex* message);

}  // namespace QM50
