// Sound data sources over Ogg Vorbis files made by the tests.
#include "core/base/debuglog.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/sound/sounddatasource.h"
#include "support/file_tree.h"
#include "support/sound_fixture.h"

#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include <string>
#include <vector>

using namespace QM50;

namespace {

// The range constructor copies every byte, zeros included, so binary audio survives in a string.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class SoundSource : public FileTreeTest {
 protected:
  // CreateSoundDataSource picks a builder by extension, so the Ogg builder must be registered
  // before a test creates its first source.
  void SetUp() override {
    FileTreeTest::SetUp();
    TOggDataSourceBuilder::Register();
  }
  void TearDown() override {
    // A test that sets this to "1" does not restore it. TearDown runs even after a failed ASSERT,
    // so the reset happens either way.
    TSettings::Set("keepogguncompressed", "");
    FileTreeTest::TearDown();
  }
  // Names are relative to assets/, the form CreateSoundDataSource takes. Call FileIndexBuild after
  // the last PutOgg, before creating a source.
  void PutOgg(const std::string& name, const std::vector<uint8_t>& bytes) { Put("assets/" + name, Bytes(bytes)); }
  // Makes a single Read call and shrinks the buffer to the count it returned. Comparing two
  // results therefore checks the length as well as the bytes.
  static std::vector<uint8_t> ReadAll(TSoundDataSource& source, uint32_t position, uint32_t count) {
    std::vector<uint8_t> out(count);
    out.resize(source.Read(out.data(), position, count));
    return out;
  }
};

TEST_F(SoundSource, ShortSoundHeldInMemoryIsDecodedOnce) {
  PutOgg("sounds/click.ogg", sound_fixture::EncodeOgg(2, 44100, 66150));  // 1.5 s
  FileIndexBuild();

  auto mem = CreateSoundDataSource("sounds/click", false);
  ASSERT_NE(mem, nullptr);
  // The factory returns the base type, so the cast is how the tests see which kind of source was
  // chosen.
  EXPECT_NE(dynamic_cast<TMemDataSource*>(mem.get()), nullptr);
  // 66150 frames of 2 channels at 2 bytes a sample: 66150 * 4 = 264600 bytes.
  EXPECT_EQ(mem->GetLength(), 264600u);
  EXPECT_EQ(mem->GetChannels(), 2);
  EXPECT_EQ(mem->GetRate(), 44100);
  EXPECT_NEAR(mem->GetDuration(), 1.5, 1e-9);

  auto streamed = CreateSoundDataSource("sounds/click.ogg", true);
  ASSERT_NE(streamed, nullptr);
  EXPECT_NE(dynamic_cast<TOggDataSource*>(streamed.get()), nullptr);
  EXPECT_EQ(streamed->GetLength(), 264600u);
  // Both deliver the same PCM, and reading past the end is cut at the length.
  EXPECT_EQ(ReadAll(*mem, 0, 300000), ReadAll(*streamed, 0, 300000));
  // Only 264600 - 264000 = 600 of the 4096 bytes asked for exist.
  EXPECT_EQ(ReadAll(*mem, 264000, 4096).size(), 600u);
}

TEST_F(SoundSource, LongerSoundHeldInMemoryStaysCompressedUnlessAsked) {
  PutOgg("music.ogg", sound_fixture::EncodeOgg(2, 44100, 3 * 44100));
  FileIndexBuild();
  auto ogg = CreateSoundDataSource("music.ogg", false);
  ASSERT_NE(ogg, nullptr);
  EXPECT_NE(dynamic_cast<TOggDataSource*>(ogg.get()), nullptr);
  // The setting is consulted when a source is created: the same file and arguments now give the
  // other type.
  TSettings::Set("keepogguncompressed", "1");
  auto mem = CreateSoundDataSource("music.ogg", false);
  ASSERT_NE(mem, nullptr);
  EXPECT_NE(dynamic_cast<TMemDataSource*>(mem.get()), nullptr);
  EXPECT_EQ(mem->GetLength(), 3u * 44100 * 4);
}

TEST_F(SoundSource, FindsTheFileByTheRegisteredExtension) {
  PutOgg("click.ogg", sound_fixture::EncodeOgg(1, 22050, 2205));
  FileIndexBuild();
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"click", true},       // click.ogg
      {"click.ogg", true},
      {"click.OGG", false},  // no builder for "OGG", and click.OGG.ogg does not exist
      {"clack", false},
      {"click.wav", false},  // tries click.wav.ogg
  };
  // EXPECT instead of ASSERT lets the remaining names run after a failure, and the streamed name
  // tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(CreateSoundDataSource(c.name, true) != nullptr, c.found) << c.name;
  auto mono = CreateSoundDataSource("click", true);
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(mono->GetChannels(), 1);
  EXPECT_EQ(mono->GetRate(), 22050);
  EXPECT_EQ(mono->GetLength(), 2205u * 2);
}

TEST_F(SoundSource, BadFilesGiveNoSourceAndALogLine) {
  const std::vector<uint8_t> good = sound_fixture::EncodeOgg(2, 44100, 44100);
  PutOgg("empty.ogg", {});
  // 60 bytes end inside the Vorbis headers, before any audio packet.
  PutOgg("truncated.ogg", std::vector<uint8_t>(good.begin(), good.begin() + 60));
  PutOgg("noise.ogg", std::vector<uint8_t>(5000, 0x5A));
  // This stream is well formed; it is refused for its channel count alone, with a message of its
  // own.
  PutOgg("surround.ogg", sound_fixture::EncodeOgg(4, 44100, 4410));
  FileIndexBuild();
  struct Case {
    const char* name;
    const char* log;  // expected in the log, or null for no line
  };
  const Case cases[] = {
      {"missing.ogg", nullptr},
      {"empty.ogg", "OGG file could not be opened"},
      {"truncated.ogg", "OGG file could not be opened"},
      {"noise.ogg", "OGG file could not be opened"},
      {"surround.ogg", "has 4 channels"},
  };
  for (const Case& c : cases) {
    DebugLog(str(c.name));  // one line per case: identical lines in a row are only counted
    // The log only grows within a case, so the text past this offset is what the two calls below
    // added. It is taken after the marker line, otherwise the silent case would see that line and
    // fail.
    const size_t before = Log().size();
    for (bool stream : {false, true}) EXPECT_EQ(CreateSoundDataSource(c.name, stream), nullptr) << c.name;
    const std::string added = Log().substr(before);
    if (c.log) {
      EXPECT_NE(added.find(c.log), std::string::npos) << c.name << ": " << added;
    } else {
      EXPECT_EQ(added, "") << c.name;
    }
  }
}

TEST_F(SoundSource, SharedStreamReadsAtEachCallersPosition) {
  PutOgg("voice.ogg", sound_fixture::EncodeOgg(2, 44100, 3 * 44100));
  FileIndexBuild();
  auto shared = CreateSoundDataSource("voice.ogg", true);
  // At three seconds this is a compressed source too, but a separate object from the shared one.
  auto reference = CreateSoundDataSource("voice.ogg", false);
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(reference, nullptr);
  // Two players alternate blocks at their own positions.
  const uint32_t block = 40000;
  // The sound has 529200 bytes. The second position reaches 520000, where 9200 bytes are left, and
  // then 560000, past the end, so short and empty reads are compared too.
  for (uint32_t a = 0, b = 200000; a < 400000; a += block, b += block) {
    EXPECT_EQ(ReadAll(*shared, a, block), ReadAll(*reference, a, block)) << a;
    EXPECT_EQ(ReadAll(*shared, b, block), ReadAll(*reference, b, block)) << b;
  }
}

TEST_F(SoundSource, DamagedPagesAreSkippedNotTakenAsTheEnd) {
  std::vector<uint8_t> bytes = sound_fixture::EncodeOgg(2, 44100, 3 * 44100);
  // Spoil one page in the middle of the stream: its checksum fails and the decoder reports a
  // hole there, then goes on with the next page.
  size_t page = bytes.size() / 2;
  while (page + 4 < bytes.size() && std::string(bytes.begin() + page, bytes.begin() + page + 4) != "OggS") ++page;
  // Also fails when no page start was found, and keeps the bytes changed below inside the buffer.
  ASSERT_LT(page + 200, bytes.size());
  // Starting at offset 60 leaves the 27-byte fixed page header, with its stored checksum, as it
  // was.
  for (size_t i = page + 60; i < page + 120; ++i) bytes[i] ^= 0xFF;
  PutOgg("damaged.ogg", bytes);
  FileIndexBuild();
  auto source = CreateSoundDataSource("damaged.ogg", true);
  ASSERT_NE(source, nullptr);
  const uint64_t length = source->GetLength();
  const std::vector<uint8_t> all = ReadAll(*source, 0, static_cast<uint32_t>(length));
  // A read that took the hole for the end would stop near half of the 529200 bytes; the bound of
  // 476280 still allows for the lost page.
  EXPECT_GT(all.size(), length * 9 / 10) << "the read went on past the damaged page";
}

}  // namespace
