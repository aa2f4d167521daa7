// Whole .p3d files (the fixtures of tests/fixtures/p3d/, encoded from tools/p3d-fixtures/) and
// broken buffers through the parse helper.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "core/p3d/p3dconvert.h"
#include "core/p3d/p3dfile.pb.h"
#include "core/p3d/p3dparse.h"
#include "p3dbytes.h"

using namespace QM50;

namespace {

// Binary mode keeps the bytes as they are on disk, with no line-end translation. A file that can't
// be opened is a non-fatal failure and yields an empty string, so callers carry on and have to
// check for that themselves.
std::string ReadFixture(const char* name) {
  std::ifstream in(std::string(KS_FIXTURES_DIR) + "/p3d/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The size goes along with the pointer, so zero bytes inside the message do not end it early.
bool Parse(QmProtoBuf::P3dFile& file, const std::string& bytes) {
  return ParseP3dMessage(file, bytes.data(), bytes.size());
}

// The checks here are EXPECT because a fatal gtest assertion can't be used in a function that
// returns a value. After a failure the caller still gets a message, possibly an empty one, and so
// has to check sizes before indexing. The emptiness check matters because an empty buffer parses
// successfully as an empty file.
QmProtoBuf::P3dFile ParseFixture(const char* name) {
  QmProtoBuf::P3dFile file;
  const std::string bytes = ReadFixture(name);
  EXPECT_FALSE(bytes.empty()) << name;
  EXPECT_TRUE(Parse(file, bytes)) << name;
  return file;
}

// Compares exactly, without tolerance, so expected values must be floats that the conversion
// reproduces bit for bit.
void ExpectRow(const TVec4& row, float x, float y, float z, float w) {
  EXPECT_EQ(row.x, x);
  EXPECT_EQ(row.y, y);
  EXPECT_EQ(row.z, z);
  EXPECT_EQ(row.w, w);
}

}  // namespace

TEST(P3dFixtures, Cube) {
  const QmProtoBuf::P3dFile file = ParseFixture("cube.p3d");
  // Sizes can't be negative, so a sum of 0 shows that each of the four lists is empty.
  EXPECT_EQ(file.skeletal_animations_size() + file.cameras_size() + file.skins_size() +
                file.models_size(),
            0);
  ASSERT_EQ(file.meshes_size(), 1);
  const QmProtoBuf::Mesh& mesh = file.meshes(0);
  EXPECT_EQ(mesh.name(), "cube");
  EXPECT_EQ(mesh.vertex_type(), QmProtoBuf::POSITION_NORMAL_TEXCOORD);
  // The converter returns another numbering than the message's own: TRIANGLE_LIST is encoded as 1
  // but converts to 4.
  EXPECT_EQ(PrimitiveTypeFromMessage(mesh.primitive_type()), 4);
  // Six faces with four corners each give 24 vertices; a corner can't be shared between faces
  // because its normal differs. Two triangles per face give 6 * 2 * 3 = 36 indices.
  ASSERT_EQ(mesh.vertices_size(), 24);
  ASSERT_EQ(mesh.indices_size(), 36);
  for (uint32_t index : mesh.indices()) EXPECT_LT(index, 24u);
  // Every vertex lies on a corner of the unit cube, on the face its normal names.
  for (const QmProtoBuf::Vertex& v : mesh.vertices()) {
    TVec3 p, n;
    Vec3FromMessage(v.position(), p);
    Vec3FromMessage(v.normal(), n);
    // For p = (0.5, -0.5, 0.5) with n = (0, -1, 0) the three checks give 1.5, 1 and 0.5. A normal
    // pointing into the cube would give a dot product of -0.5. All these values are exact in
    // binary, so equality is enough.
    EXPECT_EQ(std::abs(p.x) + std::abs(p.y) + std::abs(p.z), 1.5f);
    EXPECT_EQ(n.LengthSquared(), 1.0f);
    EXPECT_EQ(Dot(p, n), 0.5f);
  }
  TVec2 uv;
  Vec2FromMessage(mesh.vertices(2).tex_coord(), uv);
  EXPECT_EQ(uv.x, 1.0f);
  EXPECT_EQ(uv.y, 0.0f);
}

TEST(P3dFixtures, TwoBoneSkin) {
  const QmProtoBuf::P3dFile file = ParseFixture("skin.p3d");
  ASSERT_EQ(file.skins_size(), 1);
  const QmProtoBuf::Skin& skin = file.skins(0);
  EXPECT_EQ(skin.name(), "arm");
  EXPECT_EQ(skin.mesh().name(), "arm_base");
  EXPECT_EQ(skin.mesh().vertex_type(), QmProtoBuf::POSITION_COLOR_TEXCOORD);
  EXPECT_EQ(PrimitiveTypeFromMessage(skin.mesh().primitive_type()), 5);
  ASSERT_EQ(skin.mesh().vertices_size(), 6);
  TVec4 colour;
  ColorVec4FromMessage(skin.mesh().vertices(4).color(), colour);
  // The components come out as red, green, blue, alpha, so this is opaque blue.
  ExpectRow(colour, 0, 0, 1, 1);
  // The weights run parallel to the vertices: entry i belongs to vertex i, hence 6 for 6.
  ASSERT_EQ(skin.vertex_weights_size(), 6);
  const auto& middle = skin.vertex_weights(2);
  // Within an entry, bone_indices and weights are parallel too. The middle vertex is shared by
  // both bones, with half the weight on the first.
  ASSERT_EQ(middle.bone_indices_size(), 2);
  EXPECT_EQ(middle.bone_indices(1), 1u);
  EXPECT_EQ(middle.weights(0), 0.5f);
  ASSERT_EQ(skin.bone_names_size(), 2);
  EXPECT_EQ(skin.bone_names(1), "lower");
  ASSERT_EQ(skin.inverse_bind_matrices_size(), 2);
  TMat4 inverseBind;
  Mat4FromMessage(skin.inverse_bind_matrices(1), inverseBind);
  // This undoes the translation (1, 0, 0) of the second bone checked below: for the point x = 1
  // the row gives 1 * 1 - 1 = 0.
  ExpectRow(inverseBind.Row(0), 1, 0, 0, -1);  // translation in column 3
  ExpectRow(inverseBind.Row(3), 0, 0, 0, 1);

  ASSERT_EQ(file.models_size(), 1);
  const QmProtoBuf::Model& model = file.models(0);
  EXPECT_EQ(model.meshes(0).mesh_name(), "arm");
  EXPECT_TRUE(model.meshes(0).flag());
  EXPECT_FALSE(model.meshes(0).has_effect());
  ASSERT_TRUE(model.has_skeleton());
  ASSERT_EQ(model.skeleton().bones_size(), 2);
  // The root says -1 explicitly. The second bone leaves the field out and reads the default 0,
  // which makes bone 0 its parent, so a root without the field would not be recognised as one.
  EXPECT_EQ(model.skeleton().bones(0).parent_index(), -1);
  EXPECT_FALSE(model.skeleton().bones(1).has_parent_index());
  EXPECT_EQ(model.skeleton().bones(1).parent_index(), 0);
  EXPECT_EQ(model.skeleton().bones(1).node_id(), "lower_node");
  TVec3 t;
  Vec3FromMessage(model.skeleton().bones(1).translation(), t);
  EXPECT_EQ(t, TVec3(1, 0, 0));
}

TEST(P3dFixtures, FourKeyAnimation) {
  const QmProtoBuf::P3dFile file = ParseFixture("animation.p3d");
  ASSERT_EQ(file.skeletal_animations_size(), 1);
  const QmProtoBuf::SkeletalAnimation& anim = file.skeletal_animations(0);
  EXPECT_EQ(anim.name(), "bend");
  EXPECT_EQ(anim.duration(), 1.5f);
  ASSERT_EQ(anim.channels_size(), 2);
  for (const auto& channel : anim.channels()) {
    EXPECT_EQ(channel.rotations_size(), 4);
    EXPECT_EQ(channel.translations_size(), 4);
    EXPECT_EQ(channel.scales_size(), 4);
  }
  EXPECT_EQ(anim.channels(0).node_id(), "lower_node");
  TVec4 q;
  QuatFromMessage(anim.channels(0).rotations(3), q);
  // A quarter turn about z: sin 45° and cos 45° are both about 0.7071068. These are rounded
  // values, hence the comparison with tolerance.
  EXPECT_FLOAT_EQ(q.z, 0.7071068f);
  EXPECT_FLOAT_EQ(q.w, 0.7071068f);
  TVec3 s;
  Vec3FromMessage(anim.channels(1).scales(3), s);
  EXPECT_EQ(s, TVec3(2, 1, 1));
}

TEST(P3dFixtures, ModelWithEffectChain) {
  const QmProtoBuf::P3dFile file = ParseFixture("model.p3d");
  ASSERT_EQ(file.meshes_size(), 2);
  EXPECT_EQ(PrimitiveTypeFromMessage(file.meshes(1).primitive_type()), 6);
  ASSERT_EQ(file.models_size(), 1);
  const QmProtoBuf::Model& model = file.models(0);
  EXPECT_EQ(model.name(), "statue");
  ASSERT_EQ(model.meshes_size(), 2);
  TMat4 transform;
  Mat4FromMessage(model.transform(), transform);
  // The translation (0, 0, 3) sits in row 3 here, whereas the inverse bind matrix of the skin
  // fixture has it in column 3. The conversion copies rows as stored and does not transpose, so
  // users of a matrix must know which layout it has.
  ExpectRow(transform.Row(3), 0, 0, 3, 1);

  // Pass 1: lit, textured, with material and ambient colour.
  const QmProtoBuf::Effect& lit = model.meshes(0).effect();
  EXPECT_TRUE(lit.has_effect3d());
  // The kinds of effect are separate optional parts of one message, so having one says nothing
  // about the others; each has to be asked for.
  EXPECT_FALSE(lit.has_inking_effect() || lit.has_toon_shading_effect() || lit.has_effect2d());
  EXPECT_EQ(BlendModeFromMessage(lit.abstract_effect().blend_mode()), 1);
  EXPECT_EQ(CullModeFromMessage(lit.abstract_effect().cull_mode()), 3);
  EXPECT_EQ(TextureFilterFromMessage(lit.basic_effect().texture_filter()), 1);
  EXPECT_EQ(AddressModeFromMessage(lit.basic_effect().address_u()), 1);
  EXPECT_EQ(AddressModeFromMessage(lit.basic_effect().address_v()), 0);
  EXPECT_EQ(lit.basic_effect().texture_name(), "stone.png");
  EXPECT_EQ(ShadeModeFromMessage(lit.effect3d().shade_mode()), 2);
  EXPECT_TRUE(lit.effect3d().use_ambient_color());
  TMaterial material;
  MaterialFromMessage(lit.effect3d().material(), material);
  // Each colour byte is divided by 255, for example 192 / 255 is about 0.753. Exact equality holds
  // only while the converter arrives at the same float as this division.
  ExpectRow(material.diffuse, 192 / 255.0f, 176 / 255.0f, 144 / 255.0f, 1);
  ExpectRow(material.ambient, 64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1);
  ExpectRow(material.emissive, 0, 0, 0, 1);
  EXPECT_EQ(material.power, 16.0f);

  // Pass 2: inking; pass 3: toon shading; no fourth.
  ASSERT_TRUE(lit.has_next_pass());
  const QmProtoBuf::Effect& ink = lit.next_pass();
  EXPECT_TRUE(ink.has_inking_effect());
  EXPECT_EQ(ink.inking_effect().ink_width(), 2.0f);
  // Alpha is the top byte, so this is opaque black.
  EXPECT_EQ(ink.inking_effect().ink_color().argb(), 0xFF000000u);
  EXPECT_EQ(ShadeModeFromMessage(ink.effect3d().shade_mode()), 1);
  EXPECT_EQ(CullModeFromMessage(ink.abstract_effect().cull_mode()), 1);
  ASSERT_TRUE(ink.has_next_pass());
  const QmProtoBuf::Effect& toon = ink.next_pass();
  EXPECT_TRUE(toon.has_toon_shading_effect());
  EXPECT_FALSE(toon.has_basic_effect());
  EXPECT_EQ(toon.toon_shading_effect().shading_texture_name(), "ramp.png");
  EXPECT_FALSE(toon.has_next_pass());

  // The second entry: attached to a bone, drawn through a 2D effect.
  const QmProtoBuf::Model::MeshData& lamp = model.meshes(1);
  EXPECT_FALSE(lamp.flag());
  EXPECT_EQ(lamp.attach_node_id(), "head_node");
  EXPECT_TRUE(lamp.effect().has_effect2d());
  EXPECT_EQ(BlendModeFromMessage(lamp.effect().abstract_effect().blend_mode()), 2);
  EXPECT_EQ(AddressModeFromMessage(lamp.effect().basic_effect().address_v()), 2);
  // The node id that the lamp is attached to must exist in the skeleton; here it belongs to the
  // second bone.
  EXPECT_EQ(model.skeleton().bones(1).node_id(), "head_node");
}

TEST(P3dFixtures, Camera) {
  const QmProtoBuf::P3dFile file = ParseFixture("camera.p3d");
  EXPECT_EQ(file.meshes_size() + file.models_size(), 0);
  ASSERT_EQ(file.cameras_size(), 1);
  EXPECT_EQ(file.cameras(0).name(), "main");
  // Rows as written: the translation is row 3, not column 3.
  TMat4 m;
  Mat4FromMessage(file.cameras(0).matrix(), m);
  ExpectRow(m.Row(0), 1, 0, 0, 0);
  ExpectRow(m.Row(1), 0, 1, 0, 0);
  ExpectRow(m.Row(2), 0, 0, 1, 0);
  // A transposed read would put the -1 into the w of row 1 and fail there.
  ExpectRow(m.Row(3), 0, -1, 5, 1);
}

TEST(P3dParse, EmptyBufferIsAnEmptyFileAndParsingClearsFirst) {
  // Starts from a filled message, so that the zero sizes below can only come from the parse having
  // cleared it.
  QmProtoBuf::P3dFile file = ParseFixture("model.p3d");
  ASSERT_GT(file.models_size(), 0);
  EXPECT_TRUE(ParseP3dMessage(file, nullptr, 0));
  EXPECT_EQ(file.ByteSizeLong(), 0u);
  EXPECT_EQ(file.models_size(), 0);
}

TEST(P3dParse, TruncatedFilesAreRefused) {
  // The cube file is one top-level mesh record: every shorter prefix ends inside it.
  const std::string cube = ReadFixture("cube.p3d");
  // Guards the loop below: with an empty string it would run zero times and pass without testing
  // anything.
  ASSERT_GT(cube.size(), 100u);
  QmProtoBuf::P3dFile file;
  // Starts at 1 because a cut of 0 is an empty buffer, which is a valid empty file.
  for (size_t cut = 1; cut < cube.size(); ++cut)
    EXPECT_FALSE(ParseP3dMessage(file, cube.data(), cut)) << "cut at " << cut;

  // Every file cut in its last record fails as a whole.
  for (const char* name : {"skin.p3d", "animation.p3d", "model.p3d", "camera.p3d"}) {
    const std::string bytes = ReadFixture(name);
    // Only the last byte is removed here. These files may hold several top-level records, and a
    // prefix that ends between two records is itself a valid message.
    EXPECT_FALSE(ParseP3dMessage(file, bytes.data(), bytes.size() - 1)) << name;
  }
}

TEST(P3dParse, BrokenBuffersAreRefused) {
  const std::string camera = ReadFixture("camera.p3d");
  QmProtoBuf::P3dFile file;
  // Each tail follows a complete camera file, so the tail alone causes the failure. In "12 05 0A
  // 01" the length says 5 but 2 bytes remain; the float has 2 of its 4 bytes; the long varint
  // takes 11 bytes where 10 is the limit.
  const struct {
    const char* what;
    const char* tail;
  } broken[] = {
      {"a zero tag after the message", "00"},
      {"a group end at the top level", "0C"},
      {"a group start that never ends", "0B"},
      {"a truncated tag varint", "FF"},
      {"a length running past the end", "12 05 0A 01"},
      {"a truncated float", "25 00 00"},
      {"an over-long varint", "08 FF FF FF FF FF FF FF FF FF FF 01"},
  };
  for (const auto& b : broken) {
    const std::string bytes = camera + HexBytes(b.tail);
    EXPECT_FALSE(Parse(file, bytes)) << b.what;
  }
  // Without the tail the same file reads.
  EXPECT_TRUE(Parse(file, camera));
  // A buffer larger than a message can be is refused before it is read.
  EXPECT_FALSE(ParseP3dMessage(file, camera.data(), size_t(INT_MAX) + 1));
}

TEST(P3dParse, AMissingRequiredFieldAnywhereRefusesTheWholeFile) {
  // Three models; the third one's second bone lacks node_id.
  QmProtoBuf::P3dFile file;
  for (int i = 0; i < 3; ++i) {
    QmProtoBuf::Model* model = file.add_models();
    model->set_name("m" + std::to_string(i));
    QmProtoBuf::Skeleton* skeleton = model->mutable_skeleton();
    skeleton->set_name("s");
    for (int b = 0; b < 2; ++b) {
      QmProtoBuf::Skeleton::Bone* bone = skeleton->add_bones();
      bone->set_name("b" + std::to_string(b));
      bone->set_node_id("n" + std::to_string(b));
    }
  }
  // Cleared in the very last bone, so the check has to descend through all models and bones to
  // find it.
  file.mutable_models(2)->mutable_skeleton()->mutable_bones(1)->clear_node_id();
  std::string bytes;
  // The partial form skips the check for required fields, which makes it possible to write a
  // message that is incomplete.
  ASSERT_TRUE(file.SerializePartialToString(&bytes));
  QmProtoBuf::P3dFile read;
  EXPECT_FALSE(Parse(read, bytes));

  // Restoring the one field makes the same file readable, which shows that its absence was the
  // reason for the refusal.
  file.mutable_models(2)->mutable_skeleton()->mutable_bones(1)->set_node_id("n1");
  ASSERT_TRUE(file.SerializeToString(&bytes));
  EXPECT_TRUE(Parse(read, bytes));
  EXPECT_EQ(read.models_size(), 3);

  // A Vec3 without z inside a vertex, a Mat4 row without w in a camera, a Skin without its mesh.
  QmProtoBuf::P3dFile partial;
  QmProtoBuf::Mesh* mesh = partial.add_meshes();
  mesh->set_name("m");
  Vec3ToMessage(TVec3(1, 2, 3), mesh->add_vertices()->mutable_position());
  // Writes the full vector first and then removes z, so that x and y are present and z is the gap.
  mesh->mutable_vertices(0)->mutable_position()->clear_z();
  ASSERT_TRUE(partial.SerializePartialToString(&bytes));
  EXPECT_FALSE(Parse(read, bytes));

  // Clearing removes the previous gap, so each refusal below comes from its own message.
  partial.Clear();
  QmProtoBuf::Camera* camera = partial.add_cameras();
  camera->set_name("c");
  Mat4ToMessage(TMat4(), camera->mutable_matrix());
  // The removed w of the identity matrix was 0. A required field that is absent counts as missing
  // even when its value would equal the default.
  camera->mutable_matrix()->mutable_row2()->clear_w();
  ASSERT_TRUE(partial.SerializePartialToString(&bytes));
  EXPECT_FALSE(Parse(read, bytes));

  partial.Clear();
  partial.add_skins()->set_name("s");
  ASSERT_TRUE(partial.SerializePartialToString(&bytes));
  EXPECT_FALSE(Parse(read, bytes));
}

TEST(P3dParse, OptionalPartsReadAsDefaults) {
  // A camera without matrix, a model with entries but no skeleton or transform: readable.
  QmProtoBuf::P3dFile file;
  file.add_cameras()->set_name("c");
  QmProtoBuf::Model* model = file.add_models();
  model->add_meshes()->set_mesh_name("x");
  std::string bytes;
  // The checked form is used on purpose: its success shows that none of the parts left out is
  // required.
  ASSERT_TRUE(file.SerializeToString(&bytes));
  QmProtoBuf::P3dFile read;
  ASSERT_TRUE(Parse(read, bytes));
  TMat4 m;
  Mat4FromMessage(read.cameras(0).matrix(), m);
  // A matrix that was not set reads as all zeros, not as the identity that m was constructed with.
  // Code that needs the identity in that case has to test for presence first.
  for (int r = 0; r < 4; ++r) ExpectRow(m.Row(r), 0, 0, 0, 0);
  EXPECT_FALSE(read.models(0).has_skeleton());
  EXPECT_FALSE(read.models(0).meshes(0).flag());
  Mat4FromMessage(read.models(0).transform(), m);
  ExpectRow(m.Row(3), 0, 0, 0, 0);
}
