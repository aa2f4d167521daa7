/*
 * Checks the reading of Collada documents, from number lists and source accessors up to complete
 * containers of meshes, skins, skeletons, animations and effects. The parser tests call the list
 * and source readers directly. The container tests take a fixture's text, change it with Replaced,
 * and hand it to Load, which writes it into the test's file tree and loads it before returning.
 * They then inspect the container, the asset manager and the log. Both the manager and the log
 * last for one whole test, so cases that share a test load under different file names.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "core/asset/assetmanager.h"
#include "core/file/zxml.h"
#include "core/models/colladaimporter.h"
#include "core/models/colladasources.h"
#include "core/models/containerfile.h"
#include "core/models/daefile.h"
#include "core/models/mesh.h"
#include "core/models/model.h"
#include "core/models/skeletalanimation.h"
#include "core/models/skeleton.h"
#include "core/models/skinmesh.h"
#include "core/render/effect3d.h"
#include "core/render/surfacetexture.h"
#include "core/render/texture.h"
#include "model_test_support.h"
#include "support/file_tree.h"

using namespace QM50;

namespace {

// Reads in binary mode, so line endings reach the tests as they are stored. A file that cannot be
// opened gives an empty string, which then shows up in the caller's first check.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string DaeFixture(const std::string& name) { return ReadFile(std::string(KS_FIXTURES_DIR) + "/dae/" + name); }

// Changes the first occurrence only and works on its own copy, so a base text can serve many
// cases. In nested calls the innermost edit runs first and the outer ones search its result.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // A search text that is missing fails the test here. Without this, a case would load the
  // unchanged fixture and check nothing of what its label says. The text needs to match the
  // fixture down to its line breaks and indentation.
  EXPECT_NE(at, std::string::npos) << "fixture text not found: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Gives each test its own asset manager next to the file tree and log of the base class.
// GoogleTest makes a new fixture object per test, so assets registered by one test are not found
// by the next.
class ColladaTest : public FileTreeTest {
 protected:
  void SetUp() override {
    // The manager already exists at this point, as its member initialiser runs when the fixture
    // object is constructed, before SetUp.
    FileTreeTest::SetUp();
    TContainerFile::RegisterKinds();
  }
  void TearDown() override {
    // The test body has returned by now, so the shared pointers it held in locals are gone before
    // the manager is deleted. The manager goes before the base class takes its own state down.
    delete manager;
    FileTreeTest::TearDown();
  }
  // Puts the document below "assets/" and loads it on this thread.
  std::shared_ptr<TContainerFile> Load(const std::string& name, const std::string& text) {
    // The file is written before the folder is mounted and the container requested. The name is
    // relative to "assets/", so "ships/triangles.dae" is both the asset's name and the start of
    // its keys, as in "ships/triangles<Hull>".
    Put("assets/" + name, text);
    FileIndexMountFolder(str("assets"), str());
    // With the load finished on return, callers can check the load state and the log straight
    // away, without running the loader.
    return TContainerFile::Get(str(name.c_str()), true);
  }
  // Counts occurrences in everything logged so far in the test, not just by the latest Load. Texts
  // that include the file name keep the cases of one test apart.
  size_t Count(const std::string& text) const {
    // One copy is searched throughout, so the positions found stay valid for the next search.
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  // The log lines that hold both texts.
  size_t Lines(const std::string& a, const std::string& b) const {
    // A line counts once however often it holds the texts, whereas Count would count each
    // occurrence.
    std::istringstream log(Log());
    size_t n = 0;
    for (std::string line; std::getline(log, line);)
      if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) ++n;
    return n;
  }

  // Owned by the fixture and deleted in TearDown. Tests use it to look assets up by their
  // registered keys and, where a queued load matters, to run the loader.
  TAssetManager* manager = new TAssetManager;
};

// Gives null for a null mesh as well as for one of another class, so callers assert the result
// before reading vertices from it.
std::shared_ptr<TMeshImpl> AsMeshImpl(const std::shared_ptr<TMesh>& mesh) {
  return std::dynamic_pointer_cast<TMeshImpl>(mesh);
}

// ---------------------------------------------------------------------------------------------
// Text splitting, arrays and accessors

TEST(ColladaText, ListsSplitOnAnyWhiteSpaceAndRefuseBadTokens) {
  std::vector<float> floats;
  // Runs of spaces, a tab, a line feed and a carriage return with line feed all separate values
  // here. An exponent and a leading plus are accepted: "5e-1" reads as 0.5 and "+6" as 6.
  ASSERT_TRUE(ParseFloatList("1  2\n3\t4\r\n 5e-1 +6 ", floats));
  EXPECT_EQ(floats, (std::vector<float>{1, 2, 3, 4, 0.5f, 6}));
  // One bad token refuses the whole list. The number parser itself would take "nan" and "inf", so
  // the finite check has to catch them, and a comma is neither a separator nor a decimal point.
  const char* badFloats[] = {"1 x 3", "1 nan", "inf", "1.5.2", "1,5"};
  for (const char* text : badFloats) {
    std::vector<float> out;
    EXPECT_FALSE(ParseFloatList(text, out)) << text;
  }
  std::vector<int32_t> ints;
  ASSERT_TRUE(ParseIntList(" 5 6 \n-1\t7 ", ints));
  EXPECT_EQ(ints, (std::vector<int32_t>{5, 6, -1, 7}));  // a trailing space adds nothing
  // A fraction, a value beyond 32 bits and a letter. The first must not be read as 2 with the rest
  // dropped.
  const char* badInts[] = {"1 2.5", "99999999999", "1 a"};
  for (const char* text : badInts) {
    std::vector<int32_t> out;
    EXPECT_FALSE(ParseIntList(text, out)) << text;
  }
  // Names are not cut: two long names differing after 31 characters stay apart.
  std::vector<str> names;
  ParseNameList("a_very_long_bone_name_of_the_rig_left\n a_very_long_bone_name_of_the_rig_right", names);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_STREQ(names[0].c_str(), "a_very_long_bone_name_of_the_rig_left");
  EXPECT_STREQ(names[1].c_str(), "a_very_long_bone_name_of_the_rig_right");

  TMat4 m;
  // The factor 0.01 applies to the last column alone: 100, 200 and 300 become 1, 2 and 3, while
  // the ones on the diagonal stay 1.
  ASSERT_TRUE(ParseMatrixText("1 0 0 100\n0 1 0 200\n0 0 1 300\n0 0 0 1", 0.01f, m));
  EXPECT_TRUE(mtest::NearMat(m, mtest::Translation(1, 2, 3)));
  EXPECT_FALSE(ParseMatrixText("1 0 0 0 0 1 0 0 0 0 1 0 0 0 0", 1, m));       // fifteen
  EXPECT_FALSE(ParseMatrixText("1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1", 1, m));   // seventeen
  // Type names compare without regard to case, and the size is the product of the two dimensions:
  // 4 times 4 is 16, 3 times 2 is 6. A type without dimensions counts as one value, and so does an
  // unknown one.
  EXPECT_EQ(ColladaParamSize("FLOAT4x4"), 16);
  EXPECT_EQ(ColladaParamSize("name"), 1);
  EXPECT_EQ(ColladaParamSize("float3x2"), 6);
  EXPECT_EQ(ColladaParamSize("unknown"), 1);
}

// The lists read plain decimals on a quick path; every token must still read as the full
// number parser reads it, bit for bit, and the same tokens must be refused.
TEST(ColladaText, NumbersReadBitForBitAsTheFullParserReadsThem) {
  // The reference for floats. std::from_chars takes no leading plus, so one is skipped first,
  // which makes "+-1" readable as -1 while "++5" stays refused. The end has to reach the end of
  // the token, so "1.5x" is refused, and the finite check turns down "inf" and "nan".
  auto fullFloat = [](const std::string& token, float& out) {
    const char* first = token.data() + (!token.empty() && token[0] == '+');
    const auto [end, error] = std::from_chars(first, token.data() + token.size(), out);
    return error == std::errc() && end == token.data() + token.size() && std::isfinite(out);
  };
  // The same reference for integers. For "1.5" the parser stops at the point, short of the token's
  // end, and 2147483648 comes back with an error because it is one past the 32-bit range.
  auto fullInt = [](const std::string& token, int32_t& out) {
    const char* first = token.data() + (!token.empty() && token[0] == '+');
    const auto [end, error] = std::from_chars(first, token.data() + token.size(), out);
    return error == std::errc() && end == token.data() + token.size();
  };
  // Hand-picked edges: signs without digits, doubled signs and points, the integers around 2 to
  // the 24th where floats stop holding each whole number, the largest float, the limits of 32-bit
  // integers, and zeros that lengthen a token without changing its value.
  std::vector<std::string> tokens = {
      "0", "-0", "0.0", "-0.000000", "1", "+1", "+-1", "-", "+", "1.", ".5", "-.5", "1..2", "1.5x", "0x10", "1e3",
      "1E-3", "2.5e+2", "16777216", "16777217", "16777219", "-16777217", "8388609.5", "33554435", "0.1", "0.3",
      "3.4028235e38", "3.5e38", "1e-50", "123456789012345", "1234567890123456", "12345678.9012345",
      "0.000000000000001", "0.0000000000000001", "000000000000000000001", "2147483647", "2147483648",
      "-2147483648", "-2147483649", "99999999999", "00000000002147483647", "--5", "++5", "5-3", "17.669678",
      "-6.713867", "0.816518", "inf", "nan", "1,5"};
  // Generated decimals of 1 to 17 digits with the point anywhere, as exporters write them.
  uint64_t state = 12345;
  auto next = [&state]() {
    // The product wraps in 64 bits, which is defined for unsigned types. The result takes the
    // upper 31 bits, as the low bits of such a generator repeat after short periods.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state >> 33);
  };
  for (int i = 0; i < 60000; ++i) {
    const int digits = 1 + int(next() % 17);
    std::string token = next() % 3 == 0 ? "-" : "";
    // The point's position runs from 0 to the number of digits. Both ends produce no point at all,
    // since the loop writes it only before a digit other than the first: three digits with the
    // point at 1 might give "4.07", with 0 or 3 "407".
    const int point = int(next() % uint32_t(digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point && d > 0) token += '.';
      token += char('0' + next() % 10);
    }
    tokens.push_back(token);
  }
  // Halfway cases between neighbouring floats, where a rounding through double can go wrong.
  for (uint32_t m = (1u << 24) + 1; m < (1u << 24) + 200; m += 2) tokens.push_back(std::to_string(m));
  for (int i = 0; i < 3000; ++i) {
    const float f = 1.0f + float(next() % 1000000) * 1.5e-5f;  // below 16: the halfway points need many digits
    // The mean of two neighbouring floats needs only one bit more than a float has, so a double
    // holds it exactly. The rounding happens afterwards, when it is printed with 15 digits.
    const double half = (double(f) + double(std::nextafter(f, 2 * f))) / 2;
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", half);  // near the halfway point, rarely on it
    tokens.push_back(text);
  }

  // Each token goes through both list readers, whatever kind of number it is, so "1.5" also has to
  // be refused as an integer. The white space added around it brings the splitting into play.
  for (const std::string& token : tokens) {
    SCOPED_TRACE(token);
    std::vector<float> floats;
    float expected = 0.0f;
    const bool readable = fullFloat(token, expected);
    // Compares acceptance before value: a token refused by the reference has to be refused by the
    // list reader too. The assertion ends the test at the first difference, instead of reporting
    // thousands of tokens.
    ASSERT_EQ(ParseFloatList(" " + token + "\n", floats), readable);
    if (readable) {
      ASSERT_EQ(floats.size(), 1u);
      // Compares the bit patterns, because 0 and -0 are equal as floats and a lost sign would pass
      // unnoticed.
      uint32_t a = 0, b = 0;
      std::memcpy(&a, &floats[0], 4);
      std::memcpy(&b, &expected, 4);
      ASSERT_EQ(a, b) << floats[0] << " against " << expected;
    }
    std::vector<int32_t> ints;
    int32_t expectedInt = 0;
    const bool integer = fullInt(token, expectedInt);
    ASSERT_EQ(ParseIntList(token + " ", ints), integer);
    if (integer) {
      ASSERT_EQ(ints.size(), 1u);
      ASSERT_EQ(ints[0], expectedInt);
    }
  }
}

// Reads several sources into one collection and looks them up by id, covering padded integer
// arrays, unnamed parameters, an offset with a stride, and an accessor that refers to its own
// source.
TEST(ColladaSources, ArraysAndAccessorsFollowTheirAttributes) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(R"(<mesh>
    <source id="a"><float_array id="a-array" count="3">1
      2   3</float_array></source>
    <source id="b"><int_array id="b-array" count="4">5 6</int_array></source>
    <source id="c">
      <float_array id="c-array" count="12">0 1 2 3 4 5 6 7 8 9 10 11</float_array>
      <technique_common><accessor source="#c-array" count="3" stride="3" offset="1">
        <param name="X" type="float"/><param type="float"/><param name="Z" type="float"/>
      </accessor></technique_common>
    </source>
    <source id="self">
      <float_array id="other" count="2">7 8</float_array>
      <technique_common><accessor source="#self" count="2"><param name="V" type="float"/></accessor></technique_common>
    </source>
    <source id="self">
      <float_array id="other2" count="1">9</float_array>
      <technique_common><accessor source="#other2" count="1"><param name="V" type="float"/></accessor></technique_common>
    </source>
  </mesh>)"));
  TColladaSources sources;
  // The sources go in document order into the same collection. The order matters for the source
  // "self", whose accessor resolves to the array read just before it.
  for (pugi::xml_node source = document.first_child().child("source"); source; source = source.next_sibling("source"))
    EXPECT_TRUE(sources.ReadSource(source, "test"));
  EXPECT_EQ(*sources.FindFloatArray("a-array"), (std::vector<float>{1, 2, 3}));
  // The text holds two of the four integers counted; the remaining places are filled with zeros.
  // Float arrays have no such rule, as the refused "short float text" below shows.
  EXPECT_EQ(*sources.FindIntArray("b-array"), (std::vector<int32_t>{5, 6, 0, 0}));
  const TColladaAccessor* c = sources.FindFloatAccessor("c");
  ASSERT_NE(c, nullptr);
  // The second parameter has no name, so it is left out of the offsets but still takes its place
  // in the stride. Parameter 1 is therefore Z, two values into the item.
  EXPECT_EQ(c->parameterOffsets, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(c->GetFloat(2, 1), 9.0f);  // array[2 * 3 + 2 + 1]
  EXPECT_EQ(c->GetFloat(3, 0), 0.0f);  // past the items
  EXPECT_EQ(c->GetFloat(0, 2), 0.0f);  // past the parameters
  // An accessor naming its own source takes the array read just before; a second source of
  // the same id keeps the first accessor.
  const TColladaAccessor* self = sources.FindFloatAccessor("self");
  ASSERT_NE(self, nullptr);
  // Item 1 of the first array (7, 8) is 8. Had the second source replaced the accessor, its single
  // item 9 would leave item 1 past the end, and the answer would be 0.
  EXPECT_EQ(self->GetFloat(1, 0), 8.0f);
}

// Covers arrays whose count and text disagree and accessors whose last read would fall outside the
// array. Bounds are checked while the source is read, so a refused source never hands out an
// accessor.
TEST(ColladaSources, SourcesThatWouldReadOutsideTheirArraysAreRefused) {
  // Worked bounds: 3 items of stride 3 need 9 values where 6 exist. Three parameters on a stride
  // of 2 make item 1 reach index 4 of an array of 4. An offset of 1 puts item 1 at index 2 of an
  // array of 2.
  struct Case {
    const char* label;
    const char* source;
  } cases[] = {
      {"array without count", R"(<source id="s"><float_array id="s-a">1 2</float_array></source>)"},
      {"negative count", R"(<source id="s"><float_array id="s-a" count="-2">1 2</float_array></source>)"},
      {"short float text", R"(<source id="s"><float_array id="s-a" count="3">1 2</float_array></source>)"},
      {"short name text", R"(<source id="s"><Name_array id="s-a" count="3">a b</Name_array></source>)"},
      {"accessor without count", R"(<source id="s"><float_array id="s-a" count="2">1 2</float_array>
         <technique_common><accessor source="#s-a"><param name="X" type="float"/></accessor></technique_common></source>)"},
      {"items past the array", R"(<source id="s"><float_array id="s-a" count="6">1 2 3 4 5 6</float_array>
         <technique_common><accessor source="#s-a" count="3" stride="3"><param name="X" type="float"/>
         <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>)"},
      {"parameters past the stride", R"(<source id="s"><float_array id="s-a" count="4">1 2 3 4</float_array>
         <technique_common><accessor source="#s-a" count="2" stride="2"><param name="X" type="float"/>
         <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>)"},
      {"offset past the array", R"(<source id="s"><float_array id="s-a" count="2">1 2</float_array>
         <technique_common><accessor source="#s-a" count="2" offset="1"><param name="X" type="float"/></accessor>
         </technique_common></source>)"},
      {"negative stride", R"(<source id="s"><float_array id="s-a" count="2">1 2</float_array>
         <technique_common><accessor source="#s-a" count="1" stride="-1"><param name="X" type="float"/></accessor>
         </technique_common></source>)"},
      {"unknown array", R"(<source id="s"><technique_common><accessor source="#nothing" count="1">
         <param name="X" type="float"/></accessor></technique_common></source>)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(test.source));
    // A new collection per case, so that no array of an earlier case can satisfy the reference to
    // "s-a".
    TColladaSources sources;
    EXPECT_FALSE(sources.ReadSource(document.first_child(), "test"));
    EXPECT_EQ(sources.FindFloatAccessor("s"), nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// Documents

TEST_F(ColladaTest, DocumentsThatAreNotColladaAreRefusedWithTheirLine) {
  // The empty text and the one with mismatched tags give the same message, as neither yields a
  // root element. The third parses well but fails on the element name, which is compared with its
  // case.
  struct Case {
    const char* file;
    const char* text;
    const char* line;
  } cases[] = {
      {"empty.dae", "", "ERROR: Collada File empty.dae has no root element."},
      {"broken.dae", "<COLLADA><library_geometries></COLLADA>", "ERROR: Collada File broken.dae has no root element."},
      {"lower.dae", "<collada/>", "ERROR: Collada File lower.dae missing 'COLLADA' element."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.file);
    const auto container = Load(test.file, test.text);
    // A failed load still returns a container, and its state tells the failure. The log line has
    // to appear exactly once.
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetLoadState(), TAsset::kFailed);
    EXPECT_EQ(Count(test.line), 1u) << Log();
  }
  // The document is well formed; only its depth of 5000 nodes gets it refused. The limit keeps
  // code that walks the nodes recursively from running out of stack.
  std::string deep = "<COLLADA>";
  for (int i = 0; i < 5000; ++i) deep += "<node>";
  for (int i = 0; i < 5000; ++i) deep += "</node>";
  deep += "</COLLADA>";
  EXPECT_EQ(Load("deep.dae", deep)->GetLoadState(), TAsset::kFailed);
  EXPECT_EQ(Count("ERROR: Collada File deep.dae nests its elements too deeply."), 1u);
  // No such file was put into the tree. The result is again a container in the failed state rather
  // than null.
  EXPECT_EQ(TContainerFile::Get("missing.dae", true)->GetLoadState(), TAsset::kFailed);
}

TEST_F(ColladaTest, CompressedXmlIsNotReadOnThisPath) {
  // A good document packed into the compressed container (which unpacks to it again) is not
  // XML to the importer; the same document plain loads.
  const std::string document = DaeFixture("triangles.dae");
  const std::string packed = ZxmlPack(document);
  std::string unpacked;
  // Unpacking the packed bytes first shows that they are sound, so the failure that follows comes
  // from the importer not taking compressed input.
  ASSERT_TRUE(ZxmlUnpack(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), unpacked, "test"));
  ASSERT_EQ(unpacked, document);
  const auto container = Load("packed.dae", packed);
  EXPECT_EQ(container->GetLoadState(), TAsset::kFailed);
  EXPECT_EQ(Count("ERROR: Collada File packed.dae has no root element."), 1u);
  EXPECT_EQ(Load("plain.dae", document)->GetLoadState(), TAsset::kLoaded) << Log();
}

// ---------------------------------------------------------------------------------------------
// Geometry

TEST_F(ColladaTest, TrianglesBecomeWeldedMeshesRegisteredUnderTheGeometryId) {
  const auto container = Load("ships/triangles.dae", DaeFixture("triangles.dae"));
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  // The set keeps the order of the document, which is why the first and second mesh can be taken
  // by position below.
  ASSERT_EQ(container->GetMeshes().Size(), 2);  // two triangle lists; the polylist is not read
  EXPECT_TRUE(container->GetModels().IsEmpty());
  auto first = AsMeshImpl(*container->GetMeshes().begin());
  auto second = AsMeshImpl(*(++container->GetMeshes().begin()));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->GetName().c_str(), "Hull");
  EXPECT_STREQ(second->GetName().c_str(), "Hull");
  // Registered as Hull and Hull_ while running, and the container's key names the last.
  EXPECT_EQ(manager->Find("Hull"), first);
  EXPECT_EQ(manager->Find("Hull_"), second);
  EXPECT_EQ(manager->Find("ships/triangles<Hull>"), second);

  // Six groups of three values; (0,0,0) and (2,0,0) are welded, position 3 has its own normal.
  EXPECT_EQ(first->GetPrimitiveType(), 4);
  // The second triangle reuses vertices 0 and 2, so six corners make four vertices. A corner is
  // welded only when its normal and texture coordinates match as well as its position.
  EXPECT_EQ(first->GetIndexList(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
  ASSERT_EQ(first->GetVertexCount(), 4);
  const TVertexPNT* v = first->GetVerticesPNT();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(mtest::Near3(v[2].position, TVec3(1, 1, 0)));
  EXPECT_TRUE(mtest::Near3(v[3].normal, TVec3(0, 0, -1)));
  EXPECT_FLOAT_EQ(v[0].uv.x, 0.25f);
  EXPECT_FLOAT_EQ(v[0].uv.y, 0.25f);  // 1 - 0.75
  // Without normals in the document they are generated.
  ASSERT_EQ(second->GetVertexCount(), 3);
  // Either direction is accepted for the generated normal: the triangle lies in the xy plane, and
  // the test does not fix which side counts as the front.
  EXPECT_TRUE(mtest::Near3(second->GetVerticesPNT()[0].normal, TVec3(0, 0, 1)) ||
              mtest::Near3(second->GetVerticesPNT()[0].normal, TVec3(0, 0, -1)));
}

// A mesh whose vertices name positions more than once takes the last named, across every
// vertices element, for all its primitives.
TEST_F(ColladaTest, OfSeveralPositionInputsTheLastIsUsed) {
  // A second position source: the fixture's quad twice as large.
  const std::string doubled = R"(<source id="Big-pos">
          <float_array id="Big-pos-array" count="12">0 0 0 2 0 0 2 2 0 0 2 0</float_array>
          <technique_common>
            <accessor source="#Big-pos-array" count="4" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <vertices id="Hull-vtx">)";
  // The two inputs are combined in both orders, so the result shows that position in the document
  // decides, not the name or the size of the source.
  const std::string own = R"(<input semantic="POSITION" source="#Hull-pos"/>)";
  const std::string big = R"(<input semantic="POSITION" source="#Big-pos"/>)";
  // In the third case the text closes the first vertices element and opens another, which the
  // fixture's own closing tag then ends. The primitives go on naming "Hull-vtx", yet have to take
  // the positions of the later element.
  const struct {
    const char* name;
    std::string vertices;  // what follows the vertices element's opening tag
    float corner;          // the quad's far corner
  } cases[] = {
      {"own then big", own + big, 2.0f},
      {"big then own", big + own, 1.0f},
      {"big in a later vertices element", own + "</vertices><vertices id=\"More-vtx\">" + big, 2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The new source goes in front of the vertices element, and its text ends by opening that
    // element again, as the replacement removed the original tag. The second edit then swaps the
    // fixture's own input for the case's inputs.
    std::string text = Replaced(DaeFixture("triangles.dae"), "<vertices id=\"Hull-vtx\">", doubled);
    text = Replaced(text, R"(<input semantic="POSITION" source="#Hull-pos"/>)", c.vertices);
    const auto container = Load(std::string("positions/") + c.name + ".dae", text);
    ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
    ASSERT_EQ(container->GetMeshes().Size(), 2);
    // Both triangle lists are checked, since the choice of positions holds for the whole mesh.
    // Vertex 2 is the quad's far corner in either list: (1, 1, 0) from the fixture's source or (2,
    // 2, 0) from the doubled one.
    for (const auto& mesh : container->GetMeshes()) {
      const auto impl = AsMeshImpl(mesh);
      ASSERT_NE(impl, nullptr);
      ASSERT_GE(impl->GetVertexCount(), 3);
      EXPECT_TRUE(mtest::Near3(impl->GetVerticesPNT()[2].position, TVec3(c.corner, c.corner, 0)));
    }
  }
}

// Loads one document per kind and checks that the strip, fan or line type reaches the mesh
// unchanged, with no conversion to a triangle list.
TEST_F(ColladaTest, EachPrimitiveKindKeepsItsPrimitiveType) {
  // The fixture's second triangle list replaced by one primitive of each kind.
  const struct {
    const char* kind;
    const char* indices;
    int32_t type;
  } cases[] = {{"triangles", "0 1 2", 4}, {"trifans", "0 1 2", 6}, {"tristrips", "0 1 2", 5},
               {"lines", "0 1", 2},       {"linestrip", "0 1", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Only the element name and the index list vary. The single input at offset 0 means that each
    // index value is one corner.
    const std::string element = std::string("<") + c.kind +
                                R"( material="mat1" count="1"><input semantic="VERTEX" source="#Hull-vtx" offset="0"/><p>)" +
                                c.indices + "</p></" + c.kind + ">";
    const std::string name = std::string("kinds/") + c.kind + ".dae";
    const auto container = Load(name, Replaced(DaeFixture("triangles.dae"), R"(<triangles material="mat1" count="1">
          <input semantic="VERTEX" source="#Hull-vtx" offset="0"/>
          <p>0 1 2</p>
        </triangles>)", element));
    ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
    // The fixture's first triangle list stays in place and is read first, so the replaced
    // primitive is the second mesh for each of the kinds.
    ASSERT_EQ(container->GetMeshes().Size(), 2);
    // Kinds are read in the order triangles, trifans, tristrips, lines, linestrip.
    const auto last = AsMeshImpl(*(++container->GetMeshes().begin()));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetPrimitiveType(), c.type);
  }
}

// The fixture's colours have three values and must come out with full alpha. The second half gives
// them a fourth value and expects it to be used as the alpha.
TEST_F(ColladaTest, ColouredVerticesAreOpaqueUnlessTheColourHasAFourthValue) {
  const auto container = Load("arm.dae", DaeFixture("arm.dae"));
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  auto base = AsMeshImpl(container->FindMesh("arm_base"));
  ASSERT_NE(base, nullptr);
  ASSERT_NE(base->GetVertices(), nullptr);
  EXPECT_EQ(base->GetPrimitiveType(), 5);  // the strip stays a strip
  // Alpha is in the top byte, followed by red, green and blue: vertex 0 takes the first colour,
  // red, and vertex 4 the third, blue.
  EXPECT_EQ(base->GetVertices()[0].color.GetValue(), 0xFFFF0000u);
  EXPECT_EQ(base->GetVertices()[4].color.GetValue(), 0xFF0000FFu);

  // The three edits belong together: the array grows from 9 to 12 values, the stride from 3 to 4,
  // and a parameter A is added. Without the wider stride the accessor would read each colour from
  // the wrong place, and without the parameter the fourth value would not be seen.
  const std::string rgba = Replaced(
      Replaced(Replaced(DaeFixture("arm.dae"), R"(count="9">1 0 0  0 1 0  0 0 1)", R"(count="12">1 0 0 0.5  0 1 0 1  0 0 1 0)"),
               R"(<accessor source="#arm-col-array" count="3" stride="3">)", R"(<accessor source="#arm-col-array" count="3" stride="4">)"),
      R"(<param name="B" type="float"/>)", R"(<param name="B" type="float"/><param name="A" type="float"/>)");
  const auto translucent = Load("rgba.dae", rgba);
  ASSERT_EQ(translucent->GetLoadState(), TAsset::kLoaded) << Log();
  auto coloured = AsMeshImpl(translucent->FindMesh("arm_base"));
  ASSERT_NE(coloured, nullptr);
  // 0.5 times 255 is 127.5, and the fraction is dropped.
  EXPECT_EQ(coloured->GetVertices()[0].color.GetAlpha(), 127);
  EXPECT_EQ(coloured->GetVertices()[4].color.GetAlpha(), 0);
}

// ---------------------------------------------------------------------------------------------
// Skins, skeletons, scenes

TEST_F(ColladaTest, ASkinControllerWithASkeletonMakesASkinnedModel) {
  const auto container = Load("arm.dae", DaeFixture("arm.dae"));
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  // The skin is an additional mesh under the controller's id "arm"; the geometry "arm_base" stays
  // available on its own.
  EXPECT_EQ(container->GetMeshes().Size(), 2);  // the geometry and the skin
  auto skin = std::dynamic_pointer_cast<TSkinMesh>(container->FindMesh("arm"));
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(manager->Find("arm<arm>"), skin);
  // The names keep the order of the joint source. The bone numbers in the weights below index this
  // list: 0 is "upper", 1 is "lower".
  EXPECT_EQ(skin->GetBoneNames(), (std::vector<str>{"upper", "lower"}));
  const auto& weights = skin->GetWeights();
  ASSERT_EQ(weights.size(), 6u);
  // Vertex 0 follows a single bone, so all of its weight is in the first slot.
  EXPECT_EQ(weights[0].bones[0], 0);
  EXPECT_FLOAT_EQ(weights[0].weights[0], 1.0f);
  // Equal weights: the larger bone index first.
  EXPECT_EQ(weights[2].bones[0], 1);
  EXPECT_EQ(weights[2].bones[1], 0);
  EXPECT_FLOAT_EQ(weights[2].weights[0], 0.5f);
  EXPECT_FLOAT_EQ(weights[2].weights[1], 0.5f);

  auto model = std::dynamic_pointer_cast<TSkinnedModel>(container->FindModel("arm_model"));
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->GetSkeleton(), nullptr);
  const auto& bones = model->GetSkeleton()->GetBones();
  ASSERT_EQ(bones.size(), 2u);
  // The skeleton carries the name of its root bone.
  EXPECT_STREQ(model->GetSkeleton()->GetName().c_str(), "upper");
  // A bone has two names. "lower" is the one the skin's joint list uses, while "lower_node" is the
  // node id by which animation channels find it. Mixing them up would leave the skin or the
  // animation without its bone.
  EXPECT_STREQ(bones[1].GetName().c_str(), "lower");
  EXPECT_STREQ(bones[1].GetNodeId().c_str(), "lower_node");
  EXPECT_EQ(bones[1].GetParentIndex(), 0);
  EXPECT_TRUE(mtest::NearMat(bones[1].GetLocalMatrix(), mtest::Translation(1, 0, 0)));
  ASSERT_EQ(model->GetMeshes().Size(), 1);
  const auto& entry = *model->GetMeshes().begin();
  // The model's entry holds the same skin object that the container lists, not a second copy, and
  // is attached to the node that instantiates the controller.
  EXPECT_EQ(entry.mesh, skin);
  EXPECT_STREQ(entry.attachNode.c_str(), "arm_holder");
  ASSERT_NE(entry.effect, nullptr);  // bound through mat0 -> Wood
}

// Poses the same arm from both formats and compares the skinned vertices. It covers bind matrices,
// weights, vertex order, colours and texture coordinates at once, as a difference in any of them
// moves or alters a vertex.
TEST_F(ColladaTest, PosedVerticesMatchTheSameModelReadFromP3d) {
  const auto dae = Load("arm.dae", DaeFixture("arm.dae"));
  // Loaded under another base name, so the assets of the two containers register under different
  // keys in the one manager.
  const auto p3d = Load("arm_p3d.p3d", ReadFile(mtest::FixtureDir() + "/skin.p3d"));
  ASSERT_EQ(dae->GetLoadState(), TAsset::kLoaded) << Log();
  ASSERT_EQ(p3d->GetLoadState(), TAsset::kLoaded) << Log();
  auto daeModel = std::dynamic_pointer_cast<TSkinnedModel>(dae->FindModel("arm_model"));
  auto p3dModel = std::dynamic_pointer_cast<TSkinnedModel>(p3d->FindModel("arm_model"));
  auto daeSkin = std::dynamic_pointer_cast<TSkinMesh>(dae->FindMesh("arm"));
  auto p3dSkin = std::dynamic_pointer_cast<TSkinMesh>(p3d->FindMesh("arm"));
  ASSERT_TRUE(daeModel && p3dModel && daeSkin && p3dSkin);

  for (float degrees : {0.0f, 90.0f, -45.0f}) {
    SCOPED_TRACE(degrees);
    for (const auto& model : {daeModel, p3dModel}) {
      TSkeleton& skeleton = *model->GetSkeleton();
      const int32_t lower = skeleton.FindBoneByName("lower");
      // The index is signed and is converted to size_t below, where a negative one would turn into
      // a huge position.
      ASSERT_GE(lower, 0);
      // The pose replaces the bone's local transform, so it repeats the bind translation (1, 0,
      // 0). At 0 degrees it equals the bind pose, and the other angles only turn the bone about
      // its joint.
      skeleton.GetBones()[size_t(lower)].SetPose(mtest::RotationZ(degrees), TVec3(1, 0, 0), TVec3(1, 1, 1));
      skeleton.UpdateBones();
    }
    // The skeletons have to be updated before this step, because the skin takes its vertices from
    // the current bone matrices. Skipping UpdateBones would compare the poses of the previous
    // angle.
    daeSkin->UpdateSkin(*daeModel->GetSkeleton());
    p3dSkin->UpdateSkin(*p3dModel->GetSkeleton());
    ASSERT_EQ(daeSkin->GetVertexCount(), p3dSkin->GetVertexCount());
    const TVertex* a = daeSkin->GetVertices();
    const TVertex* b = p3dSkin->GetVertices();
    ASSERT_TRUE(a && b);
    for (int32_t i = 0; i < daeSkin->GetVertexCount(); ++i) {
      EXPECT_TRUE(mtest::Near3(a[i].position, b[i].position)) << "vertex " << i;
      EXPECT_EQ(a[i].color.GetValue(), b[i].color.GetValue()) << "vertex " << i;
      EXPECT_FLOAT_EQ(a[i].uv.x, b[i].uv.x);
      EXPECT_FLOAT_EQ(a[i].uv.y, b[i].uv.y);
    }
    // The tip follows the lower bone: its bind offset (1, -0.25, 0) from the joint, turned.
    const TMat4 turn = QuatToMatrix(mtest::RotationZ(degrees));
    // Worked for 90 degrees: the offset (1, -0.25) turns into (0.25, 1), and adding the joint at x
    // = 1 gives (1.25, 1, 0). At 0 degrees the tip is at (2, -0.25, 0).
    const TVec3 tip(turn.Row(0).x - 0.25f * turn.Row(0).y + 1, turn.Row(1).x - 0.25f * turn.Row(1).y,
                    turn.Row(2).x - 0.25f * turn.Row(2).y);
    // Both models go through the same skinning class, so an error in it would leave them equal.
    // This check against a position worked out by hand would still show it.
    EXPECT_TRUE(mtest::Near3(a[4].position, tip));
  }
  EXPECT_EQ(daeSkin->GetIndexCount(), p3dSkin->GetIndexCount());
}

// A vertex stores four influences at most. The test gives vertex 0 five and checks which one is
// dropped, how equal weights are ordered, and that the remaining four are scaled to a sum of 1.
TEST_F(ColladaTest, FiveInfluencesKeepTheHeaviestFourRenormalised) {
  // Four edits that have to agree: new weight values, an accessor over four of them, an influence
  // count of 5 for the first vertex, and five bone and weight pairs in place of its single one.
  // The pairs of the other vertices follow unchanged.
  const std::string text = Replaced(
      Replaced(Replaced(Replaced(DaeFixture("arm.dae"), R"(count="2">1 0.5</float_array>)",
                                 R"(count="4">0.1 0.4 0.2 0.5</float_array>)"),
                        R"(<accessor source="#arm-weights-array" count="2" stride="1">)",
                        R"(<accessor source="#arm-weights-array" count="4" stride="1">)"),
               "<vcount>1 1 2 2 1 1</vcount>", "<vcount>5 1 2 2 1 1</vcount>"),
      "<v>0 0  0 0", "<v>0 0 1 1 0 2 1 2 1 0  0 0");
  const auto container = Load("five.dae", text);
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  auto skin = std::dynamic_pointer_cast<TSkinMesh>(container->FindMesh("arm"));
  ASSERT_NE(skin, nullptr);
  const TSkinWeights& w = skin->GetWeights()[0];
  // 0.1 (bone 0), 0.4 (1), 0.2 (0), 0.2 (1), 0.1 (1): the 0.1 of bone 1 is kept.
  EXPECT_NEAR(w.weights[0], 0.4f / 0.9f, 1e-6);
  EXPECT_NEAR(w.weights[1], 0.2f / 0.9f, 1e-6);
  EXPECT_NEAR(w.weights[2], 0.2f / 0.9f, 1e-6);
  EXPECT_NEAR(w.weights[3], 0.1f / 0.9f, 1e-6);
  // Of the two weights of 0.2, bone 1 comes before bone 0, as the larger index goes first.
  // Influences of the same bone are not merged: bone 1 holds three of the four slots.
  EXPECT_EQ(w.bones[0], 1);
  EXPECT_EQ(w.bones[1], 1);
  EXPECT_EQ(w.bones[2], 0);
  EXPECT_EQ(w.bones[3], 1);
}

// A position welded into two vertices (another colour index) gives both the position's
// influences; the vertices keep their creation order.
TEST_F(ColladaTest, EveryVertexMadeFromAPositionTakesItsInfluences) {
  // The strip gets a seventh corner "4 0 4": position 4 again, but with colour 0 instead of 2. The
  // count rises from 4 to 5 to match, as a strip of n corners has n - 2 triangles.
  const std::string text =
      Replaced(Replaced(DaeFixture("arm.dae"), R"(<tristrips material="mat0" count="4">)",
                        R"(<tristrips material="mat0" count="5">)"),
               "<p>0 0 0  1 0 1  2 1 2  3 1 3  4 2 4  5 2 5</p>", "<p>0 0 0  1 0 1  2 1 2  3 1 3  4 2 4  5 2 5  4 0 4</p>");
  const auto container = Load("shared.dae", text);
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  auto skin = std::dynamic_pointer_cast<TSkinMesh>(container->FindMesh("arm"));
  ASSERT_NE(skin, nullptr);
  // Six corners of the fixture plus the new one. It is not welded with vertex 4, because their
  // colours differ, and it comes last in the creation order.
  ASSERT_EQ(skin->GetVertexCount(), 7);
  const auto& weights = skin->GetWeights();
  ASSERT_EQ(weights.size(), 7u);
  for (int i = 0; i < 4; ++i) {
    // The weights are compared exactly: both vertices take the influences of one position, so no
    // rounding can come between them.
    EXPECT_EQ(weights[6].bones[i], weights[4].bones[i]) << i;
    EXPECT_EQ(weights[6].weights[i], weights[4].weights[i]) << i;
  }
  EXPECT_EQ(weights[6].bones[0], 1);  // the tip follows the lower bone
  EXPECT_EQ(weights[0].bones[0], 0);
  // The base mesh holds the vertices before any pose is applied, so the position is the one of the
  // document.
  const TVertex* vertices = skin->GetBaseMesh()->GetVertices();
  ASSERT_NE(vertices, nullptr);
  EXPECT_FLOAT_EQ(vertices[6].position.x, 2.0f);
  EXPECT_NE(vertices[6].color.GetValue(), vertices[4].color.GetValue());
}

// ---------------------------------------------------------------------------------------------
// Units and animations

TEST_F(ColladaTest, AUnitOfACentimetreScalesPositionsAndTranslationsOnly) {
  const auto container = Load("unit.dae", DaeFixture("unit.dae"));
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  auto tri = AsMeshImpl(container->FindMesh("Tri"));
  ASSERT_NE(tri, nullptr);
  // The document's 100 units of a centimetre each make 1.
  EXPECT_TRUE(mtest::Near3(tri->GetVerticesPNT()[1].position, TVec3(1, 0, 0)));
  auto skin = std::dynamic_pointer_cast<TSkinMesh>(container->FindMesh("TriSkin"));
  ASSERT_NE(skin, nullptr);
  // A single influence of 0.5 weighs 1; the inverse bind (translate -1) applies after the bind
  // shape (translate +1).
  EXPECT_FLOAT_EQ(skin->GetWeights()[0].weights[0], 1.0f);
  // The bind shape matrix is folded into the inverse bind matrix, so skinning applies one matrix
  // per bone. Here the translations +1 and -1 cancel and leave the identity.
  EXPECT_TRUE(mtest::NearMat(skin->GetBones()[0].inverseBind, TMat4(), 1e-5f));
  auto model = std::dynamic_pointer_cast<TSkinnedModel>(container->FindModel("Scene"));
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->GetSkeleton(), nullptr);
  // The child node without sid is a bone of its own named NOT_A_BONE.
  ASSERT_EQ(model->GetSkeleton()->GetBones().size(), 2u);
  EXPECT_STREQ(model->GetSkeleton()->GetBones()[1].GetName().c_str(), "NOT_A_BONE");
  EXPECT_TRUE(mtest::NearMat(model->GetSkeleton()->GetBones()[0].GetLocalMatrix(), mtest::Translation(1, 0, 0)));

  // Only the /matrix channel is read: /translate and element targets are skipped.
  ASSERT_EQ(container->GetAnimations().Size(), 1);
  auto animation = std::dynamic_pointer_cast<TSkeletalAnimation>(*container->GetAnimations().begin());
  ASSERT_NE(animation, nullptr);
  ASSERT_EQ(animation->GetChannels().size(), 1u);
  const TAnimationChannel& channel = animation->GetChannels()[0];
  EXPECT_STREQ(channel.nodeId.c_str(), "root_node");
  // The unit scales the key's translation from 100 to 1 but not its scale. The 2 along x comes
  // from the matrix itself and has to survive as it is.
  EXPECT_TRUE(mtest::Near3(channel.translations[0], TVec3(1, 0, 0)));
  EXPECT_TRUE(mtest::Near3(channel.scales[0], TVec3(2, 1, 1)));
  EXPECT_TRUE(mtest::Near4(channel.rotations[0], TVec4(0, 0, 0, 1)));
}

// The unit scales the translation of each matrix it applies to along all three axes: the
// bind shape (100, 400, 500), the inverse bind (-100, -200, -300) and the bone node (100, 200,
// 300), in centimetres.
TEST_F(ColladaTest, AUnitScalesTranslationsAlongEveryAxis) {
  std::string text = DaeFixture("unit.dae");
  // The values differ per axis and per matrix, so a unit applied to x only, or two axes swapped,
  // gives a visibly different result. With the fixture's zeros in y and z such an error would not
  // show.
  text = Replaced(text, "<bind_shape_matrix>1 0 0 100 0 1 0 0 0 0 1 0",
                  "<bind_shape_matrix>1 0 0 100 0 1 0 400 0 0 1 500");
  text = Replaced(text, "count=\"16\">1 0 0 -100 0 1 0 0 0 0 1 0", "count=\"16\">1 0 0 -100 0 1 0 -200 0 0 1 -300");
  text = Replaced(text, "<matrix>1 0 0 100 0 1 0 0 0 0 1 0", "<matrix>1 0 0 100 0 1 0 200 0 0 1 300");
  const auto container = Load("unit_xyz.dae", text);
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  auto skin = std::dynamic_pointer_cast<TSkinMesh>(container->FindMesh("TriSkin"));
  ASSERT_NE(skin, nullptr);
  // The inverse bind (-1, -2, -3) after the bind shape (1, 4, 5).
  EXPECT_TRUE(mtest::NearMat(skin->GetBones()[0].inverseBind, mtest::Translation(0, 2, 2), 1e-5f));
  auto model = std::dynamic_pointer_cast<TSkinnedModel>(container->FindModel("Scene"));
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->GetSkeleton(), nullptr);
  EXPECT_TRUE(mtest::NearMat(model->GetSkeleton()->GetBones()[0].GetLocalMatrix(), mtest::Translation(1, 2, 3)));

  // The matrix readers scale the translation column of what they read.
  const TMat4 scaled = mtest::Translation(1, 2, 3);
  TMat4 parsed;
  // The same check without a container: the matrix text and the matrix source have to scale alike,
  // since node matrices and inverse bind matrices come through different readers.
  ASSERT_TRUE(ParseMatrixText("1 0 0 100 0 1 0 200 0 0 1 300 0 0 0 1", 0.01f, parsed));
  EXPECT_TRUE(mtest::NearMat(parsed, scaled));
  pugi::xml_document document;
  // The one parameter of type float4x4 stands for sixteen values, which is what the stride of 16
  // and the count of one item ask for.
  ASSERT_TRUE(document.load_string(R"(<source id="m"><float_array id="m-a" count="16">1 0 0 100 0 1 0 200 0 0 1 300
    0 0 0 1</float_array><technique_common><accessor source="#m-a" count="1" stride="16">
    <param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>)"));
  TColladaSources sources;
  ASSERT_TRUE(sources.ReadSource(document.first_child(), "test"));
  std::vector<TMat4> read;
  ASSERT_TRUE(ReadMatrixArray(*sources.FindFloatAccessor("m"), 0.01f, read));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(mtest::NearMat(read[0], scaled));
}

// Follows a channel of 4x4 matrix keys into separate rotation, translation and scale keys, which
// the animation can interpolate one by one.
TEST_F(ColladaTest, AMatrixAnimationBecomesRotationTranslationAndScaleKeys) {
  const auto container = Load("arm.dae", DaeFixture("arm.dae"));
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  auto animation = std::dynamic_pointer_cast<TSkeletalAnimation>(container->FindAnimation("animation"));
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(manager->Find("arm<animation>"), animation);
  // The duration is the time of the last key; the keys lie at 0 and 1.5 seconds.
  EXPECT_FLOAT_EQ(animation->GetDuration(), 1.5f);
  ASSERT_EQ(animation->GetChannels().size(), 1u);
  const TAnimationChannel& channel = animation->GetChannels()[0];
  EXPECT_STREQ(channel.nodeId.c_str(), "lower_node");
  ASSERT_EQ(channel.rotations.size(), 2u);
  EXPECT_TRUE(mtest::Near4(channel.rotations[0], TVec4(0, 0, 0, 1)));
  // The key recombines to the matrix of the document (points as columns).
  EXPECT_TRUE(mtest::NearMat(QuatToMatrix(channel.rotations[1]),
                             TMat4(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)));
  EXPECT_TRUE(mtest::Near3(channel.translations[1], TVec3(1, 0, 0)));
  EXPECT_TRUE(mtest::Near3(channel.scales[1], TVec3(1, 1, 1)));
}

// ---------------------------------------------------------------------------------------------
// Images, effects, materials

TEST_F(ColladaTest, ALambertMaterialWithASamplerBecomesATextured3dEffect) {
  // Only the texture's name is checked in this test, so the picture's content does not matter. It
  // has to be in place before the document is loaded, as the importer looks the image up while it
  // builds the effect.
  Put("assets/scenes/hall/textures/wood.png", ReadFile(std::string(KS_FIXTURES_DIR) + "/demo/assets/effects/ember.png"));
  const auto container = Load("scenes/hall/room.dae", DaeFixture("arm.dae"));
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  auto model = container->FindModel("arm_model");
  ASSERT_NE(model, nullptr);
  // The effect belongs to the model's mesh entry, not to the mesh, so one mesh can be drawn with
  // different materials.
  auto effect = std::dynamic_pointer_cast<T3dEffect>(model->GetMeshes().begin()->effect);
  ASSERT_NE(effect, nullptr);
  // The sampler's settings come out as effect modes: NEAREST becomes point filtering and a wrap_s
  // of CLAMP clamps the U direction. The S direction maps to U and T to V.
  EXPECT_EQ(effect->GetShadeMode(), T3dEffect::kShadeGouraud);
  EXPECT_EQ(effect->GetCullMode(), TEffect::kCullNone);
  EXPECT_EQ(effect->GetTextureFilter(), TBasicEffect::kFilterPoint);
  EXPECT_EQ(effect->GetTextureAddressModeU(), TBasicEffect::kAddressClamp);
  EXPECT_EQ(effect->GetTextureAddressModeV(), TBasicEffect::kAddressWrap);
  const TMaterial& material = effect->GetMaterial();
  EXPECT_TRUE(mtest::Near4(material.emissive, TVec4(0.1f, 0.1f, 0.1f, 1)));
  EXPECT_TRUE(mtest::Near4(material.diffuse, TVec4(1, 1, 1, 1)));
  EXPECT_TRUE(mtest::Near4(material.ambient, TVec4(0, 0, 0, 0)));
  EXPECT_EQ(material.power, 0.0f);
  // C:\art\maps\wood.png is looked up in the document's textures folder.
  ASSERT_NE(effect->GetTexture(), nullptr);
  // Only the file name of the image path is kept. The folder is the one of the document with
  // "textures" below it, so the texture is found wherever the document was exported.
  EXPECT_STREQ(effect->GetTexture()->GetName().c_str(), "scenes/hall/textures/wood.png");
}

// A texture registered before the document names it but never loaded (released, or made and
// not yet asked for) is queued for loading by the importer, not drawn empty.
TEST_F(ColladaTest, ARegisteredTextureThatIsNotLoadedIsQueued) {
  Put("assets/scenes/hall/textures/wood.png", ReadFile(std::string(KS_FIXTURES_DIR) + "/demo/assets/effects/ember.png"));
  // The false leaves the texture registered but unloaded, which the two checks below confirm
  // before the document comes in.
  const auto waiting = TSurfaceTexture::New(str("scenes/hall/textures/wood.png"), false);
  ASSERT_EQ(manager->Find("scenes/hall/textures/wood.png"), waiting);
  ASSERT_EQ(waiting->GetLoadState(), TAsset::kNotLoaded);
  const auto container = Load("scenes/hall/room.dae", DaeFixture("arm.dae"));
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  auto effect = std::dynamic_pointer_cast<T3dEffect>(container->FindModel("arm_model")->GetMeshes().begin()->effect);
  ASSERT_NE(effect, nullptr);
  // The importer has to reuse the registered object. A second texture under the same name would
  // leave the first waiting for ever.
  EXPECT_EQ(effect->GetTexture(), waiting);
  // The loader takes it: it leaves the not-loaded state (loaded, or failed without a device).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waiting->GetLoadState() == TAsset::kNotLoaded && std::chrono::steady_clock::now() < deadline) {
    // Queued loads move on only while the loader is updated. The short sleep leaves time to its
    // work instead of spinning.
    manager->UpdateLoader();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(waiting->GetLoadState(), TAsset::kNotLoaded);
}

// Varies the shading element and the sampler of one fixture and checks the resulting effect modes.
// The second part checks that materials naming the same effect share one object.
TEST_F(ColladaTest, ShadingModelsSamplerNamesAndSharedEffects) {
  const std::string base = DaeFixture("arm.dae");
  // Filter names are read without regard to case, wrap names are not: "linear" gives linear
  // filtering, but "clamp" in lower case falls back to wrapping. BORDER turns into clamping, and a
  // texture naming no known sampler gets point filtering and clamping in both directions.
  struct Case {
    const char* label;
    std::string text;
    int32_t shade;
    int32_t filter;
    int32_t u, v;
    float power;
    TVec4 specular;
  } cases[] = {
      {"constant", Replaced(Replaced(base, "<lambert>", "<constant>"), "</lambert>", "</constant>"),
       T3dEffect::kShadeFlat, TBasicEffect::kFilterPoint, TBasicEffect::kAddressClamp, TBasicEffect::kAddressWrap, 0,
       TVec4()},
      {"phong",
       Replaced(Replaced(base, "<lambert>",
                         "<phong><specular><color>0.5 0.25 0 1</color></specular><shininess><float>20</float></shininess>"),
                "</lambert>", "</phong>"),
       T3dEffect::kShadeGouraud, TBasicEffect::kFilterPoint, TBasicEffect::kAddressClamp, TBasicEffect::kAddressWrap,
       20, TVec4(0.5f, 0.25f, 0, 1)},
      {"lower-case names", Replaced(Replaced(base, "NEAREST", "linear"), "<wrap_s>CLAMP", "<wrap_s>clamp"),
       T3dEffect::kShadeGouraud, TBasicEffect::kFilterLinear, TBasicEffect::kAddressWrap, TBasicEffect::kAddressWrap, 0,
       TVec4()},
      {"mirror", Replaced(base, "<wrap_s>CLAMP</wrap_s>", "<wrap_s>MIRROR</wrap_s><wrap_t>BORDER</wrap_t>"),
       T3dEffect::kShadeGouraud, TBasicEffect::kFilterPoint, TBasicEffect::kAddressMirror,
       TBasicEffect::kAddressClamp, 0, TVec4()},
      {"unknown sampler", Replaced(base, R"(texture="wood-sampler")", R"(texture="none")"), T3dEffect::kShadeGouraud,
       TBasicEffect::kFilterPoint, TBasicEffect::kAddressClamp, TBasicEffect::kAddressClamp, 0, TVec4()},
  };
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    // A new file name per case. Under a repeated name the manager could answer with the container
    // it already holds.
    const auto container = Load("shade" + std::to_string(n++) + ".dae", test.text);
    ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
    auto effect = std::dynamic_pointer_cast<T3dEffect>(container->FindModel("arm_model")->GetMeshes().begin()->effect);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetShadeMode(), test.shade);
    EXPECT_EQ(effect->GetTextureFilter(), test.filter);
    EXPECT_EQ(effect->GetTextureAddressModeU(), test.u);
    EXPECT_EQ(effect->GetTextureAddressModeV(), test.v);
    // Power and specular colour come from the phong element alone: 20 and (0.5, 0.25, 0, 1). The
    // other cases expect both at zero.
    EXPECT_EQ(effect->GetMaterial().power, test.power);
    EXPECT_TRUE(mtest::Near4(effect->GetMaterial().specular, test.specular));
  }
  // Two materials of one effect share it: a second instance bound to Wood2 draws with the
  // same object.
  const std::string twice = Replaced(
      base, R"(<node id="arm_holder">)",
      R"(<node id="static_holder"><instance_geometry url="#arm_base"><bind_material><technique_common>
           <instance_material symbol="mat0" target="#Wood2"/></technique_common></bind_material></instance_geometry></node>
         <node id="arm_holder">)");
  const auto container = Load("twice.dae", twice);
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  const auto& entries = container->FindModel("arm_model")->GetMeshes();
  ASSERT_EQ(entries.Size(), 2);
  // Compares the pointers. Wood and Wood2 are separate materials, but both name the same effect,
  // so a change made to it shows on both entries.
  EXPECT_EQ(entries.begin()->effect, (++entries.begin())->effect);
  EXPECT_STREQ(entries.begin()->attachNode.c_str(), "static_holder");
  EXPECT_STREQ((++entries.begin())->attachNode.c_str(), "arm_holder");
}

// ---------------------------------------------------------------------------------------------
// Damaged documents

TEST_F(ColladaTest, DamagedDocumentsAreRefusedWithALogLineAndNoCrash) {
  const std::string arm = DaeFixture("arm.dae");
  const std::string tri = DaeFixture("triangles.dae");
  // A case is one edit to one fixture, with the log line it has to cause. Index groups count from
  // 0: in "p outside its accessor" the sixth corner names position 4, while the source has
  // positions 0 to 3, so the message speaks of group 5.
  struct Case {
    const char* label;
    const std::string* base;
    const char* from;
    const char* to;
    const char* line;
    bool failed;  // the container ends failed (geometry and animations); else only the part is left out
    const char* from2 = nullptr;  // a second change (a closing tag)
    const char* to2 = nullptr;
  } cases[] = {
      {"array without count", &tri, R"(id="Hull-pos-array" count="12")", R"(id="Hull-pos-array")",
       "array Hull-pos-array refused: its count is missing", true},
      {"short float array", &tri, R"(id="Hull-uv-array" count="4">0.25 0.75  1 1)",
       R"(id="Hull-uv-array" count="4">0.25 0.75  1)", "float array Hull-uv-array refused: 3 values for a count of 4",
       true},
      {"word in a float array", &tri, "0 0 1\n            0 0 -1", "0 0 1 0 zero -1",
       "float array Hull-nrm-array refused: a value is not a finite number", true},
      {"accessor without count", &tri, R"(source="#Hull-uv-array" count="2")", R"(source="#Hull-uv-array")",
       "source Hull-uv refused: its accessor has no count", true},
      {"accessor past its array", &tri, R"(source="#Hull-pos-array" count="4")", R"(source="#Hull-pos-array" count="5")",
       "source Hull-pos refused: its accessor reads past the end of its array", true},
      {"no POSITION source", &tri, R"(semantic="POSITION")", R"(semantic="POSITIONS")",
       "refused: its mesh has no POSITION source", true},
      {"no VERTEX input", &tri, R"(<input semantic="VERTEX" source="#Hull-vtx" offset="0"/>
          <p>0 1 2</p>)",
       R"(<input semantic="VERTEXES" source="#Hull-vtx" offset="0"/><p>0 1 2</p>)", "refused: it has no VERTEX input",
       true},
      {"zero inputs", &tri, R"(<input semantic="VERTEX" source="#Hull-vtx" offset="0"/>
          <p>0 1 2</p>)",
       "<p>0 1 2</p>", "refused: it has no inputs", true},
      {"p outside its accessor", &tri, "0 0 0  2 0 0  3 1 1", "0 0 0  2 0 0  4 1 1",
       "refused: index group 5 names an item outside its source", true},
      {"normal index outside", &tri, "0 0 0  2 0 0  3 1 1", "0 0 0  2 0 0  3 2 1",
       "refused: index group 5 names an item outside its source", true},
      {"negative p", &tri, "<p>0 1 2</p>", "<p>0 -1 2</p>", "refused: index group 1 names an item outside its source",
       true},
      {"negative set", &tri, R"(offset="2" set="0")", R"(offset="2" set="-1")",
       "refused: an input has a negative or unreadable set", true},
      {"offset past the inputs", &tri, R"(offset="2" set="0")", R"(offset="3" set="0")",
       "refused: an input offset of 3 with 3 inputs", true},
      {"negative count", &tri, R"(<triangles material="mat1" count="1">)", R"(<triangles material="mat1" count="-1">)",
       "refused: its count is negative or unreadable", true},
      {"bad unit", &tri, "<up_axis>", R"(<unit meter="abc"/><up_axis>)",
       R"(unit meter "abc" is not a positive number; 1 is used)", false},
      {"bone past the inverse bind matrices", &arm, "<v>0 0  0 0", "<v>2 0  0 0",
       "skin of controller arm refused: vertex 0 names bone 2 past the inverse bind matrices", false},
      {"weight outside its source", &arm, "<v>0 0  0 0", "<v>0 5  0 0",
       "skin of controller arm refused: vertex 0 names weight 5 outside its source", false},
      {"weights summing to 0", &arm, R"(count="2">1 0.5</float_array>)", R"(count="2">0 0.5</float_array>)",
       "skin of controller arm refused: the influence weights of vertex 0 sum to 0", false},
      {"weight accessor without a parameter", &arm, R"(<param name="WEIGHT" type="float"/>)", R"(<param type="float"/>)",
       "skin of controller arm refused: its weight accessor has no parameter", false},
      {"v too short", &arm, "1 0  1 0</v>", "1 0</v>", "skin of controller arm refused: v is too short", false},
      {"negative vcount", &arm, "<vcount>1 1 2 2 1 1</vcount>", "<vcount>1 -1 2 2 1 1</vcount>",
       "skin of controller arm refused: vertex 1 has a negative influence count", false},
      {"vertex_weights without count", &arm, R"(<vertex_weights count="6">)", "<vertex_weights>",
       "skin of controller arm refused: its vertex_weights count is missing", false},
      {"no vertex_weights inputs", &arm, R"(<input semantic="JOINT" source="#arm-joints" offset="0"/>
          <input semantic="WEIGHT" source="#arm-weights" offset="1"/>)",
       "", "skin of controller arm refused: its vertex_weights has no inputs", false},
      {"inverse bind matrices of twelve values", &arm, R"(<accessor source="#arm-bind-array" count="2" stride="16">
              <param name="TRANSFORM" type="float4x4"/>)",
       R"(<accessor source="#arm-bind-array" count="2" stride="16"><param name="TRANSFORM" type="float4x3"/>)",
       "skin of controller arm refused: its inverse bind matrix accessor has fewer than sixteen parameters", false},
      {"bind shape matrix of fifteen numbers", &arm, "0 0 1 0\n          0 0 0 1</bind_shape_matrix>",
       "0 0 1 0 0 0 0</bind_shape_matrix>", "skin of controller arm refused: its bind_shape_matrix does not hold sixteen",
       false},
      {"too few joint names", &arm, R"(<accessor source="#arm-joints-array" count="2")",
       R"(<accessor source="#arm-joints-array" count="1")",
       "skin of controller arm refused: 1 joint names for 2 inverse bind matrices", false},
      {"skeleton reference without id", &arm, "<skeleton>#upper_node</skeleton>", "<skeleton>#</skeleton>",
       "a skeleton reference names no node; ignored", false},
      {"skeleton root naming no node", &arm, "<skeleton>#upper_node</skeleton>", "<skeleton>#nowhere</skeleton>",
       "no node has the skeleton root id nowhere; the model has no skeleton", false},
      {"node matrix of fifteen numbers", &arm, "<matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>",
       "<matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0</matrix>",
       "skeleton upper_node refused: a node matrix does not hold sixteen numbers", false},
      {"empty INPUT accessor", &arm, R"(<accessor source="#bend-time-array" count="2")",
       R"(<accessor source="#bend-time-array" count="0")", "animation channel of lower_node refused: its INPUT source has no key",
       true},
      {"short OUTPUT accessor", &arm, R"(<accessor source="#bend-key-array" count="2")",
       R"(<accessor source="#bend-key-array" count="1")",
       "animation channel of lower_node refused: its OUTPUT source has fewer keys than its INPUT source", true},
      {"OUTPUT not of matrices", &arm, R"(<param name="TRANSFORM" type="float4x4"/>
          </accessor>
        </technique_common>
      </source>
      <sampler)",
       R"(<param name="TRANSFORM" type="float3x3"/></accessor></technique_common></source><sampler)",
       "animation channel of lower_node refused: its OUTPUT source is not a 4x4 matrix source", true},
      {"keys over no time", &arm, R"(count="2">0 1.5</float_array>)", R"(count="2">0 0</float_array>)",
       "animation refused: channel 0 (lower_node) has 2 keys, but the duration is 0", true},
      {"effect without technique", &arm, R"(<technique sid="common">)", R"(<technique_x sid="common">)",
       "effect arm_fx refused: it has no technique with a lambert, constant, phong or blinn child", false,
       "</technique>", "</technique_x>"},
      {"technique without shading", &arm, "<lambert>", "<toon>",
       "effect arm_fx refused: it has no technique with a lambert, constant, phong or blinn child", false, "</lambert>",
       "</toon>"},
      {"material without instance_effect", &arm, R"(<material id="Wood"><instance_effect url="#arm_fx"/></material>)",
       R"(<material id="Wood"/>)", "material Wood has no instance_effect; it has no effect", false},
  };
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    std::string text = Replaced(*test.base, test.from, test.to);
    // An element that is renamed needs its closing tag changed as well. Otherwise the document
    // would no longer parse, and the case would test the missing root element instead.
    if (test.from2) text = Replaced(text, test.from2, test.to2);
    const std::string file = "bad" + std::to_string(n++);
    const auto container = Load(file + ".dae", text);
    ASSERT_NE(container, nullptr);
    // Damage to a skin, skeleton, effect, material or unit leaves the rest of the document usable,
    // so the container still counts as loaded.
    EXPECT_EQ(container->GetLoadState(), test.failed ? TAsset::kFailed : TAsset::kLoaded);
    // The prefix ties the message to this case, as the log still holds those of the earlier ones.
    // The colon after the name keeps "bad1" from matching the lines of "bad10". A count of exactly
    // 1 also shows that the damage is reported once.
    EXPECT_EQ(Lines("TColladaImporter : " + file + ": ", test.line), 1u) << Log();
  }
  // A skin that was refused leaves the model without that entry, and the model still loads.
  const auto refused = Load("refused.dae", Replaced(arm, "<v>0 0  0 0", "<v>2 0  0 0"));
  EXPECT_EQ(refused->FindMesh("arm"), nullptr);
  EXPECT_NE(refused->FindMesh("arm_base"), nullptr);
}

// The process's peak resident memory (VmHWM) in kB; 0 when it cannot be read.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  // The prefix has to stand at the start of the line. The number is read after its six characters;
  // atol skips the blanks before it and stops at the unit behind it.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Counts a small document cannot fill: each is refused with a line naming the element, and
// nothing is made at the count's size (the process's peak memory stays put: any of them taken
// at face value would add hundreds of megabytes).
TEST_F(ColladaTest, CountsTheDocumentCannotFillAreRefusedWithoutAllocatingForThem) {
  const std::string arm = DaeFixture("arm.dae");
  const std::string tri = DaeFixture("triangles.dae");
  // Sources inserted directly after this tag come before the fixture's own and are referenced by
  // nothing, so the only thing that can go wrong is reading them.
  const char* kMeshStart = "<mesh>";
  // The sizes are far beyond the text: 60000000 integers would take 240 MB, and 22369621 triangles
  // ask for three times as many index values, 67108863, while three are given. An unnamed
  // parameter adds no offset to read from, but the accessor's item count still has to fit its
  // array.
  struct Case {
    const char* label;
    const std::string* base;
    std::string from;
    std::string to;
    const char* line;
  } cases[] = {
      {"unnamed joint-name parameter", &arm,
       R"(<accessor source="#arm-joints-array" count="2" stride="1">
              <param name="JOINT" type="name"/>)",
       R"(<accessor source="#arm-joints-array" count="5000000" stride="1"><param type="name"/>)",
       "source arm-joints refused: its accessor reads past the end of its array"},
      {"unnamed float parameter", &tri, kMeshStart,
       R"(<mesh><source id="u"><float_array id="u-a" count="2">1 2</float_array><technique_common>
            <accessor source="#u-a" count="40000000"><param type="float"/></accessor></technique_common></source>)",
       "source u refused: its accessor reads past the end of its array"},
      {"int arrays", &tri, kMeshStart,
       R"(<mesh><source id="i1"><int_array id="i1-a" count="60000000">1</int_array></source>
          <source id="i2"><int_array id="i2-a" count="60000000">2</int_array></source>)",
       "int array i1-a refused: 1 values for a count of 60000000"},
      {"triangle count", &tri, R"(<triangles material="mat1" count="1">)",
       R"(<triangles material="mat1" count="22369621">)",
       "a triangles of geometry Hull refused: its count of 22369621 asks for 67108863 index values, its p holds 3"},
      {"vertex_weights count", &arm, R"(<vertex_weights count="6">)", R"(<vertex_weights count="60000000">)",
       "skin of controller arm refused: its vertex_weights count of 60000000 asks for more than its vcount holds (6)"},
  };
  // Taken after the fixtures are read, so their own memory is not counted. The peak never falls,
  // which means that even a buffer freed again before Load returns would show.
  const long before = PeakResidentKb();
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    const std::string file = "count" + std::to_string(n++);
    const auto container = Load(file + ".dae", Replaced(*test.base, test.from, test.to));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(Lines("TColladaImporter : " + file + ": ", test.line), 1u) << Log();
    // The limit is 64 MB over the value from before the first case, so it holds for the cases
    // together and not for each alone.
    EXPECT_LT(PeakResidentKb() - before, 64 * 1024) << "kB more at the peak";
  }
  // Short lists are still padded where that is the rule, within what the document gave.
  const auto padded = Load("padded.dae", Replaced(tri, "<p>0 1 2</p>\n        </triangles>",
                                                  "<p>0 1</p>\n        </triangles>"));
  EXPECT_EQ(padded->GetLoadState(), TAsset::kLoaded) << Log();
}

// Polygon primitives are not read: a geometry holding only those yields no mesh and no
// failure, and the log says once per geometry what was skipped.
TEST_F(ColladaTest, PolygonPrimitivesAreSkippedWithOneLinePerGeometry) {
  // Geometry A has two polylist elements and one polygons element, B a single polylist. Their
  // sources and vertices are valid, so the kind of primitive is the only reason why no mesh
  // appears.
  const std::string polygons = R"(<COLLADA><library_geometries>
      <geometry id="A"><mesh><source id="Ap"><float_array id="Ap-a" count="9">0 0 0 1 0 0 0 1 0</float_array>
        <technique_common><accessor source="#Ap-a" count="3" stride="3"><param name="X" type="float"/>
        <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
        <vertices id="Av"><input semantic="POSITION" source="#Ap"/></vertices>
        <polylist count="1"><input semantic="VERTEX" source="#Av" offset="0"/><vcount>3</vcount><p>0 1 2</p></polylist>
        <polylist count="1"><input semantic="VERTEX" source="#Av" offset="0"/><vcount>3</vcount><p>0 2 1</p></polylist>
        <polygons count="1"><input semantic="VERTEX" source="#Av" offset="0"/><p>0 1 2</p></polygons>
      </mesh></geometry>
      <geometry id="B"><mesh><source id="Bp"><float_array id="Bp-a" count="9">0 0 0 1 0 0 0 1 0</float_array>
        <technique_common><accessor source="#Bp-a" count="3" stride="3"><param name="X" type="float"/>
        <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
        <vertices id="Bv"><input semantic="POSITION" source="#Bp"/></vertices>
        <polylist count="1"><input semantic="VERTEX" source="#Bv" offset="0"/><vcount>3</vcount><p>0 1 2</p></polylist>
      </mesh></geometry></library_geometries></COLLADA>)";
  const auto container = Load("polys.dae", polygons);
  EXPECT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  // No mesh and no failure: the container is loaded but empty.
  EXPECT_TRUE(container->GetMeshes().IsEmpty());
  EXPECT_EQ(Count("TColladaImporter : polys: geometry A: 2 polylist and 1 polygons elements skipped"), 1u) << Log();
  EXPECT_EQ(Count("TColladaImporter : polys: geometry B: 1 polylist and 0 polygons elements skipped"), 1u) << Log();
  // Two lines in total, so A's three skipped elements were gathered in one line instead of being
  // logged one by one.
  EXPECT_EQ(Count("elements skipped"), 2u);
}

// Builds a document just over the limit. Mesh indices are 16 bits wide, so they reach the vertices
// 0 to 65535 and no further.
TEST_F(ColladaTest, APrimitiveOfMoreThan65536VerticesIsRefused) {
  // One triangle fewer would give 65535 vertices and still fit.
  const int kTriangles = 21846;  // 65538 vertices, none shared
  std::string positions, indices;
  for (int i = 0; i < kTriangles * 3; ++i) {
    // The x coordinate is different for each position, so no two corners can be welded and the
    // vertex count stays at three per triangle.
    positions += std::to_string(i) + " 0 0\n";
    indices += std::to_string(i) + " ";
  }
  // The counts follow from the number of triangles: nine floats, three positions and three indices
  // for each, which makes 196614 floats and 65538 positions. They agree with the text, so the
  // vertex limit is what refuses the primitive.
  const std::string text = "<COLLADA><library_geometries><geometry id=\"big\"><mesh><source id=\"p\"><float_array "
                           "id=\"pa\" count=\"" + std::to_string(kTriangles * 9) + "\">" + positions +
                           "</float_array><technique_common><accessor source=\"#pa\" count=\"" +
                           std::to_string(kTriangles * 3) +
                           "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
                           "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source><vertices "
                           "id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"" +
                           std::to_string(kTriangles) +
                           "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" + indices +
                           "</p></triangles></mesh></geometry></library_geometries></COLLADA>";
  const auto container = Load("big.dae", text);
  EXPECT_EQ(container->GetLoadState(), TAsset::kFailed);
  // The message names the geometry and has to appear once; as the only primitive is refused, the
  // container fails as a whole.
  EXPECT_EQ(Count("a primitive of geometry big refused: more than 65536 vertices"), 1u) << Log();
}

}  // namespace
