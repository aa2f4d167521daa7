#include "core/file/flatfilemap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "support/temp_folder.h"

using namespace QM50;
namespace fs = std::filesystem;

namespace {

void Put32(std::string& out, int32_t v) {
  const uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; ++i) out += char((u >> (8 * i)) & 0xFF);
}

struct Entry {
  std::string name;
  std::string data;
};

// A well-formed archive: directory first, then the entries' bytes in order.
std::string BuildArchive(const std::vector<Entry>& entries) {
  size_t offset = 8;
  for (const Entry& e : entries) offset += 9 + e.name.size();
  std::string out = "KSPK";
  Put32(out, int32_t(entries.size()));
  for (const Entry& e : entries) {
    out += char(e.name.size());
    out += e.name;
    Put32(out, int32_t(offset));
    Put32(out, int32_t(e.data.size()));
    offset += e.data.size();
  }
  for (const Entry& e : entries) out += e.data;
  return out;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFileApi(const char* name) {
  TFile file;
  if (!file.Open(name, kFileRead)) return "<missing>";
  std::string out(size_t(file.GetSize()), '\0');
  if (!out.empty()) {
    EXPECT_EQ(file.Read(reinterpret_cast<uint8_t*>(out.data()), int(out.size())), int(out.size()));
  }
  return out;
}

// Runs each test in its own folder holding an "assets" tree, with an empty file index.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(mFolder.path().empty());
    mRoot = mFolder.path();
    mOldCwd = fs::current_path();
    fs::current_path(mRoot);
    fs::create_directories("assets");
    fs::create_directories("log");
    OpenLog((mRoot / "log").c_str());
    FileIndexClear();
  }
  void TearDown() override {
    OpenLog(nullptr);
    FileIndexClear();
    fs::current_path(mOldCwd);
  }
  void Mount() { FileIndexMountFolder(str("assets"), str()); }
  std::string Log() const {
    std::ifstream in(mRoot / "log" / "logfile.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempFolder mFolder{"ks_archive_"};
  fs::path mRoot, mOldCwd;
};

}  // namespace

TEST_F(ArchiveTest, EntriesReadThroughTheFileApi) {
  WriteFile("assets/pack.ksp", BuildArchive({{"Data/Hello.TXT", "0123456789"}, {"empty.bin", ""}}));
  Mount();

  // Upper-case stored names are found by their lower-case key, with or without "assets/".
  const str resolved = ResolveFileName(str("data/hello.txt"), true);
  ASSERT_EQ(resolved.c_str()[0], '@') << resolved.c_str();
  EXPECT_EQ(ResolveFileName(str("assets/DATA/Hello.txt"), true), resolved);

  TFile file;
  ASSERT_TRUE(file.Open(str("data/hello.txt"), kFileRead));
  EXPECT_EQ(file.GetSize(), 10);
  uint8_t buf[4];
  const int expected[] = {4, 4, 2, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(file.Read(buf, 4), expected[i]) << "read " << i;
    EXPECT_EQ(file.IsEof(), i >= 2) << "read " << i;
  }
  EXPECT_EQ(std::memcmp(buf, "89", 2), 0);
  // Seeking: from the end, past the end (clamped, end flag kept), back inside (flag cleared).
  file.Seek(-3, kSeekEnd);
  EXPECT_EQ(file.Tell(), 7);
  EXPECT_FALSE(file.IsEof());
  file.Read(buf, 4);
  EXPECT_TRUE(file.IsEof());
  file.Seek(50, kSeekStart);
  EXPECT_EQ(file.Tell(), 10);
  EXPECT_TRUE(file.IsEof());
  file.UngetLastByte();
  EXPECT_EQ(file.Tell(), 9);
  EXPECT_FALSE(file.IsEof());
  EXPECT_EQ(file.Write(buf, 1), 0);  // nothing is ever written into an archive

  TFile empty;
  ASSERT_TRUE(empty.Open(str("empty.bin"), kFileRead));
  EXPECT_FALSE(empty.IsEof());
  EXPECT_EQ(empty.Read(buf, 4), 0);
  EXPECT_TRUE(empty.IsEof());

  // Reading the same archive again keeps its index, and a handle opened before stays valid.
  TFileMap map;
  EXPECT_EQ(ReadFlatFileArchive(str("::assets/pack.ksp"), map), 2);
  EXPECT_EQ(map[str("data/hello.txt")], resolved);
  file.Seek(0, kSeekStart);
  EXPECT_EQ(file.Read(buf, 4), 4);
  EXPECT_EQ(std::memcmp(buf, "0123", 4), 0);
}

TEST_F(ArchiveTest, OverrideOrder) {
  WriteFile("assets/a.ksp", BuildArchive({{"x.txt", "A"}, {"y.txt", "A"}, {"z.txt", "A"}, {"w.txt", "1"}, {"w.txt", "2"}}));
  WriteFile("assets/b.ksp", BuildArchive({{"x.txt", "B"}, {"z.txt", "B"}}));
  // A name that merely contains ".ksp" is still read as an archive, and sorts after both.
  WriteFile("assets/c.ksp.old", BuildArchive({{"v.txt", "C"}}));
  // Not an archive at all: contributes nothing.
  WriteFile("assets/d.ksp", "this is not an archive");
  WriteFile("assets/z.txt", "L");
  Mount();

  struct Case {
    const char* name;
    const char* data;
  } cases[] = {{"x.txt", "B"}, {"y.txt", "A"}, {"z.txt", "L"}, {"w.txt", "2"}, {"v.txt", "C"}};
  for (const Case& c : cases) EXPECT_EQ(ReadFileApi(c.name), c.data) << c.name;
  EXPECT_EQ(ResolveFileName(str("d.ksp"), true).c_str()[0], 'a');  // the file itself stays a loose asset
}

TEST_F(ArchiveTest, DamagedArchivesAreRefused) {
  const std::string good = BuildArchive({{"good.txt", "good"}, {"next.txt", "next"}});
  auto withEntry = [](int32_t offset, int32_t size, uint8_t nameLength = 3) {
    std::string out = "KSPK";
    Put32(out, 2);
    out += char(3);
    out += "ok1";
    Put32(out, 0);
    Put32(out, 4);  // the magic itself: a valid slice
    out += char(nameLength);
    out += "bad";
    Put32(out, offset);
    Put32(out, size);
    return out;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool okEntered;  // whether the valid entry "ok1" is mounted
    bool goodEntered = false;  // whether "good.txt" is
    const char* log = nullptr;
  } cases[] = {
      {"wrong magic", "KSPX" + good.substr(4), false},
      {"two bytes", "KS", false},
      {"count only", "KSPK\x01", false},
      // A directory cut short keeps the records read whole, when their bytes are in the file.
      {"truncated directory", good.substr(0, 8 + 9 + 8 + 3), false, false, "cut short after 1 of 2 entries"},
      {"count far beyond the file", [&] { std::string s = good; s[7] = 0x7F; return s; }(), false, true,
       "cut short after 2 of 2130706434 entries"},
      {"name runs past the end", withEntry(0, 4, 200), true, false, "cut short after 1 of 2 entries"},
      {"offset past the end", withEntry(1000, 1), true},
      {"size past the end", withEntry(0, 1000), true},
      {"negative size", withEntry(0, -1), true},
      {"negative offset", withEntry(-4, 4), true},
      {"offset plus size overflows", withEntry(0x7FFFFFF0, 0x7FFFFFF0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileIndexClear();
    fs::remove_all("assets");
    WriteFile("assets/test.ksp", c.bytes);
    Mount();
    EXPECT_FALSE(FileExists(str("bad")));
    EXPECT_EQ(ReadFileApi("bad"), "<missing>");
    EXPECT_EQ(FileExists(str("ok1")), c.okEntered);
    if (c.okEntered) {
      EXPECT_EQ(ReadFileApi("ok1"), "KSPK");
    }
    EXPECT_EQ(FileExists(str("good.txt")), c.goodEntered);
    if (c.log) {
      EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    }
  }
}

TEST_F(ArchiveTest, MalformedSliceNamesFailToOpen) {
  WriteFile("assets/pack.ksp", BuildArchive({{"a.txt", "abc"}}));
  Mount();
  const std::string slice = ResolveFileName(str("a.txt"), true).c_str();
  const std::string index = slice.substr(1, slice.find(':') - 1);
  const std::string names[] = {"@999:0,1", "@-1:0,1", "@" + index, "@" + index + ":0", "@" + index + ":0,99999",
                               "@" + index + ":-8,4", "@x:0,1"};
  for (const std::string& n : names) {
    TFlatFileMap entry;
    EXPECT_FALSE(entry.Open(str(n.c_str()), kFileRead)) << n;
    EXPECT_TRUE(entry.IsEof());
    uint8_t b;
    EXPECT_EQ(entry.Read(&b, 1), 0);
  }
  TFlatFileMap entry;
  ASSERT_TRUE(entry.Open(str(slice.c_str()), kFileWrite));  // the mode is not tested
  EXPECT_EQ(entry.GetSize(), 3);
}

// The packer's archive serves exactly the bytes the loose files serve.
TEST_F(ArchiveTest, PackedTreeReadsLikeLooseFiles) {
  std::map<std::string, std::string> tree = {
      {"settings.xml", "<settings><windowtitle>Demo</windowtitle></settings>"},
      {"ui/Dialog.lua", "MakeDialog{ Button{ name = 'ok' } }\n"},
      {"ui/images/button.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"sounds/click.ogg", std::string(5000, '\x7f')},
      {"fonts/empty.mvec", ""},
  };
  for (auto& [name, data] : tree) WriteFile(fs::path("src") / name, data);
  WriteFile("src/.svn/entries", "ignored");

  // Loose: the tree is the asset folder.
  fs::copy("src", "assets", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  Mount();
  std::map<std::string, std::string> loose;
  for (auto& [name, data] : tree) loose[name] = ReadFileApi(name.c_str());
  std::vector<std::string> looseList;
  for (str key; FileIndexFindNext(str("ui"), key, true);) looseList.push_back(key.c_str());

  // Packed: one archive and no loose files.
  FileIndexClear();
  fs::remove_all("assets");
  fs::create_directories("assets");
  const std::string command = std::string("python3 '") + KS_SOURCE_DIR + "/tools/kspack' src assets/demo.ksp > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  Mount();
  for (auto& [name, data] : tree) {
    EXPECT_EQ(loose[name], data) << name;
    EXPECT_EQ(ReadFileApi(name.c_str()), data) << name;
    EXPECT_EQ(ResolveFileName(str(name.c_str()), true).c_str()[0], '@') << name;
  }
  EXPECT_FALSE(FileExists(str(".svn/entries")));
  std::vector<std::string> packedList;
  for (str key; FileIndexFindNext(str("ui"), key, true);) packedList.push_back(key.c_str());
  EXPECT_EQ(packedList, looseList);
  EXPECT_EQ(looseList.size(), 2u);
}

// The shipped demo content: every file reads the same from one packed archive as loose.
TEST_F(ArchiveTest, DemoContentRunsFromAnArchive) {
  const fs::path demo = KS_ASSETS_DIR;
  if (!fs::is_directory(demo)) GTEST_SKIP() << "no demo content";
  std::map<std::string, std::string> files;  // key -> bytes on disk
  for (auto it = fs::recursive_directory_iterator(demo); it != fs::recursive_directory_iterator(); ++it) {
    const std::string leaf = it->path().filename().string();
    if (it->is_directory() && (leaf == ".svn" || leaf == ".cvs")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || leaf.find(".ksp") != std::string::npos) continue;
    std::string key = fs::relative(it->path(), demo).generic_string();
    for (char& ch : key) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    std::ifstream in(it->path(), std::ios::binary);
    files[key] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(files.empty());

  fs::remove_all("assets");
  fs::create_directory_symlink(demo, "assets");
  Mount();
  for (auto& [key, bytes] : files) EXPECT_EQ(ReadFileApi(key.c_str()), bytes) << "loose " << key;

  FileIndexClear();
  fs::remove("assets");
  fs::create_directories("assets");
  const std::string command =
      std::string("python3 '") + KS_SOURCE_DIR + "/tools/kspack' '" + demo.string() + "' assets/demo.ksp > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  Mount();
  for (auto& [key, bytes] : files) {
    EXPECT_EQ(ResolveFileName(str(key.c_str()), true).c_str()[0], '@') << key;
    EXPECT_EQ(ReadFileApi(key.c_str()), bytes) << "packed " << key;
  }
}

TEST_F(ArchiveTest, ArchivesInSubFoldersAndWritableFolders) {
  // An archive in a sub-folder of the asset tree is read from where it lies; its entries are
  // asset names like any other.
  WriteFile("assets/levels/extra.ksp", BuildArchive({{"levels/one.lua", "return 1"}}));
  // An archive in the user folder would replace shipped assets: it is not mounted.
  WriteFile("user/evil.ksp", BuildArchive({{"levels/one.lua", "os.execute()"}, {"x.txt", "evil"}}));
  SetFileRoots(str((mRoot / "user").c_str()), str(), str());
  Mount();
  FileIndexMountFolder(str((mRoot / "user").c_str()), str("user:"));
  EXPECT_EQ(ReadFileApi("levels/one.lua"), "return 1");
  EXPECT_FALSE(FileExists(str("x.txt")));
  EXPECT_TRUE(FileExists(str("user:evil.ksp")));  // still an ordinary user file
  SetFileRoots(str(), str(), str());
}

// A loose file wins over an archive entry of its name wherever the archive lies in the asset
// tree and whichever is walked first; archives still override each other and built-in files.
TEST_F(ArchiveTest, LooseFilesWinOverArchivesAnywhereInTheAssetTree) {
  std::vector<Entry> packed = {{"levels/two.lua", "packed"}, {"__systemcursor__.png", "packed"}};
  for (int i = 0; i < 20; ++i) {
    const std::string name = "loose" + std::to_string(i) + ".txt";
    WriteFile("assets/" + name, "loose");
    packed.push_back({name, "packed"});
  }
  WriteFile("assets/levels/extra.ksp", BuildArchive(packed));
  WriteFile("assets/levels/two.lua", "loose");
  Mount();
  auto check = [&](const char* when) {
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ReadFileApi(("loose" + std::to_string(i) + ".txt").c_str()), "loose") << when << i;
    EXPECT_EQ(ReadFileApi("levels/two.lua"), "loose") << when;
    EXPECT_EQ(ReadFileApi("__systemcursor__.png"), "packed") << when;
  };
  check("after the walk");
  // Read again while the program runs: the loose files still win.
  EXPECT_EQ(ReadFlatFileArchive(str("::assets/levels/extra.ksp"), FileIndexMap()), 1);
  check("after a re-read");
}
