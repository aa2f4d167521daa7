// Inputs found by the fuzz targets (tools/fuzz) that once broke a reader, kept in the folders
// beside this file. Each goes through the same reader as in the program, from a real file in
// the asset folder, and must be refused (or read) safely with the log line that says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/render/animatedtexture.h"
#include "core/render/imagecodec.h"
#include "core/sound/sounddatasource.h"
#include "support/file_tree.h"

using namespace QM50;

namespace {

std::string Fixture(const std::string& relative) {
  std::ifstream in(std::string(KS_SOURCE_DIR) + "/tests/kslib/fuzz/" + relative, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class FuzzInputs : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    TSettings::Set("animreadoldscript", "1");
    TAnimatedTexture::ForgetOldFormatSetting();
  }
  void TearDown() override {
    TSettings::Clear();
    TAnimatedTexture::ForgetOldFormatSetting();
    FileTreeTest::TearDown();
  }
  // Puts a fixture into the asset folder under a name and mounts the folder.
  void Install(const std::string& fixture, const std::string& asset) {
    const std::string bytes = Fixture(fixture);
    ASSERT_FALSE(bytes.empty()) << fixture;
    Put("assets/" + asset, bytes);
    FileIndexClear();
    FileIndexParseExclusions("-*");
    FileIndexMountFolder(str("assets"), str());
  }
};

struct TCase {
  const char* fixture;
  const char* log;  // what the log must say about it
};

TEST_F(FuzzInputs, DamagedAnimationsAreRefused) {
  const TCase kCases[] = {
      // A frame whose x + w passes the largest int.
      {"anm/frame-rect-overflow.anm", "refused, the file is damaged: a frame has an impossible rectangle"},
      {"anim/frame-rect-overflow.xml", "refused, the file is damaged: frame 0 has an impossible rectangle"},
  };
  int i = 0;
  for (const TCase& c : kCases) {
    const std::string extension = std::filesystem::path(c.fixture).extension().string();
    const std::string name = "anims/case" + std::to_string(i++) + extension;
    Install(c.fixture, name);
    auto texture = TAnimatedTexture::Create(str((name + "?proxyload").c_str()), false);
    EXPECT_FALSE(texture->LoadFile(str(), str())) << c.fixture;
    texture->SetLoadState(TAsset::kFailed);
    EXPECT_EQ(texture->GetFrameCount(), 0) << c.fixture;
    EXPECT_NE(Log().find(c.log), std::string::npos) << c.fixture << "\n" << Log();
  }
}

// Damaged Vorbis streams on which the decoder library, once it has reported an error or been
// asked to seek, divides by zero on the next packet. Read as the sound spooler reads (to the
// end, once more at the end, rewound, and at a new place), they give what decodes and stop.
TEST_F(FuzzInputs, DamagedVorbisStreamsStopAtTheDamage) {
  TOggDataSourceBuilder::Register();
  for (const char* fixture : {"vorbis/reads-after-an-error.ogg", "vorbis/seek-on-a-damaged-stream.ogg"}) {
    Install(fixture, "sounds/damaged.ogg");
    for (const bool stream : {false, true}) {
      std::shared_ptr<TSoundDataSource> source = CreateSoundDataSource(str("sounds/damaged.ogg"), stream);
      ASSERT_NE(source, nullptr) << fixture;
      const uint32_t length = uint32_t(source->GetLength());
      std::vector<uint8_t> first(length), again(length);
      uint32_t position = 0;
      while (position < length) {
        const uint32_t got = source->Read(first.data() + position, position, length - position);
        if (got == 0) break;
        position += got;
      }
      EXPECT_EQ(source->Read(again.data(), position, 64), 0u) << fixture;
      EXPECT_EQ(source->Read(again.data(), 0, position), position) << fixture;
      EXPECT_EQ(first, again) << fixture;
      EXPECT_EQ(source->Read(again.data(), position / 2, 64), position / 2 + 64 <= position ? 64u : position - position / 2)
          << fixture;
    }
  }
  EXPECT_NE(Log().find("OGG file sounds/damaged.ogg is damaged: decoding stopped after"), std::string::npos) << Log();
}

// Entry names that are no path below the asset folder would shadow a user file ("user:..."), a
// raw path ("::...") or name nothing a loose file could; they are skipped, the others kept.
TEST_F(FuzzInputs, ArchiveEntriesOutsideTheAssetTreeAreSkipped) {
  Put("user/prefsdb.dat", "USER");
  Install("archive/names-outside-assets.ksp", "pack.ksp");
  auto read = [](const char* name) {
    TFile file;
    if (!file.Open(str(name), kFileRead)) return std::string("<none>");
    std::string bytes(size_t(file.GetSize()), '\0');
    file.Read(reinterpret_cast<uint8_t*>(bytes.data()), int(bytes.size()));
    return bytes;
  };
  EXPECT_EQ(read("ok/good.txt"), "GOOD");
  EXPECT_EQ(read("user:prefsdb.dat"), "USER");
  for (const char* key : {"user:prefsdb.dat", "::/etc/hostname", "../up.txt", "a//b.txt", "back\\slash.txt"}) {
    EXPECT_EQ(ResolveFileName(str(key), true).View().substr(0, 1) == "@", false) << key;
  }
  EXPECT_NE(Log().find("entry name 'user:prefsdb.dat' is not a path below the asset folder; skipped"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("entry name '../up.txt' is not a path below the asset folder"), std::string::npos);
}

// A settings file cut inside a UTF-8 sequence: the XML library steps over the sequence's length
// and, without the padding the document reader adds, reads past the end of the text (the
// sanitizer sees its string comparisons there). The file is refused with its line.
TEST_F(FuzzInputs, XmlCutInsideAUtf8SequenceIsReadNoFurtherThanItsEnd) {
  TSettings::Set("windowtitle", "kept");
  Install("settings/cut-utf8-at-end.xml", "settings.xml");
  EXPECT_FALSE(TSettings::LoadFile("settings.xml"));
  EXPECT_EQ(TSettings::Get(str("windowtitle"), str()), str("kept"));
  EXPECT_NE(Log().find("TXmlDocument::LoadFile: settings.xml: "), std::string::npos) << Log();
  EXPECT_NE(Log().find("Settings file settings.xml cannot be read ("), std::string::npos) << Log();
}

// Code streams whose size marker asks for tens of thousands of tiles in a file of 165 bytes: the
// decoder would build a record for every tile before its own size check. Refused from the
// marker.
TEST_F(FuzzInputs, Jp2TilesBeyondTheFileAreRefusedFromTheSizeMarker) {
  const TCase kCases[] = {
      {"jp2/many-tiles.j2k", "DecodeJp2Image: pictures/damaged.j2k: too many tiles (54444 tiles of 3 components"},
      {"jp2/tall-image-of-many-tiles.j2k", "DecodeJp2Image: pictures/damaged.j2k: image too large"},
  };
  for (const TCase& c : kCases) {
    Install(c.fixture, "pictures/damaged.j2k");
    uint32_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    bool alpha = false;
    EXPECT_FALSE(DecodeJp2Image(str("pictures/damaged.j2k"), &pixels, &width, &height, &alpha)) << c.fixture;
    EXPECT_EQ(pixels, nullptr) << c.fixture;
    EXPECT_NE(Log().find(c.log), std::string::npos) << c.fixture << "\n" << Log();
  }
}

}  // namespace
