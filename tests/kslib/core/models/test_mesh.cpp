/*
 * Checks how meshes are built from protobuf messages or from vertex arrays, and how they are
 * written back to a message. The MeshTest cases go through CreateFromMessage, and look at the log
 * and at the asset manager to see whether a mesh was built and registered. The other tests
 * construct TMeshImpl directly, without a manager, to examine generated normals, index checks,
 * type tags and SaveToMessage.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/asset/assetmanager.h"
#include "core/models/mesh.h"
#include "core/models/p3dmessages.h"
#include "core/models/skinmesh.h"
#include "model_test_support.h"
#include "support/file_tree.h"

using namespace QM50;
using mtest::Near3;

namespace {

class MeshTest : public FileTreeTest {
 protected:
  // Never passed to CreateFromMessage, yet the meshes built there are found through it, so it must
  // exist before a test builds one.
  TAssetManager manager;
};

void AddVertex(QmProtoBuf::Mesh& mesh, float x, float y, float z) {
  QmProtoBuf::Vertex* v = mesh.add_vertices();
  Vec3ToMessage(TVec3(x, y, z), v->mutable_position());
}

// Sets positions only, so the mesh constructor finds no normals and generates them. The array
// comes from new[]; callers hand it to a TMeshImpl and don't delete it themselves.
TVertexPNT* Pnt(std::initializer_list<TVec3> positions) {
  TVertexPNT* out = new TVertexPNT[positions.size()];
  size_t i = 0;
  for (const TVec3& p : positions) out[i++].position = p;
  return out;
}

TEST_F(MeshTest, BuilderRefusesUnknownVertexTypesAndIndicesPastTheVertices) {
  struct Case {
    const char* name;
    int vertexType;
    std::vector<uint32_t> indices;
    int vertices;
    const char* log;  // expected log text, or null for a built mesh
  } cases[] = {
      {"type3", 3, {0}, 1, "TMeshImpl : Attempt to create a mesh with unknown vertex type 3"},
      {"type4", 4, {0}, 1, "TMeshImpl : Attempt to create a mesh with unknown vertex type 4"},
      {"past", 1, {0, 1, 3}, 3, "TMeshImpl : mesh past refused: index 2 is 3, but the mesh has 3 vertices"},
      // 65539 keeps its low 16 bits: 3, still past the three vertices.
      {"wrapped", 2, {0, 1, 65539}, 3, "TMeshImpl : mesh wrapped refused: index 2 is 3, but the mesh has 3 vertices"},
      {"fine", 2, {0, 1, 2}, 3, nullptr},
      {"noindices", 1, {}, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QmProtoBuf::Mesh message;
    message.set_name(c.name);
    message.set_vertex_type(static_cast<QmProtoBuf::VertexType>(c.vertexType));
    for (int i = 0; i < c.vertices; ++i) AddVertex(message, float(i), 0, 0);
    for (uint32_t index : c.indices) message.add_indices(index);
    const auto mesh = TMeshImpl::CreateFromMessage("dir/file", message);
    if (c.log) {
      EXPECT_EQ(mesh, nullptr);
      // The log keeps lines from earlier cases, so each expected text has to differ, here by mesh
      // name or type number.
      EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
      EXPECT_EQ(manager.Find(str("dir/file<") + c.name + ">"), nullptr);
    } else {
      ASSERT_NE(mesh, nullptr);
      EXPECT_EQ(manager.Find(str("dir/file<") + c.name + ">"), mesh);
      EXPECT_EQ(mesh->GetName(), str(c.name));
      EXPECT_EQ(mesh->GetLoadState(), TAsset::kLoaded);
    }
  }
  // Without vertices: nothing, and nothing logged.
  const size_t before = Log().size();
  QmProtoBuf::Mesh empty;
  empty.set_name("empty");
  // The loop above has already logged refusals, so silence shows as an unchanged log size, not as
  // an empty log.
  EXPECT_EQ(TMeshImpl::CreateFromMessage("dir/file", empty), nullptr);
  EXPECT_EQ(Log().size(), before);
}

TEST_F(MeshTest, HighIndexBitsAreDroppedAndDefaultsReadAsTriangleListsOfLitVertices) {
  QmProtoBuf::Mesh message;
  message.set_name("big");
  for (int i = 0; i < 4465; ++i) AddVertex(message, 0, 0, 0);
  // Indices are kept in 16 bits: 70000 - 65536 = 4464, the last of the 4465 vertices. With one
  // vertex fewer the mesh would be refused.
  message.add_indices(70000);
  message.add_indices(1);
  message.add_indices(2);
  const auto mesh = std::static_pointer_cast<TMeshImpl>(TMeshImpl::CreateFromMessage("f", message));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetIndices()[0], 4464);
  EXPECT_EQ(mesh->GetPrimitiveType(), 4);
  EXPECT_NE(mesh->GetVerticesPNT(), nullptr);
  EXPECT_EQ(mesh->GetVertices(), nullptr);
  EXPECT_EQ(mesh->GetVertexCount(), 4465);
}

// The four points form a unit square, where (0,1,2) faces up but (1,2,3) and (0,2,3) face down.
// Vertices shared by an up and a down face cancel to zero: 1 and 2 in the strip, 0 and 2 in the
// fan. In the list, the fourth index completes no triangle, so vertex 3 stays zero.
TEST(MeshNormals, GeneratedFromFaceVectorsOfEachPrimitiveType) {
  const TVec3 up(0, 0, 1), down(0, 0, -1), none;
  struct Case {
    const char* name;
    int32_t type;
    std::vector<uint16_t> indices;
    TVec3 want[4];
  } cases[] = {
      {"list of four indices: one triangle", 4, {0, 1, 2, 3}, {up, up, up, none}},
      {"strip: (0,1,2) then (1,2,3), not alternated", 5, {0, 1, 2, 3}, {up, none, none, down}},
      {"fan around the first index: (0,1,2) then (0,2,3)", 6, {0, 1, 2, 3}, {none, up, none, down}},
      {"two indices walk nothing", 4, {0, 1}, {none, none, none, none}},
      {"points keep zero normals", 1, {0, 1, 2, 3}, {none, none, none, none}},
      {"lines keep zero normals", 2, {0, 1, 2, 3}, {none, none, none, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMeshImpl mesh("m", Pnt({TVec3(0, 0, 0), TVec3(1, 0, 0), TVec3(0, 1, 0), TVec3(1, 1, 0)}), 4, c.indices, c.type);
    for (int v = 0; v < 4; ++v) EXPECT_TRUE(Near3(mesh.GetVerticesPNT()[v].normal, c.want[v])) << "vertex " << v;
  }

  // Larger triangles weigh more; a given normal is kept exactly, unit length or not.
  TVertexPNT* v = Pnt({TVec3(0, 0, 0), TVec3(2, 0, 0), TVec3(0, 2, 0), TVec3(0, 0, 1)});
  v[3].normal = TVec3(0, 0, 2);
  TMeshImpl mesh("m", v, 4, {0, 1, 2, 0, 3, 1, 3, 2, 1}, 4);
  // Vertex 0: (0,0,4) from the first face and (0,2,0) from Cross((0,0,1),(2,0,0)).
  TVec3 want0(0, 2, 4);
  // Face vectors are summed before normalizing, giving about (0, 0.447, 0.894). Equal weights
  // would give (0, 0.707, 0.707) instead. The third face doesn't touch vertex 0.
  want0.Normalize();
  EXPECT_TRUE(Near3(mesh.GetVerticesPNT()[0].normal, want0));
  EXPECT_TRUE(Near3(mesh.GetVerticesPNT()[3].normal, TVec3(0, 0, 2), 0));
}

TEST(MeshNormals, IndicesPastTheVerticesAreNeitherWalkedNorDrawn) {
  // Unlike CreateFromMessage, the constructor accepts an index past the vertices; IndicesValid
  // reports it afterwards.
  TMeshImpl mesh("bad", Pnt({TVec3(0, 0, 0), TVec3(1, 0, 0), TVec3(0, 1, 0)}), 3, {0, 1, 9}, 4);
  EXPECT_FALSE(mesh.IndicesValid());
  for (int v = 0; v < 3; ++v) EXPECT_TRUE(Near3(mesh.GetVerticesPNT()[v].normal, TVec3()));
  mesh.Draw();  // no renderer needed: nothing is handed over

  TMeshImpl bare("bare", Pnt({TVec3(0, 0, 0)}), 1, {}, 4);
  EXPECT_TRUE(bare.IndicesValid());
  // An empty index list counts as valid but yields a null pointer, so check the count before
  // reading indices.
  EXPECT_EQ(bare.GetIndices(), nullptr);
  EXPECT_EQ(bare.GetIndexCount(), 0);
  bare.Draw();
}

TEST(MeshKinds, ClassNamesAndTags) {
  TMeshImpl mesh("m", Pnt({TVec3()}), 1, {0}, 4);
  // The implementation reports the name of its interface, without the Impl suffix.
  EXPECT_STREQ(mesh.GetClassName(), "TMesh");
  EXPECT_TRUE(mesh.IsKindOf(TMesh::TypeTag()));
  EXPECT_TRUE(mesh.IsKindOf(TAsset::TypeTag()));
  EXPECT_FALSE(mesh.IsKindOf(TSkinMesh::TypeTag()));
  EXPECT_TRUE(mesh.Load());
}

TEST(MeshMessages, ColouredMeshWritesBackItsColoursAndWideIndices) {
  TVertex* v = new TVertex[3];
  for (int i = 0; i < 3; ++i) {
    v[i].position = TVec3(float(i), 1, 2);
    // Adding i changes the lowest byte, so a mixed-up vertex order would show in the colours read
    // back.
    v[i].color = TColor(0x80FF0000u + uint32_t(i));
    v[i].uv = TVec2(0.5f, float(i));
  }
  TMeshImpl mesh("coloured", v, 3, {2, 1, 0}, 5);
  EXPECT_EQ(mesh.GetVerticesPNT(), nullptr);
  EXPECT_EQ(mesh.GetVertexCount(), 3);

  QmProtoBuf::Mesh message;
  mesh.SaveToMessage(&message);
  EXPECT_EQ(message.name(), "coloured");
  EXPECT_EQ(message.vertex_type(), 2);
  // Primitive types are numbered differently in messages: the strip passed to the constructor as 5
  // is saved as 3.
  EXPECT_EQ(message.primitive_type(), 3);  // strip
  ASSERT_EQ(message.indices_size(), 3);
  EXPECT_EQ(message.indices(0), 2u);
  ASSERT_EQ(message.vertices_size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(message.vertices(i).color().argb(), 0x80FF0000u + uint32_t(i));
    // Coloured vertices carry no normal, so the field must stay absent, not be written as zero.
    EXPECT_FALSE(message.vertices(i).has_normal());
    EXPECT_EQ(message.vertices(i).tex_coord().y(), float(i));
  }
  // True only if every required protobuf field is set, nested messages included.
  EXPECT_TRUE(message.IsInitialized());
}

}  // namespace
