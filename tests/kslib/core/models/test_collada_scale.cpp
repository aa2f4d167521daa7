// COLLADA imports whose cost follows the document's size: documents where many elements name
// one shared thing (a source, a geometry, a controller, a skeleton node) load within generous
// CPU-time and peak-memory limits, and the valid documents still build exactly what they
// built before (hashes of the saved meshes, skins, models and animations, pinned).

#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/asset/assetmanager.h"
#include "core/models/containerfile.h"
#include "core/models/mesh.h"
#include "core/models/model.h"
#include "core/models/p3dmessages.h"
#include "core/models/skeletalanimation.h"
#include "core/models/skinmesh.h"
#include "support/file_tree.h"

using namespace QM50;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The process's peak resident memory (VmHWM) in kB; 0 when it cannot be read.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The process's CPU time: the load may run on a loader thread this one waits for.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

uint64_t Fnv(uint64_t h, const std::string& bytes) {
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

// ---------------------------------------------------------------------------------------------
// Document pieces

std::string Repeat(int n, const std::function<std::string(int)>& item) {
  std::string out;
  for (int i = 0; i < n; ++i) out += item(i);
  return out;
}

std::string Head(const char* meter = "1") {
  return std::string("<COLLADA><asset><unit meter=\"") + meter + "\"/></asset>";
}

// A geometry "id" of one triangle's positions read by `primitives` primitives of the kind.
std::string Geometry(const std::string& id, int primitives, const char* kind = "triangles",
                     const char* positions = "0 0 0 1 0 0 0 1 0") {
  const bool lines = std::string(kind) == "lines";
  return "<geometry id=\"" + id + "\"><mesh><source id=\"" + id + "-p\"><float_array id=\"" + id +
         "-pa\" count=\"9\">" + positions + "</float_array><technique_common><accessor source=\"#" + id +
         "-pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
         "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source><vertices id=\"" + id +
         "-v\"><input semantic=\"POSITION\" source=\"#" + id + "-p\"/></vertices>" +
         Repeat(primitives,
                [&](int i) {
                  return std::string("<") + kind + " material=\"m" + std::to_string(i % 3) +
                         "\" count=\"1\"><input semantic=\"VERTEX\" source=\"#" + id + "-v\" offset=\"0\"/><p>" +
                         (lines ? (i % 2 ? "1 2" : "0 1") : (i % 2 ? "0 2 1" : "0 1 2")) + "</p></" + kind + ">";
                }) +
         "</mesh></geometry>";
}

// A float source of `count` items of `stride` values given as text.
std::string FloatSource(const std::string& id, int count, int stride, const std::string& values,
                        const char* type = "float") {
  return "<source id=\"" + id + "\"><float_array id=\"" + id + "-a\" count=\"" + std::to_string(count * stride) +
         "\">" + values + "</float_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" +
         std::to_string(count) + "\" stride=\"" + std::to_string(stride) + "\"><param name=\"V\" type=\"" + type +
         "\"/></accessor></technique_common></source>";
}

// A skin controller "id" over the geometry: bones b0 and b1, `influences` influences per
// position of each of the three positions.
std::string Controller(const std::string& id, const std::string& geometry, int influences = 1) {
  const std::string vcount = Repeat(3, [&](int) { return std::to_string(influences) + " "; });
  const std::string v = Repeat(3 * influences, [](int i) { return std::to_string(i % 2) + " " + std::to_string(i % 2) + " "; });
  return "<controller id=\"" + id + "\"><skin source=\"#" + geometry +
         "\"><bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix><source id=\"" + id +
         "-j\"><Name_array id=\"" + id + "-ja\" count=\"2\">b0 b1</Name_array><technique_common><accessor source=\"#" +
         id + "-ja\" count=\"2\" stride=\"1\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common>"
         "</source>" +
         FloatSource(id + "-ib", 2, 16,
                     "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 -1 0 1 0 0 0 0 1 0 0 0 0 1", "float4x4") +
         FloatSource(id + "-w", 2, 1, "1 0.5") + "<joints><input semantic=\"JOINT\" source=\"#" + id +
         "-j\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#" + id +
         "-ib\"/></joints><vertex_weights count=\"3\"><input semantic=\"JOINT\" source=\"#" + id +
         "-j\" offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#" + id + "-w\" offset=\"1\"/><vcount>" + vcount +
         "</vcount><v>" + v + "</v></vertex_weights></skin></controller>";
}

// Bone nodes b0 (root, id "r") and b1 (id "r1") under it.
std::string Bones() {
  return "<node id=\"r\" sid=\"b0\"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix><node id=\"r1\" sid=\"b1\">"
         "<matrix>1 0 0 1 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node></node>";
}

std::string Scene(const std::string& nodes) {
  return "<library_visual_scenes><visual_scene id=\"s\">" + nodes +
         "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
}

// An animation of `channels` channels all sampled by one sampler over one time source of
// `keys` keys and one matrix source of `keys` matrices.
std::string SharedAnimation(int channels, int keys) {
  std::string times, matrices;
  for (int k = 0; k < keys; ++k) {
    times += std::to_string(k) + " ";
    matrices += "1 0 0 " + std::to_string(k % 7) + " 0 1 0 0 0 0 1 0 0 0 0 1 ";
  }
  return "<library_animations><animation id=\"a\">" + FloatSource("t", keys, 1, times) +
         FloatSource("k", keys, 16, matrices, "float4x4") +
         "<sampler id=\"sm\"><input semantic=\"INPUT\" source=\"#t\"/><input semantic=\"OUTPUT\" source=\"#k\"/>"
         "</sampler>" +
         Repeat(channels, [](int i) { return "<channel source=\"#sm\" target=\"n" + std::to_string(i) + "/transform\"/>"; }) +
         "</animation></library_animations>";
}

class ColladaScaleTest : public FileTreeTest {
 public:
  void SetUp() override {
    FileTreeTest::SetUp();
    TContainerFile::RegisterKinds();
  }
  void TearDown() override {
    delete manager;
    FileTreeTest::TearDown();
  }
  std::shared_ptr<TContainerFile> Load(const std::string& name, const std::string& text) {
    Put("assets/" + name, text);
    FileIndexMountFolder(str("assets"), str());
    return TContainerFile::Get(str(name.c_str()), true);
  }
  size_t Count(const std::string& text) const {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  TAssetManager* manager = new TAssetManager;
};

// A hash of everything the container built, as it would be saved.
uint64_t BuiltHash(TContainerFile& container) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (const std::shared_ptr<TMesh>& mesh : container.GetMeshes()) {
    QmProtoBuf::Mesh message;
    mesh->SaveToMessage(&message);
    h = Fnv(h, message.SerializePartialAsString());
    if (const auto skin = std::dynamic_pointer_cast<TSkinMesh>(mesh)) {
      QmProtoBuf::Skin skinMessage;
      skin->SaveToMessage(&skinMessage);
      h = Fnv(h, skinMessage.SerializePartialAsString());
    }
  }
  for (const std::shared_ptr<TModel>& model : container.GetModels()) {
    QmProtoBuf::Model message;
    model->SaveToMessage(&message);
    h = Fnv(h, message.SerializePartialAsString());
  }
  for (const std::shared_ptr<TAnimation>& animation : container.GetAnimations()) {
    QmProtoBuf::SkeletalAnimation message;
    animation->SaveToMessage(&message);
    h = Fnv(h, message.SerializePartialAsString());
  }
  return h;
}

// A small valid document with each shape the hostile ones blow up: a geometry of several
// primitives instanced from several nodes with material bindings, two controllers over it
// bound from several nodes with several skeleton references, channels sharing one sampler's
// sources, and a unit scale.
std::string Shapes() {
  const std::string binding =
      "<bind_material><technique_common><instance_material symbol=\"m1\" target=\"#mat\"/></technique_common>"
      "</bind_material>";
  return Head("0.5") + "<library_geometries>" + Geometry("g", 4) + Geometry("h", 2, "lines") +
         "</library_geometries><library_controllers>" + Controller("c", "g", 2) + Controller("d", "h") +
         "</library_controllers>" + SharedAnimation(3, 4) +
         Scene(Bones() +
               "<node id=\"i0\"><instance_geometry url=\"#g\">" + binding +
               "</instance_geometry><instance_geometry url=\"#h\"/></node>"
               "<node id=\"i1\"><instance_geometry url=\"#g\"/></node>"
               "<node id=\"k0\"><instance_controller url=\"#c\"><skeleton>#r1</skeleton>" + binding +
               "</instance_controller></node><node id=\"k1\"><instance_controller url=\"#d\"><skeleton>#r"
               "</skeleton><skeleton>#r1</skeleton></instance_controller><instance_controller url=\"#c\"/></node>");
}

// The valid documents build what they built before the import's costs were made linear (the
// hashes were taken from that importer).
TEST_F(ColladaScaleTest, ValidDocumentsBuildTheSameMeshesSkinsModelsAndAnimations) {
  const std::string dae = std::string(KS_FIXTURES_DIR) + "/dae/";
  const struct {
    const char* name;
    std::string text;
    uint64_t hash;
  } cases[] = {
      {"arm.dae", ReadFile(dae + "arm.dae"), 0x22EACF3DF18A49D7ull},
      {"triangles.dae", ReadFile(dae + "triangles.dae"), 0xBBE4172CBC2C5C52ull},
      {"unit.dae", ReadFile(dae + "unit.dae"), 0xBB7B293EA220A989ull},
      {"shapes.dae", Shapes(), 0xDD2E37A730396480ull},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto container = Load(test.name, test.text);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
    EXPECT_FALSE(container->GetMeshes().IsEmpty());
    EXPECT_EQ(BuiltHash(*container), test.hash) << std::hex << BuiltHash(*container);
  }
}

// Documents where many elements name one shared thing. Each is loaded under a CPU-time and a
// peak-memory limit: safety limits against work or memory multiplying (the importer that
// multiplied took from 20 s to over five minutes, or gigabytes, on each), about ten times what
// a load in proportion to the document takes here, not speed measurements.
TEST_F(ColladaScaleTest, DocumentsSharingOneThingLoadInProportionToTheirSize) {
  const std::string lines100 = Geometry("g", 100, "lines");
  const struct Case {
    const char* label;
    std::function<std::string()> make;
    std::function<void(TContainerFile&, ColladaScaleTest&)> check;
    double cpuSeconds;
    long peakMiB;
  } cases[] = {
      {"1,000 channels sharing one 20,000-key sampler",
       [] { return Head() + SharedAnimation(1000, 20000) + "</COLLADA>"; },
       [](TContainerFile& c, ColladaScaleTest&) {
         ASSERT_EQ(c.GetAnimations().Size(), 1);
         const auto animation = std::dynamic_pointer_cast<TSkeletalAnimation>(*c.GetAnimations().begin());
         ASSERT_NE(animation, nullptr);
         const auto& channels = animation->GetChannels();
         ASSERT_EQ(channels.size(), 1000u);
         EXPECT_EQ(channels[999].rotations.size(), 20000u);
         EXPECT_TRUE(channels[0].translations.SharesWith(channels[999].translations));
         EXPECT_TRUE(channels[0].rotations.SharesWith(channels[500].rotations));
       },
       10, 256},
      {"one geometry of 100 primitives instanced 16,000 times",
       [&] {
         return Head() + "<library_geometries>" + lines100 + "</library_geometries>" +
                Scene("<node id=\"n\">" + Repeat(16000, [](int) { return std::string("<instance_geometry url=\"#g\"/>"); }) +
                      "</node>");
       },
       [](TContainerFile& c, ColladaScaleTest&) {
         ASSERT_EQ(c.GetModels().Size(), 1);
         EXPECT_EQ((*c.GetModels().begin())->GetMeshes().Size(), 100);
       },
       10, 256},
      {"one geometry of 100 primitives instanced from 20,000 nodes",
       [&] {
         return Head() + "<library_geometries>" + lines100 + "</library_geometries>" +
                Scene(Repeat(20000, [](int i) {
                  return "<node id=\"n" + std::to_string(i) + "\"><instance_geometry url=\"#g\"/></node>";
                }));
       },
       [](TContainerFile& c, ColladaScaleTest& test) {
         ASSERT_EQ(c.GetModels().Size(), 1);
         EXPECT_EQ((*c.GetModels().begin())->GetMeshes().Size(), 65536);
         EXPECT_EQ(test.Count("model s: more than 65536 mesh entries; the rest are left out"), 1u);
       },
       10, 512},
      {"one geometry of 4,000 primitives",
       // A key of its own: meshes of an earlier case may still be registered under "g" while
       // their container is let go on the loader's thread.
       [] { return Head() + "<library_geometries>" + Geometry("g4k", 4000, "lines") + "</library_geometries></COLLADA>"; },
       [](TContainerFile& c, ColladaScaleTest& test) {
         EXPECT_EQ(c.GetMeshes().Size(), 4000);
         // The key, key_, then numbered names.
         EXPECT_NE(test.manager->Find("g4k"), nullptr);
         EXPECT_NE(test.manager->Find("g4k_"), nullptr);
         EXPECT_NE(test.manager->Find("g4k_2"), nullptr);
         EXPECT_NE(test.manager->Find("g4k_3999"), nullptr);
         EXPECT_EQ(test.manager->Find("g4k_4000"), nullptr);
       },
       10, 256},
      {"20,000 instances of a controller none of 10,000 has",
       [] {
         return Head() + "<library_geometries>" + Geometry("g", 1) + "</library_geometries><library_controllers>" +
                Repeat(10000, [](int i) { return "<controller id=\"c" + std::to_string(i) + "\"/>"; }) +
                "</library_controllers>" +
                Scene(Bones() + "<node id=\"k\"><instance_controller url=\"#missing\"><skeleton>#r</skeleton>"
                                "</instance_controller></node>" +
                      Repeat(20000, [](int i) {
                        return "<node id=\"n" + std::to_string(i) + "\"><instance_controller url=\"#missing\"/></node>";
                      }));
       },
       [](TContainerFile& c, ColladaScaleTest&) { EXPECT_TRUE(c.GetModels().IsEmpty()); },
       10, 256},
      {"20,000 skeleton references to sibling nodes",
       [] {
         return Head() + "<library_geometries>" + Geometry("g", 1) + "</library_geometries><library_controllers>" +
                Controller("c", "g") + "</library_controllers>" +
                Scene("<node id=\"top\" sid=\"b0\"><node id=\"r\" sid=\"b1\">" +
                      Repeat(20000, [](int i) { return "<node id=\"n" + std::to_string(i) + "\"/>"; }) +
                      "</node></node><node id=\"k\"><instance_controller url=\"#c\">" +
                      Repeat(20000, [](int i) { return "<skeleton>#n" + std::to_string(i) + "</skeleton>"; }) +
                      "</instance_controller></node>");
       },
       [](TContainerFile& c, ColladaScaleTest&) {
         ASSERT_EQ(c.GetModels().Size(), 1);
         const auto model = std::dynamic_pointer_cast<TSkinnedModel>(*c.GetModels().begin());
         ASSERT_NE(model, nullptr);
         ASSERT_NE(model->GetSkeleton(), nullptr);
         EXPECT_STREQ(model->GetSkeleton()->GetBones().front().GetNodeId().c_str(), "r");
       },
       10, 256},
      {"20,000 skeleton references below a chain of 250 nodes",
       [] {
         // The document's nesting is limited, so the chain is short and wide: 80 leaves on each
         // chain node, referred to from the deepest up.
         std::string chain;
         for (int i = 0; i < 250; ++i) {
           chain += "<node id=\"n" + std::to_string(i) + "\">";
           for (int j = 0; j < 80; ++j) chain += "<node id=\"l" + std::to_string(i) + "_" + std::to_string(j) + "\"/>";
         }
         for (int i = 0; i < 250; ++i) chain += "</node>";
         return Head() + "<library_geometries>" + Geometry("g", 1) + "</library_geometries><library_controllers>" +
                Controller("c", "g") + "</library_controllers>" +
                Scene(chain + "<node id=\"k\"><instance_controller url=\"#c\">" +
                      Repeat(20000,
                             [](int i) {
                               return "<skeleton>#l" + std::to_string(249 - i / 80) + "_" + std::to_string(i % 80) +
                                      "</skeleton>";
                             }) +
                      "</instance_controller></node>");
       },
       [](TContainerFile& c, ColladaScaleTest&) {
         ASSERT_EQ(c.GetModels().Size(), 1);
         const auto model = std::dynamic_pointer_cast<TSkinnedModel>(*c.GetModels().begin());
         ASSERT_NE(model, nullptr);
         ASSERT_NE(model->GetSkeleton(), nullptr);
         EXPECT_STREQ(model->GetSkeleton()->GetBones().front().GetNodeId().c_str(), "n0");
       },
       10, 256},
      {"one skin of 500,000 v values over 200 primitives",
       [] {
         return Head() + "<library_geometries>" + Geometry("g", 200) + "</library_geometries><library_controllers>" +
                Controller("c", "g", 83334) + "</library_controllers>" +
                Scene(Bones() + "<node id=\"k\"><instance_controller url=\"#c\"><skeleton>#r</skeleton>"
                                "</instance_controller></node>");
       },
       [](TContainerFile& c, ColladaScaleTest&) {
         ASSERT_EQ(c.GetModels().Size(), 1);
         EXPECT_EQ((*c.GetModels().begin())->GetMeshes().Size(), 200);
       },
       10, 256},
  };
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    const std::string file = "shared" + std::to_string(n++) + ".dae";
    Put("assets/" + file, test.make());
    FileIndexMountFolder(str("assets"), str());
    const long peakBefore = PeakResidentKb();
    const double cpuBefore = ProcessCpuSeconds();
    const auto container = TContainerFile::Get(str(file.c_str()), true);
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const long peak = (PeakResidentKb() - peakBefore) / 1024;
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
    test.check(*container, *this);
    EXPECT_LT(cpu, test.cpuSeconds) << "s of CPU";
    EXPECT_LT(peak, test.peakMiB) << "MiB more at the peak";
    std::printf("[ measured ] %s: %.2f s CPU, %ld MiB more at the peak\n", test.label, cpu, peak);
  }
}

// A finite unit scale large enough to make finite values infinite: the positions, node
// matrices, keys and bind matrices it would overflow are refused, each with a line, and
// nothing built holds an infinity.
TEST_F(ColladaScaleTest, AHugeUnitScaleRefusesWhatItWouldMakeInfinite) {
  const std::string text =
      Head("3e38") + "<library_geometries>" + Geometry("big", 1, "triangles", "0 0 0 2 0 0 0 2 0") +
      Geometry("small", 1, "triangles", "0 0 0 0.5 0 0 0 0.5 0") + "</library_geometries><library_controllers>" +
      Controller("c", "small") + "</library_controllers>" + SharedAnimation(2, 4) +
      Scene("<node id=\"r\" sid=\"b0\"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix><node id=\"r1\" sid=\"b1\">"
            "<matrix>1 0 0 2 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node></node>"
            "<node id=\"k\"><instance_controller url=\"#c\"><skeleton>#r</skeleton></instance_controller>"
            "<instance_geometry url=\"#small\"/></node>");
  const auto container = Load("huge.dae", text);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->GetLoadState(), TAsset::kFailed);
  const char* lines[] = {
      "TColladaImporter : huge: a primitive of geometry big refused: position 1 times the unit scale is not a finite "
      "number",
      "TColladaImporter : huge: skeleton r refused: a node matrix times the unit scale is not finite",
      "TColladaImporter : huge: animation channel of n0 refused: a key translation times the unit scale is not a "
      "finite number",
      "TColladaImporter : huge: animation channel of n1 refused: a key translation times the unit scale is not a "
      "finite number",
  };
  for (const char* line : lines) EXPECT_EQ(Count(line), 1u) << line << "\n" << Log();
  EXPECT_TRUE(container->GetAnimations().IsEmpty());
  for (const std::shared_ptr<TMesh>& mesh : container->GetMeshes()) {
    EXPECT_TRUE(mesh->GetName() == "small" || mesh->GetName() == "c") << mesh->GetName().c_str();
    const int32_t count = mesh->GetVertexCount();
    const TVertexPNT* vertices = mesh->GetVerticesPNT();
    ASSERT_NE(vertices, nullptr);
    for (int32_t i = 0; i < count; ++i)
      EXPECT_TRUE(std::isfinite(vertices[i].position.x) && std::isfinite(vertices[i].position.y) &&
                  std::isfinite(vertices[i].position.z));
  }
  for (const std::shared_ptr<TModel>& model : container->GetModels()) {
    if (const auto skinned = std::dynamic_pointer_cast<TSkinnedModel>(model)) {
      EXPECT_EQ(skinned->GetSkeleton(), nullptr);
    }
  }
}

}  // namespace
