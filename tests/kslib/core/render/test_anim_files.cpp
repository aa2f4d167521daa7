// Animation files: the XML form with timelines, the binary form in versions 1 and 2 (written by
// a helper here), damaged files, frame selection, and what the lookup refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/render/animatedtexture.h"
#include "core/asset/assetmanager.h"
#include "core/render/keyframedanimation.h"
#include "core/file/settings.h"
#include "core/base/threadnumber.h"
#include "support/file_tree.h"

using namespace QM50;

namespace {

// Writes the binary animation form.
class AnmWriter {
 public:
  // Each anchor is a position pair followed by its name. Build() writes alpha for versions above 1
  // only, so a version 1 file loses whatever is set here.
  struct Frame {
    int regx, regy, x, y, w, h;
    float alpha;
    std::string name;
    std::vector<std::pair<std::pair<int, int>, std::string>> anchors;
  };

  // Starts from an empty buffer and returns a copy, so one writer can build several files and
  // earlier results stay intact. The damage test relies on this layout: tag, zero and version take
  // 12 bytes, which puts the title length at offset 12.
  std::string Build(int version, const std::vector<Frame>& frames, const char* script = nullptr) {
    out.clear();
    Tag("ANIM");
    Int(0);
    Int(version);
    Str("walker");
    Str("walker.psd");
    Tag("IMGN");
    Int(3);
    Int(4);
    Int(128);
    Int(64);
    // Version 1 differs from version 2 in two places: it has four extra floats here and no alpha
    // in its frames.
    if (version == 1)
      for (int i = 0; i < 4; ++i) Float(9.5f);
    Str("walker.png");
    Str("");
    Tag("FRMS");
    Int(int(frames.size()));
    for (const Frame& f : frames) {
      for (int v : {f.regx, f.regy, f.x, f.y, f.w, f.h}) Int(v);
      if (version > 1) Float(f.alpha);
      // With these six floats the version test expects HasTransform() to be false for the first
      // frame, so changing them can break it.
      Float(-1.0e7f);
      for (int i = 0; i < 5; ++i) Float(0);
      Str(f.name);
      // The count must follow the name directly: the damage test finds it by searching for the
      // name.
      Int(int(f.anchors.size()));
      for (const auto& a : f.anchors) {
        Int(a.first.first);
        Int(a.first.second);
        Str(a.second);
      }
    }
    // The script section is optional and comes last. Without it the file ends right after the
    // frames.
    if (script) {
      Tag("SCRP");
      Str(script);
    }
    return out;
  }

  // Appends exactly four bytes with no length or terminator, so the tag needs at least four
  // characters.
  void Tag(const char* t) { out.append(t, 4); }
  // Writes the low byte first whatever the host's byte order, so 128 becomes 80 00 00 00. Going
  // through an unsigned value keeps the shifts well defined for negative numbers.
  void Int(int v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) out.push_back(char((u >> (8 * i)) & 0xFF));
  }
  // Copies the bits unchanged and lets Int() order the bytes, so floats and integers share one
  // byte order.
  void Float(float f) {
    int v = 0;
    std::memcpy(&v, &f, 4);
    Int(v);
  }
  // A length and then the bytes, with no terminator. An empty string is just four zero bytes.
  void Str(const std::string& s) {
    Int(int(s.size()));
    out += s;
  }
  std::string out;
};

// The alphas differ from 1 on purpose: a version 1 file drops them, and the reader's default of 1
// then shows up in the test.
const std::vector<AnmWriter::Frame> kFrames = {
    {1, 2, 0, 0, 10, 20, 0.5f, "first", {{{4, 5}, "hand"}}},
    {3, 4, 10, 0, 12, 22, 0.25f, "second", {}},
};

class AnimFiles : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    // The old binary form is read only with this setting on. A change of the setting is followed
    // by ForgetOldFormatSetting() throughout these tests; keep the two together.
    TSettings::Set("animreadoldscript", "1");
    TAnimatedTexture::ForgetOldFormatSetting();
    TAnimatedTexture::RegisterKinds();  // other tests bind "xml" to kinds of their own
  }
  // The file index sees the files put so far.
  static void Mount() {
    // Rebuilds the index from empty, so a test can call this again after putting more files.
    FileIndexClear();
    FileIndexParseExclusions("-*");
    FileIndexMountFolder(str("assets"), str());
  }
  void TearDown() override {
    TSettings::Clear();
    TAnimatedTexture::ForgetOldFormatSetting();
    FileTreeTest::TearDown();
  }
  // A texture that reads its file on request only.
  static std::shared_ptr<TAnimatedTexture> Read(const std::string& name, bool* ok) {
    // Mounts by itself, so a test only has to put its files before calling Read().
    Mount();
    auto t = TAnimatedTexture::Create(str((name + "?proxyload").c_str()), false);
    *ok = t->LoadFile(str(), str());
    // LoadFile() is called directly here, so the helper records the outcome in the load state
    // itself.
    t->SetLoadState(*ok ? TAsset::kLoaded : TAsset::kFailed);
    return t;
  }
};

// Frame numbers in the text count from 1. Frame "b" leaves out regx, regy and xform and has an
// empty alpha, and "c" has only five xform numbers, to exercise inheritance and defaults. The
// first timeline mixes shown frames, a comment, a pause, jumps, a script and a switch, and uses
// the name "start" twice.
const char* kXml = R"xml(<?xml version="1.0"?>
<walk name="walker" source="walker.psd">
  <img regx="5" regy="6" w="256" h="128" name="walker.png"/>
  <framelist>
    <frame name="a" x="0" y="0" w="10" h="20" regx="1" regy="2" xform="1 0 0 1 5 6"><anchor name="hand" x="3" y="4"/></frame>
    <frame name="b" x="10" y="0" w="30" h="40" alpha=""/>
    <frame name="c" x="40" y="0" w="5" h="5" regx="7" regy="8" xform="2 0 0 2 9" alpha="0.5"/>
  </framelist>
  <timeline name="walk" frametime="40">
    <keyframe frame="1" name="start"/>
    <keyframe frame="2"/>
    <keyframe frame="3" name="loop"/>
    <keyframe comment="note" time="500"/>
    <keyframe time="pause" frame="1"/>
    <keyframe jumpto="loop" frame="2"/>
    <keyframe jumpto="nowhere"/>
    <keyframe jumpto="1;start"/>
    <keyframe frame="2" lua="print(1)"/>
    <keyframe switchtotimeline="idle"/>
    <keyframe name="start" frame="3" time="100"/>
  </timeline>
  <timeline frametime="10"/>
</walk>
)xml";

TEST_F(AnimFiles, XmlFramesAndTimelines) {
  Put("assets/anims/walk.xml", kXml);
  bool ok = false;
  auto t = Read("anims/walk", &ok);
  ASSERT_TRUE(ok) << Log();
  const TAnimatedTextureData& d = t->GetFrameData();
  EXPECT_EQ(std::string(d.title.c_str()), "walker");
  EXPECT_EQ(std::string(d.folder.c_str()), "anims/");
  // The image name takes over the option the texture was created with.
  EXPECT_EQ(std::string(d.imageName.c_str()), "walker.png?proxyload");
  EXPECT_EQ(d.imageRegX, 5);
  EXPECT_EQ(d.imageWidth, 256);
  ASSERT_EQ(d.frameCount, 3);
  // Width and height are maxima over all frames: 10, 30 and 5 give 30, and 20, 40 and 5 give 40.
  EXPECT_EQ(d.maxFrameWidth, 30);
  EXPECT_EQ(d.maxFrameHeight, 40);
  // Registration points and transforms carry over from the previous frame.
  EXPECT_EQ(t->GetFrameRegPoint(1).x, 1);
  EXPECT_EQ(t->GetFrameRegPoint(1).y, 2);
  EXPECT_EQ(d.frames[1].xform[4], 5.0f);
  EXPECT_EQ(d.frames[1].alpha, 1.0f);
  // An xform that is present replaces the whole inherited one: the missing sixth number becomes 0,
  // not the 6 of frame "a".
  EXPECT_EQ(d.frames[2].xform[4], 9.0f);
  EXPECT_EQ(d.frames[2].xform[5], 0.0f);
  EXPECT_EQ(d.frames[2].alpha, 0.5f);
  ASSERT_EQ(d.frames[0].anchors.size(), 1u);
  EXPECT_EQ(d.frames[0].anchors[0].x, 3);
  // The right edge is x plus w, 10 + 30. Index 3 is one past the last frame and gives an empty
  // result instead of a failure.
  EXPECT_EQ(t->GetFrameRect(1).right, 40);
  EXPECT_EQ(t->GetFrameRect(3).right, 0);

  std::shared_ptr<TKeyFramedAnimation> walk = t->GetTimeline("walk");
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk->GetTexture(), t);
  // One row per keyframe, in file order. Frames are zero-based here, so frame="3" is stored as 2.
  // A time of -2 means none was given and -1 is a pause. A jump stores a number, a semicolon and
  // the target; "1;start" already has that form and stays as written.
  struct Want {
    int type, frame, time;
    const char* argument;
  };
  const Want want[] = {{0, 0, -2, ""},        {0, 1, -2, ""},       {0, 2, -2, ""},     {5, 0, 500, "note"},
                       {0, 0, -1, ""},        {1, 0, -2, "2;loop"}, {1, 0, -2, "0;nowhere"},
                       {1, 0, -2, "1;start"}, {3, 1, -2, "print(1)"}, {2, 0, -2, "idle"}, {0, 2, 100, ""}};
  TKsVectorList<T2dKeyFrame>& keys = walk->GetKeyFrames();
  // Must stop the test on a mismatch, because the loop below indexes the 11 rows of want by key
  // position.
  ASSERT_EQ(keys.GetCount(), 11);
  int i = 0;
  for (auto it = keys.Begin(); !it.Equals(keys.End()); it.Next(), ++i) {
    EXPECT_EQ(it.Get()->type, want[i].type) << i;
    EXPECT_EQ(it.Get()->frame, want[i].frame) << i;
    EXPECT_EQ(it.Get()->time, want[i].time) << i;
    EXPECT_EQ(std::string(it.Get()->argument.c_str()), want[i].argument) << i;
  }
  // Three shown frames at 40 ms, a pause and one of 100 ms; the comment adds nothing.
  EXPECT_FLOAT_EQ(walk->GetDuration(), 0.22f);
  // Both the first and the last key are called "start"; the first one wins.
  EXPECT_EQ(walk->FindKeyFrame("start"), 0);
  EXPECT_EQ(walk->FindKeyFrame("absent"), -1);
  // Keys without a time of their own follow the default even after loading: 3 × 10 ms plus the
  // fixed 100 ms is 130 ms.
  walk->SetDefaultFrameTime(10);
  EXPECT_FLOAT_EQ(walk->GetDuration(), 0.13f);
  // An unknown jump target is only logged; the file has still loaded.
  EXPECT_NE(Log().find("Frame name not found: nowhere"), std::string::npos);
  // An unnamed timeline is "main"; with timelines in the file no default is made.
  ASSERT_NE(t->GetTimeline("main"), nullptr);
  EXPECT_EQ(t->GetTimeline("main")->GetKeyFrames().GetCount(), 0);
  EXPECT_EQ(t->GetTimeline("main")->GetDuration(), 0.0f);
  EXPECT_TRUE(walk->IsKindOf(T2dAnimation::TypeTag()));
  EXPECT_TRUE(walk->IsKindOf(TAsset::TypeTag()));
  EXPECT_FALSE(walk->Load());
}

TEST_F(AnimFiles, FrameSelection) {
  Put("assets/anims/walk.xml", kXml);
  bool ok = false;
  auto t = Read("anims/walk", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(t->GetWidth(), 10u);
  t->SetFrame(1);
  EXPECT_EQ(t->GetWidth(), 30u);
  EXPECT_EQ(t->GetHeight(), 40u);
  t->SetFrame(3);  // the frame count: ignored
  EXPECT_EQ(t->GetFrame(), 1);
  // Of the negative numbers tried here, only -1 has a meaning; -2 leaves the current frame alone.
  t->SetFrame(-2);
  EXPECT_EQ(t->GetFrame(), 1);
  t->SetFrame(-1);  // hidden
  EXPECT_EQ(t->GetWidth(), 0u);
  EXPECT_EQ(t->GetCurrentFrameTexture(), nullptr);
  // A reload keeps the current frame.
  t->SetFrame(2);
  ASSERT_TRUE(t->LoadFile(str(), str()));
  EXPECT_EQ(t->GetFrame(), 2);

  // The layout of the file, the frames cut from another image, not to be turned in an atlas.
  auto other = TAnimatedTexture::Create("anims/walk?proxyload,image=other.png,norotate", false);
  EXPECT_FALSE(other->Load());  // no such image
  other->SetLoadState(TAsset::kLoaded);
  EXPECT_EQ(other->GetFrameCount(), 3);
  // The image option replaces the walker.png of the file, and the complete option list is appended
  // to the new name.
  EXPECT_EQ(std::string(other->GetFrameData().imageName.c_str()), "other.png?proxyload,image=other.png,norotate");
  EXPECT_TRUE(other->IsNoRotate());
  EXPECT_FALSE(t->IsNoRotate());
}

TEST_F(AnimFiles, XmlWithoutItsPartsIsRefused) {
  // Each case after the first supplies the part the previous one lacked, so the checks are reached
  // one at a time.
  struct Case {
    const char* xml;
    const char* line;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>", "does not contain a sequence node"},
      {"<sequence><framelist><frame x='0' y='0' w='1' h='1'/></framelist></sequence>", "does not contain an img node"},
      {"<sequence><img name='a.png'/></sequence>", "does not contain a framelist node"},
      {"<sequence><img name='a.png'/><framelist/></sequence>", "does not contain any frames!"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "anims/bad" + std::to_string(n++);
    Put("assets/" + name + ".xml", c.xml);
    bool ok = true;
    auto t = Read(name, &ok);
    EXPECT_FALSE(ok) << c.line;
    // The numbered name is part of the searched text, so a message from an earlier case cannot
    // satisfy this one.
    EXPECT_NE(Log().find("Animation " + name + "?proxyload " + c.line), std::string::npos) << Log();
    EXPECT_EQ(t->GetFrameCount(), 0);
  }
}

TEST_F(AnimFiles, BinaryVersionsOneAndTwo) {
  AnmWriter w;
  struct Case {
    int version;
    const char* script;
    float alpha0;
  };
  for (const Case& c : {Case{1, nullptr, 1.0f}, Case{2, nullptr, 0.5f}, Case{2, "print('x')", 0.5f}}) {
    // Gives v1, v2 and v2s, so each case has a file of its own.
    const std::string name = "anims/v" + std::to_string(c.version) + (c.script ? "s" : "");
    Put("assets/" + name + ".anm", w.Build(c.version, kFrames, c.script));
    bool ok = false;
    auto t = Read(name, &ok);
    ASSERT_TRUE(ok) << name << Log();
    const TAnimatedTextureData& d = t->GetFrameData();
    EXPECT_EQ(std::string(d.title.c_str()), "walker");
    EXPECT_EQ(std::string(d.imageName.c_str()), "walker.png?proxyload");
    EXPECT_EQ(d.imageRegY, 4);
    ASSERT_EQ(d.frameCount, 2) << name;
    EXPECT_EQ(d.frames[0].alpha, c.alpha0) << name;
    EXPECT_EQ(d.frames[1].x, 10);
    EXPECT_EQ(d.frames[1].h, 22);
    EXPECT_EQ(std::string(d.frames[1].name.c_str()), "second");
    ASSERT_EQ(d.frames[0].anchors.size(), 1u);
    EXPECT_EQ(std::string(d.frames[0].anchors[0].name.c_str()), "hand");
    EXPECT_FALSE(d.frames[0].HasTransform());
    // A file with a script gets no default timeline. Without one, "main" is made with a key for
    // each frame, and the two keys together last 0.1 s.
    if (c.script) {
      EXPECT_EQ(std::string(d.scriptText.c_str()), c.script);
      EXPECT_TRUE(d.timelines.empty());
    } else {
      ASSERT_EQ(d.timelines.count("main"), 1u);
      EXPECT_EQ(d.timelines.at("main")->GetKeyFrames().GetCount(), 2);
      EXPECT_FLOAT_EQ(d.timelines.at("main")->GetDuration(), 0.1f);
    }
  }
}

TEST_F(AnimFiles, TheBinaryFormIsReadOnlyWithItsSetting) {
  Put("assets/anims/old.anm", AnmWriter().Build(2, kFrames));
  TSettings::Set("animreadoldscript", "0");
  TAnimatedTexture::ForgetOldFormatSetting();
  bool ok = true;
  Read("anims/old", &ok);
  EXPECT_FALSE(ok);
  Read("anims/old.anm", &ok);
  EXPECT_FALSE(ok);
  // The same file loads once the setting is back, which shows that the refusals came from the
  // setting and not from the bytes.
  TSettings::Set("animreadoldscript", "1");
  TAnimatedTexture::ForgetOldFormatSetting();
  Read("anims/old", &ok);
  EXPECT_TRUE(ok);
}

// Every count, length and offset is checked against the bytes left.
TEST_F(AnimFiles, DamagedBinaryFilesAreRefused) {
  AnmWriter w;
  const std::string good = w.Build(2, kFrames, "x = 1");
  // With no frames the file ends in the frame count, so the last four bytes can be overwritten
  // with the largest positive int.
  std::string hugeFrames = w.Build(2, {});
  hugeFrames.replace(hugeFrames.size() - 4, 4, std::string("\xff\xff\xff\x7f", 4));
  std::string hugeString = good;
  // The explicit length of 4 is needed because the bytes begin with zeros, where a plain C string
  // would end.
  hugeString.replace(12, 4, std::string("\x00\x00\x00\x40", 4));  // title length 1 GiB
  std::string hugeAnchors = w.Build(2, {kFrames[0]});
  // The anchor count sits after the frame name "first".
  const size_t at = hugeAnchors.find("first") + 5;
  hugeAnchors.replace(at, 4, std::string("\xff\xff\xff\x0f", 4));
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases = {{"no tag", "ANIX" + good.substr(4)},
                             {"frame count beyond the file", hugeFrames},
                             {"string beyond the file", hugeString},
                             {"anchors beyond the file", hugeAnchors},
                             {"script cut", good.substr(0, good.size() - 2)}};
  // Every cut before the end of the frames.
  const size_t framesEnd = good.size() - 4 - 4 - 5;
  // Begins with an empty file and stays below framesEnd, since a file cut exactly there would be a
  // complete one without a script.
  for (size_t n = 0; n < framesEnd; n += 3) cases.push_back({"cut", good.substr(0, n)});
  int i = 0;
  for (const Case& c : cases) {
    const std::string name = "anims/bad" + std::to_string(i++);
    Put("assets/" + name + ".anm", c.bytes);
    bool ok = true;
    auto t = Read(name, &ok);
    EXPECT_FALSE(ok) << c.what << " " << c.bytes.size();
    EXPECT_EQ(t->GetFrameCount(), 0) << c.what;
  }
  EXPECT_NE(Log().find("refused, the file is damaged"), std::string::npos);
}

TEST_F(AnimFiles, LookupRefusesOtherKindsAndMissingFiles) {
  Put("assets/Anims/Walk.xml", kXml);
  TAssetManager manager;
  // An asset of another kind holds the name although a proper file exists under it, so the refusal
  // comes from the registered asset.
  auto other = std::make_shared<TKeyFramedAnimation>("x", 50);
  manager.Register("anims/taken.xml", other, false);
  Put("assets/anims/taken.xml", kXml);
  Mount();
  EXPECT_EQ(TAnimatedTexture::Get("anims/taken.xml", false), nullptr);
  EXPECT_NE(Log().find("is a TKeyFramedAnimation, not an animation"), std::string::npos) << Log();
  EXPECT_EQ(TAnimatedTexture::Get("anims/none", false), nullptr);
  // A plain image under the bare name is not an animation, with or without its extension.
  Put("assets/anims/still.png", "x");
  Put("assets/anims/still", "x");
  Mount();
  for (const char* name : {"anims/still.png", "anims/still", "anims/still.png?proxyload"})
    EXPECT_EQ(TAnimatedTexture::Get(name, false), nullptr) << name;
  // The name keeps its case.
  auto t = TAnimatedTexture::Get("Anims/Walk?proxyload", false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(TAnimatedTexture::Get("Anims/Walk?proxyload", false), t);
  EXPECT_TRUE(t->IsKindOf(TAnimatedTexture::TypeTag()));
  EXPECT_FALSE(t->IsKindOf(TKeyFramedAnimation::TypeTag()));
  // A mask named in the options must be found as an image.
  EXPECT_EQ(TAnimatedTexture::Get("Anims/Walk?proxyload,mask=anims/absent", false), nullptr);
  // The content is no real image; with proxyload it is enough that the mask's file can be found.
  Put("assets/anims/shape.png", "x");
  Mount();
  EXPECT_NE(TAnimatedTexture::Get("Anims/Walk?proxyload,mask=anims/shape", false), nullptr);

  // The asset manager makes animated textures for both extensions.
  Put("assets/anims/old.anm", AnmWriter().Build(2, kFrames));
  Mount();
  // The file was put as Anims/Walk.xml, so the first name also shows that files are found
  // regardless of case.
  for (const char* name : {"anims/walk?proxyload", "anims/old.anm?proxyload"}) {
    std::shared_ptr<TAnimatedTexture> found = AssetCast<TAnimatedTexture>(manager.LoadAsset(name, false));
    EXPECT_NE(found, nullptr) << name;
  }
}

// A load finished on another thread is taken in by the main thread's next use.
TEST_F(AnimFiles, ALoadAwayFromTheMainThreadIsSwappedInOnTheMainThread) {
  Put("assets/anims/walk.xml", kXml);
  Mount();
  auto t = TAnimatedTexture::Create("anims/walk?proxyload", false);
  bool ok = false;
  // Loops until the thread has a number other than 0, so that LoadFile() runs under a non-zero
  // thread number.
  std::thread loader([&] {
    while (GetThreadNumber() == 0) SetThreadNumber();
    ok = t->LoadFile(str(), str());
  });
  // The join must come before ok is read: it makes the loader's writes visible here and keeps the
  // captured locals alive long enough.
  loader.join();
  ASSERT_TRUE(ok);
  t->SetLoadState(TAsset::kLoaded);
  EXPECT_EQ(t->GetFrameCount(), 3);
}

}  // namespace
