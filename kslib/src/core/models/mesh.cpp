/*
 * Holds indexed vertex data, builds it from protobuf messages, fills in missing normals, draws it
 * and writes it back. A message is decoded and checked first, its vertices go into a new array
 * that the constructor takes over, and the finished mesh is registered by name. Construction
 * settles whether the indices are valid, and normal generation and drawing both test that result
 * before using an index. Which vertex pointer is set decides the layout for drawing and saving.
 */
#include "core/models/mesh.h"

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/models/p3dmessages.h"
#include "core/render/renderer.h"

namespace QM50 {

// The function's own address is the class id, which makes it unique without a table of numbers.
const void* TMesh::TypeTag() { return reinterpret_cast<const void*>(&TMesh::TypeTag); }

TMesh::~TMesh() = default;

// With the default null source the answer rests on the two tags alone; a subclass that returns a
// source also matches whatever that source matches.
bool TMesh::IsKindOf(const void* classId) const {
  if (classId == TypeTag() || classId == TAsset::TypeTag()) return true;
  const std::shared_ptr<TAsset> source = GetSourceAsset();
  return source ? source->IsKindOf(classId) : false;
}

bool TMesh::IsA(const void* classId) const { return classId == TypeTag() || classId == TAsset::TypeTag(); }

void TMesh::SaveToMessage(QmProtoBuf::Mesh*) const {}

// Zero vertices make the first index bad; an empty list gives -1. With 4 vertices, {0, 1, 4} gives
// 2, the position of the 4.
int32_t TMeshImpl::FindBadIndex(const std::vector<uint16_t>& indices, int32_t vertexCount) {
  for (size_t i = 0; i < indices.size(); ++i)
    if (int32_t(indices[i]) >= vertexCount) return int32_t(i);
  return -1;
}

// A null array forces the count to 0, so any index then counts as bad. mIndicesValid is computed
// from mVertexCount, which works because the class declares the count first.
TMeshImpl::TMeshImpl(const str& name, TVertexPNT* vertices, int32_t vertexCount, const std::vector<uint16_t>& indices,
                     int32_t primitiveType)
    : TMesh(name),
      mPrimitiveType(primitiveType),
      mVerticesPNT(vertices),
      mIndices(indices),
      mVertexCount(vertices ? vertexCount : 0),
      mIndicesValid(FindBadIndex(indices, mVertexCount) < 0) {
  SetLoadState(kLoaded);
  // Runs last, since it reads the members set above and writes into the adopted array.
  GenerateNormals();
}

TMeshImpl::TMeshImpl(const str& name, TVertex* vertices, int32_t vertexCount, const std::vector<uint16_t>& indices,
                     int32_t primitiveType)
    : TMesh(name),
      mPrimitiveType(primitiveType),
      mVertices(vertices),
      mIndices(indices),
      mVertexCount(vertices ? vertexCount : 0),
      mIndicesValid(FindBadIndex(indices, mVertexCount) < 0) {
  SetLoadState(kLoaded);
}

TMeshImpl::~TMeshImpl() {
  delete[] mVerticesPNT;
  delete[] mVertices;
}

// A cross product's length is twice the triangle's area, so larger triangles pull a shared normal
// harder.
void TMeshImpl::GenerateNormals() {
  if (!mVerticesPNT || !mIndicesValid) return;
  if (mPrimitiveType != 4 && mPrimitiveType != 5 && mPrimitiveType != 6) return;
  const TVec3 zero;
  // Records which normals were non-zero before any face is added. A test during the sum would skip
  // later faces, since the first one makes the normal non-zero.
  std::vector<bool> given(static_cast<size_t>(mVertexCount));
  bool all = true;
  for (int32_t v = 0; v < mVertexCount; ++v) {
    given[size_t(v)] = !(mVerticesPNT[v].normal == zero);
    all = all && given[size_t(v)];
  }
  if (all) return;

  const size_t count = mIndices.size();
  auto add = [&](uint16_t a, uint16_t b, uint16_t c) {
    const TVec3& p0 = mVerticesPNT[a].position;
    const TVec3 face = Cross(mVerticesPNT[b].position - p0, mVerticesPNT[c].position - p0);
    for (uint16_t corner : {a, b, c})
      if (!given[corner]) mVerticesPNT[corner].normal += face;
  };
  // Adding to k, not subtracting from the unsigned count, avoids a wrap-around below three
  // indices. A triangle list of 7 indices yields triangles at 0 and 3 and ignores the last index.
  for (size_t k = 0; k + 2 < count;) {
    switch (mPrimitiveType) {
      case 4:
        add(mIndices[k], mIndices[k + 1], mIndices[k + 2]);
        k += 3;
        break;
      case 5:
        add(mIndices[k], mIndices[k + 1], mIndices[k + 2]);
        k += 1;
        break;
      default:
        // Every fan triangle shares the first index: five indices give the corners 0-1-2, 0-2-3
        // and 0-3-4.
        add(mIndices[0], mIndices[k + 1], mIndices[k + 2]);
        k += 1;
        break;
    }
  }
  for (int32_t v = 0; v < mVertexCount; ++v)
    if (!given[size_t(v)]) mVerticesPNT[v].normal.Normalize();
}

void DrawIndexedMesh(const TVertexArray& vertices, const std::vector<uint16_t>& indices, int32_t primitiveType) {
  if (indices.empty()) return;
  if (TRenderer* renderer = TRenderer::Instance())
    renderer->DrawIndexedVertices(primitiveType, vertices, indices.data(), int32_t(indices.size()));
}

void TMeshImpl::Draw() {
  if (!mIndicesValid || mIndices.empty() || mVertexCount <= 0) return;
  TVertexArray* array = mVerticesPNT ? TVertexArray::CreateFormat0(mVerticesPNT, mVertexCount)
                                     : TVertexArray::CreateFormat1(mVertices, mVertexCount);
  DrawIndexedMesh(*array, mIndices, mPrimitiveType);
  array->Release();
}

// ---------------------------------------------------------------------------------------------
// Messages.

void VertexPNTFromMessage(const QmProtoBuf::Vertex& message, TVertexPNT& out) {
  Vec3FromMessage(message.position(), out.position);
  Vec3FromMessage(message.normal(), out.normal);
  Vec2FromMessage(message.tex_coord(), out.uv);
}

void VertexFromMessage(const QmProtoBuf::Vertex& message, TVertex& out) {
  Vec3FromMessage(message.position(), out.position);
  ColorFromMessage(message.color(), out.color);
  Vec2FromMessage(message.tex_coord(), out.uv);
}

// The mutable_ calls create each sub-message, so a saved vertex carries all three fields even when
// they are zero.
void VertexPNTToMessage(const TVertexPNT& vertex, QmProtoBuf::Vertex* message) {
  Vec3ToMessage(vertex.position, message->mutable_position());
  Vec3ToMessage(vertex.normal, message->mutable_normal());
  Vec2ToMessage(vertex.uv, message->mutable_tex_coord());
}

void VertexToMessage(const TVertex& vertex, QmProtoBuf::Vertex* message) {
  Vec3ToMessage(vertex.position, message->mutable_position());
  ColorToMessage(vertex.color, message->mutable_color());
  Vec2ToMessage(vertex.uv, message->mutable_tex_coord());
}

std::shared_ptr<TMesh> TMeshImpl::CreateFromMessage(const str& fileName, const QmProtoBuf::Mesh& message) {
  const str name(message.name().data(), int(message.name().size()));
  const int32_t primitiveType = PrimitiveTypeFromMessage(int32_t(message.primitive_type()));
  std::vector<uint16_t> indices;
  indices.reserve(size_t(message.indices_size()));
  for (const uint32_t index : message.indices()) indices.push_back(uint16_t(index & 0xFFFFu));

  const int count = message.vertices_size();
  if (count == 0) return nullptr;
  const int32_t vertexType = int32_t(message.vertex_type());
  if (vertexType != 1 && vertexType != 2) {
    DebugLog(str::Format<int>("TMeshImpl : Attempt to create a mesh with unknown vertex type %d", vertexType));
    return nullptr;
  }
  // Indices address at most 65536 vertices; any index past the vertices would be read (and
  // written by the normal generation) outside the arrays.
  const int32_t bad = FindBadIndex(indices, count);
  // Checked before the vertex array is allocated, so a refusal has nothing to free.
  if (bad >= 0) {
    DebugLog(str::Format("TMeshImpl : mesh %s refused: index %d is %d, but the mesh has %d vertices", name, bad,
                         int(indices[size_t(bad)]), count));
    return nullptr;
  }

  std::shared_ptr<TMesh> mesh;
  if (vertexType == 1) {
    TVertexPNT* vertices = new TVertexPNT[size_t(count)];
    for (int i = 0; i < count; ++i) VertexPNTFromMessage(message.vertices(i), vertices[i]);
    mesh = std::make_shared<TMeshImpl>(name, vertices, count, indices, primitiveType);
  } else {
    TVertex* vertices = new TVertex[size_t(count)];
    for (int i = 0; i < count; ++i) {
      vertices[i].Clear();
      VertexFromMessage(message.vertices(i), vertices[i]);
    }
    mesh = std::make_shared<TMeshImpl>(name, vertices, count, indices, primitiveType);
  }
  // File "a" and mesh "b" register as "a<b>", the key under which FindFileMesh looks the mesh up
  // when a model is built. Without a manager the mesh is still returned, just unregistered.
  if (TAssetManager* manager = TAssetManager::Get()) manager->Register(fileName + "<" + name + ">", mesh, false);
  return mesh;
}

// Indices and vertices are appended, so the message should start without any. Normals generated at
// construction are written like given ones, and the non-zero ones count as given on the next load.
void TMeshImpl::SaveToMessage(QmProtoBuf::Mesh* message) const {
  message->set_name(GetName().c_str(), size_t(GetName().ByteLength()));
  message->set_primitive_type(static_cast<QmProtoBuf::PrimitiveType>(PrimitiveTypeToMessage(mPrimitiveType)));
  for (const uint16_t index : mIndices) message->add_indices(uint32_t(index));
  for (int32_t v = 0; v < mVertexCount; ++v) {
    if (mVerticesPNT)
      VertexPNTToMessage(mVerticesPNT[v], message->add_vertices());
    else
      VertexToMessage(mVertices[v], message->add_vertices());
  }
  message->set_vertex_type(static_cast<QmProtoBuf::VertexType>(mVerticesPNT ? 1 : 2));
}

}  // namespace QM50
