/*
 * Checks how virtual names such as "user:saves/slot1.dat" become paths on disk, and which names
 * may be read, written, listed or deleted. The tests put real files in a tree, build the index,
 * then ask for names through the public calls; the index learns of files on disk during
 * FileIndexBuild, so what is put there beforehand, manifests included, shapes the answers. ReadAll
 * joins the lookup to the bytes, which tells a wrong file from a missing one. Settings that steer
 * a build outlive it, so tests that change one put it back straight afterwards.
 */
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/file/memoryfile.h"
#include "core/file/settings.h"
#include "core/window/systemcursor.h"
#include "support/file_tree.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace QM50;

namespace {

// Takes the size from the position after a seek to the end (origin 2), then returns to the start
// (origin 1) before reading. A name that does not open gives a marker text, so a failed comparison
// shows the reason.
std::string ReadAll(const char* name) {
  TFile* file = FileOpen(str(name), 0);
  if (!file) return "<not opened>";
  FileSeek(file, 0, 2);
  const int size = FileTell(file);
  FileSeek(file, 0, 1);
  std::string bytes(size_t(size), '\0');
  FileRead(file, bytes.data(), size);
  FileClose(file);
  return bytes;
}

class FileIndexTest : public FileTreeTest {
 protected:
  // Only writes the files: the caller must build the index afterwards. The spellings mix upper and
  // lower case so that a lookup in another case can be told from an exact one, and ".svn" occurs
  // both as a folder, whose files are left out, and as a plain file, which is kept.
  void BuildTree() {
    Put("assets/Sub/Pic.PNG", "picture");
    Put("assets/readme.txt", "readme");
    Put("assets/.svn/entries", "svn");
    Put("assets/Sub/.svn", "a file named .svn");
    Put("user/Saves/Slot1.dat", "slot one");
    Put("user/top.txt", "top");
    Put("common/shared.txt", "shared");
    Put("desktop/Note.txt", "note");
  }
};

TEST_F(FileIndexTest, VirtualNamesResolveToTheFilesAsSpeltOnDisk) {
  BuildTree();
  FileIndexBuild();
  const std::string user = Path("user").c_str();
  // An empty resolved path means that the name must not be found, and it also sets the answer
  // expected of FileExists. A null content skips the read.
  const struct {
    const char* name;
    std::string resolved;
    const char* content;
  } cases[] = {
      {"sub/pic.png", "assets/Sub/Pic.PNG", "picture"},
      {"SUB/PIC.png", "assets/Sub/Pic.PNG", "picture"},
      {"assets/Sub/Pic.PNG", "assets/Sub/Pic.PNG", "picture"},
      {"assets\\sub\\pic.png", "assets/Sub/Pic.PNG", "picture"},
      {"Assets/README.TXT", "assets/readme.txt", "readme"},
      {"sub/.svn", "assets/Sub/.svn", "a file named .svn"},
      {".svn/entries", "", nullptr},
      {"missing.png", "", nullptr},
      {"user:saves/slot1.dat", user + "/Saves/Slot1.dat", "slot one"},
      {"USER:Saves\\SLOT1.DAT", user + "/Saves/Slot1.dat", "slot one"},
      {"common:shared.txt", std::string(Path("common").c_str()) + "/shared.txt", "shared"},
      {"desktop:note.txt", std::string(Path("desktop").c_str()) + "/Note.txt", "note"},
      {"::assets/Sub/Pic.PNG", "assets/Sub/Pic.PNG", "picture"},
      {"::ASSETS/sub/pic.png", "assets/Sub/Pic.PNG", "picture"},
      {"::assets/nothing.png", "", nullptr},
      {"user:nothing.txt", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With true the name must belong to a file that exists; with false, as used further down, a
    // name for a file still to be made resolves too.
    EXPECT_EQ(ResolveFileName(str(c.name), true).c_str(), c.resolved);
    EXPECT_EQ(FileExists(str(c.name)), !c.resolved.empty());
    if (c.content) {
      EXPECT_EQ(ReadAll(c.name), c.content);
    }
  }
}

// After "::" the path is taken literally, so this file gives its own bytes. The file is then
// removed behind the index's back: had the earlier read left an entry, the last check could still
// find it.
TEST_F(FileIndexTest, RawPathsAreNeverCachedAndNeverTakenForMemoryBlocks) {
  Put("&1234,5", "plain file");
  FileIndexBuild();
  EXPECT_EQ(ReadAll("::&1234,5"), "plain file");
  str key;
  while (FileIndexFindNext(str(), key, true)) EXPECT_NE(std::strncmp(key.c_str(), "::", 2), 0) << key.c_str();
  fs::remove(root / "&1234,5");
  EXPECT_FALSE(FileExists(str("::&1234,5")));
}

TEST_F(FileIndexTest, ManifestExcludesFilesAndFoldersFromReadingOnly) {
  BuildTree();
  Put("assets/hidden/deep.txt", "deep");
  // The manifest must be there before the build. Names may be separated by spaces, tabs or line
  // ends; a folder's name excludes the files in it, and "readme.txt" also covers
  // "assets/readme.txt".
  Put("final.txt", "readme.txt \t hidden\r\nuser:top.txt\n");
  FileIndexBuild();
  for (const char* name : {"readme.txt", "assets/readme.txt", "hidden/deep.txt", "user:top.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FileExists(str(name)));
    EXPECT_EQ(FileOpen(str(name), 0), nullptr);
  }
  EXPECT_TRUE(FileExists(str("sub/pic.png")));
  // Mode 1 opens for writing, which the manifest does not forbid, even for a name that mode 0 has
  // just refused.
  TFile* file = FileOpen(str("user:top.txt"), 1);
  ASSERT_NE(file, nullptr);
  FileClose(file);
}

TEST_F(FileIndexTest, ManifestRulesAndLimits) {
  // "-*" drops the names listed before it, so a and b are allowed again and only C stays excluded,
  // whatever its letter case.
  FileIndexParseExclusions("a b -* C");
  EXPECT_TRUE(FileIndexIsAllowed(str("a")));
  EXPECT_TRUE(FileIndexIsAllowed(str("b")));
  EXPECT_FALSE(FileIndexIsAllowed(str("c")));

  FileIndexParseExclusions("-*");
  Put("assets/big.txt", "big");
  // 7 bytes of name and 100000 spaces make 100007 bytes, past the limit, so big.txt stays
  // readable.
  Put("final.txt", "big.txt" + std::string(100000, ' '));
  FileIndexBuild();
  EXPECT_TRUE(FileExists(str("big.txt")));  // a manifest of 100000 bytes or more is ignored

  FileIndexClear();
  Put("previsa.txt", "big.txt");
  // With this flag set, the build takes its exclusions from previsa.txt. It is cleared right after
  // the build so that later builds do not read that file.
  FileIndexSetPrevisa(true);
  FileIndexBuild();
  FileIndexSetPrevisa(false);
  EXPECT_FALSE(FileExists(str("big.txt")));
}

TEST_F(FileIndexTest, FolderNamesCannotLeaveTheirFolder) {
  BuildTree();
  Put("outside.txt", "outside");
  FileIndexBuild();
  // The names climb out directly, after stepping into a real folder, with a backslash, by an
  // absolute path and behind an "assets/" prefix. A check of the first characters alone would miss
  // some of them.
  const char* names[] = {"user:../outside.txt",   "user:Saves/../../outside.txt", "user:..\\outside.txt",
                         "user:/etc/passwd",      "common:../outside.txt",        "desktop:../outside.txt",
                         "assets/user:../outside.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ResolveFileName(str(name), true).IsEmpty());
    EXPECT_TRUE(ResolveFileName(str(name), false).IsEmpty());
    // Modes 1 and 2 could empty or create a file outside the folder, so the untouched bytes of
    // outside.txt are checked after the loop.
    EXPECT_EQ(FileOpen(str(name), 1), nullptr);
    EXPECT_EQ(FileOpen(str(name), 2), nullptr);
    EXPECT_FALSE(FileDelete(str(name)));
  }
  EXPECT_EQ(Get("outside.txt"), "outside");
  EXPECT_NE(Log().find("ResolveFileName: refused 'user:../outside.txt': the name leaves its folder"),
            std::string::npos);
}

TEST_F(FileIndexTest, NamesResolvedForWritingExistOnlyOnceTheFileIsMade) {
  FileIndexBuild();
  // Resolving for writing gives a path but makes nothing, so the name must still count as missing.
  EXPECT_FALSE(ResolveFileName(str("user:Fresh/New.txt"), false).IsEmpty());
  EXPECT_FALSE(FileExists(str("user:fresh/new.txt")));

  Put("user/blocker", "a file where a folder is wanted");
  EXPECT_EQ(FileOpen(str("user:blocker/inner.txt"), 1), nullptr);
  EXPECT_FALSE(FileExists(str("user:blocker/inner.txt")));
  EXPECT_EQ(FileOpen(str("user:never.txt"), 3), nullptr);  // update mode needs an existing file
  EXPECT_FALSE(FileExists(str("user:never.txt")));

  // Writing makes the missing folders on the way, and the new file is found afterwards without
  // another build.
  TFile* file = FileOpen(str("user:Fresh/Deeper/New.txt"), 1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->WriteText(str("hello")), 5);
  FileClose(file);
  EXPECT_EQ(Get("user/Fresh/Deeper/New.txt"), "hello");
  EXPECT_TRUE(FileExists(str("user:fresh/deeper/new.txt")));

  // A second spelling reaches the same file instead of making another.
  file = FileOpen(str("USER:fresh/deeper/NEW.TXT"), 2);
  ASSERT_NE(file, nullptr);
  file->WriteText(str(" again"));
  FileClose(file);
  EXPECT_EQ(Get("user/Fresh/Deeper/New.txt"), "hello again");

  EXPECT_TRUE(FileDelete(str("user:Fresh/Deeper/New.txt")));
  EXPECT_FALSE(FileExists(str("user:fresh/deeper/new.txt")));
  EXPECT_FALSE(fs::exists(root / "user/Fresh/Deeper/New.txt"));
}

TEST_F(FileIndexTest, DeleteRefusesArchivesAndNamesOutsideTheUserFolder) {
  BuildTree();
  FileIndexBuild();
  // No packed.png lies on disk: the name exists only through this entry, whose value is no path of
  // a file that could be deleted.
  FileIndexSetEntry(str("packed.png"), str("@0:12,34"));
  EXPECT_FALSE(FileDelete(str("packed.png")));
  EXPECT_FALSE(FileDelete(str("readme.txt")));
  EXPECT_FALSE(FileDelete(str("common:shared.txt")));
  EXPECT_FALSE(FileDelete(str("user:missing.txt")));
  EXPECT_TRUE(fs::exists(root / "assets/readme.txt"));
  EXPECT_TRUE(fs::exists(root / "common/shared.txt"));
  EXPECT_TRUE(FileDelete(str("user:top.txt")));
}

TEST_F(FileIndexTest, FindNextListsAFolderFlatOrRecursively) {
  Put("user/b.txt", "");
  Put("user/a.txt", "");
  Put("user/sub/c.txt", "");
  Put("assets/z.txt", "");
  FileIndexBuild();
  auto list = [](const char* prefix, bool recursive) {
    std::vector<std::string> keys;
    // The key is both input and output: empty, it starts the walk, and each call moves on from the
    // key left by the one before.
    str key;
    while (FileIndexFindNext(str(prefix), key, recursive)) keys.emplace_back(key.c_str());
    return keys;
  };
  // The keys come out in sorted order: b.txt was written first, yet a.txt is listed first.
  EXPECT_EQ(list("user:", false), (std::vector<std::string>{"user:a.txt", "user:b.txt"}));
  EXPECT_EQ(list("USER:", true), (std::vector<std::string>{"user:a.txt", "user:b.txt", "user:sub/c.txt"}));
  const auto top = list("", false);
  // Only two names are looked for, not the whole list, so other entries without a prefix do not
  // matter.
  EXPECT_NE(std::find(top.begin(), top.end(), "z.txt"), top.end());
  EXPECT_EQ(std::find(top.begin(), top.end(), "user:sub/c.txt"), top.end());
}

TEST_F(FileIndexTest, ActiveXModeIndexesNoUserFilesButResolvesThemOnDemand) {
  Put("user/a.txt", "a");
  // The setting must be in place during the build, and is reset before the lookups. The walk then
  // finds no "user:" key, while the read still reaches the file on disk.
  TSettings::Set(str("activex"), str("1"));
  FileIndexBuild();
  TSettings::Set(str("activex"), str("0"));
  str key;
  EXPECT_FALSE(FileIndexFindNext(str("user:"), key, true));
  EXPECT_EQ(ReadAll("user:a.txt"), "a");
}

TEST_F(FileIndexTest, MemoryFilesArePublishedReplacedAndRemoved) {
  FileIndexSetBuiltInFiles(&RegisterSystemCursorImage);  // as the application does
  FileIndexBuild();
  // Built with an explicit length, since a PNG holds zero bytes that would end a C string early.
  EXPECT_EQ(ReadAll("__systemcursor__.png"),
            std::string(reinterpret_cast<const char*>(kSystemCursorPng), sizeof kSystemCursorPng));
  EXPECT_EQ(sizeof kSystemCursorPng, 597u);

  static const uint8_t first[] = {'o', 'n', 'e'};
  static const uint8_t second[] = {'t', 'w', 'o', '!'};
  RegisterMemoryFile(str("Mem/Block.bin"), first, 3);
  EXPECT_EQ(ReadAll("mem/block.bin"), "one");
  RegisterMemoryFile(str("mem/block.bin"), second, 4);
  EXPECT_EQ(ReadAll("MEM/BLOCK.BIN"), "two!");
  for (int mode : {1, 2, 3}) EXPECT_EQ(FileOpen(str("mem/block.bin"), mode), nullptr) << mode;
  // A null block of size 0 withdraws the name.
  RegisterMemoryFile(str("mem/block.bin"), nullptr, 0);
  EXPECT_FALSE(FileExists(str("mem/block.bin")));

  RegisterMemoryFile(str("gone.bin"), first, 3);
  EXPECT_TRUE(FileDelete(str("gone.bin")));
  EXPECT_FALSE(FileExists(str("gone.bin")));
}

TEST_F(FileIndexTest, AnAssetReplacesTheBuiltInCursor) {
  FileIndexSetBuiltInFiles(&RegisterSystemCursorImage);
  // The asset has the same name as the built-in image and must win, whichever of the two the build
  // meets first.
  Put("assets/__systemcursor__.png", "asset cursor");
  FileIndexBuild();
  EXPECT_EQ(ReadAll("__systemcursor__.png"), "asset cursor");
}

}  // namespace
