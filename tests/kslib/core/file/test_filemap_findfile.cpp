/*
 * Checks two file system helpers against real files: TFileMapHandler, which gives a file's bytes
 * as a memory view shared between copies, and TFindFile, which walks the entries of one folder.
 * Each test makes its own Tree and fills it before opening or listing anything. List turns a walk
 * into a sorted vector that can be compared whole.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file/filemaphandler.h"
#include "core/file/findfile.h"
#include "support/temp_folder.h"

using namespace QM50;

namespace {

class Tree {
 public:
  Tree() : folder_("ks_files_"), root_(folder_.string()) {}
  // Writes the bytes unchanged, zeros included, and returns the full path, or an empty string when
  // the file cannot be made. The parent folder must exist already.
  std::string Write(const std::string& rel, const std::string& bytes) {
    const std::string path = root_ + "/" + rel;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return std::string();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }
  void Folder(const std::string& rel) { mkdir((root_ + "/" + rel).c_str(), 0777); }
  const std::string& root() const { return root_; }

 private:
  // Must stay declared before root_, which is initialised from it.
  TempFolder folder_;
  std::string root_;
};

// Sorting needs the name alone, as names within a folder are unique; equality compares the folder
// flag too.
struct Entry {
  std::string name;
  bool folder;
  bool operator<(const Entry& o) const { return name < o.name; }
  bool operator==(const Entry& o) const { return name == o.name && folder == o.folder; }
};

// Without folders, Next gets a null flag pointer and skips them. The result is sorted because a
// folder's entries come in no fixed order.
std::vector<Entry> List(const std::string& dir, bool withFolders) {
  std::vector<Entry> out;
  TFindFile find(dir.c_str());
  str name;
  bool folder = false;
  while (find.Next(name, withFolders ? &folder : nullptr)) out.push_back({name.c_str(), withFolders && folder});
  EXPECT_FALSE(find.Next(name, withFolders ? &folder : nullptr));  // stays at the end
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(FileMap, MapsWholeFileAndSharesBetweenCopies) {
  Tree tree;
  // The length is given because the text holds a zero byte: 7 + 1 + 5 = 13. Without it the string
  // would end after "archive".
  const std::string content("archive\0bytes", 13);
  const std::string path = tree.Write("a.ksp", content);

  for (const std::string& name : {path, "::" + path}) {
    SCOPED_TRACE(name);
    TFileMapHandler map;
    ASSERT_TRUE(map.Open(name.c_str()));
    EXPECT_STREQ(map.GetPath().c_str(), name.c_str());
    ASSERT_NE(map.GetData(), nullptr);
    EXPECT_EQ(map.GetSize(), 13);
    EXPECT_EQ(memcmp(map.GetData(), content.data(), content.size()), 0);

    TFileMapHandler copy = map;
    EXPECT_EQ(copy.GetData(), map.GetData());
    // Assigning an empty handler gives up this handler's share only, unlike Close below, which
    // ends the view for every copy.
    map = TFileMapHandler();  // the copy keeps the view
    EXPECT_EQ(memcmp(copy.GetData(), content.data(), content.size()), 0);
  }

  // Close on one copy closes it for all.
  TFileMapHandler a;
  ASSERT_TRUE(a.Open(path.c_str()));
  TFileMapHandler b = a;
  b.Close();
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetSize(), 0);

  // Re-opening replaces the earlier view.
  const std::string other = tree.Write("b.ksp", "second");
  ASSERT_TRUE(a.Open(path.c_str()));
  ASSERT_TRUE(a.Open(other.c_str()));
  EXPECT_EQ(memcmp(a.GetData(), "second", 6), 0);
}

TEST(FileMap, FailuresLeaveNothingMapped) {
  Tree tree;
  const std::string empty = tree.Write("empty.ksp", "");
  tree.Folder("folder");
  // An empty file counts as a failure as well, since there are no bytes to map; "::" is a prefix
  // with no path behind it.
  const std::string names[] = {tree.root() + "/missing.ksp", empty, tree.root() + "/folder", "", "::"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TFileMapHandler map;
    EXPECT_FALSE(map.Open(name.c_str()));
    EXPECT_EQ(map.GetData(), nullptr);
    EXPECT_EQ(map.GetSize(), 0);
  }
  // A failed open also drops what was mapped before.
  TFileMapHandler map;
  ASSERT_TRUE(map.Open(tree.Write("ok.ksp", "x").c_str()));
  EXPECT_FALSE(map.Open((tree.root() + "/missing.ksp").c_str()));
  EXPECT_EQ(map.GetData(), nullptr);
}

TEST(FindFile, EnumeratesEntriesOfOneFolder) {
  Tree tree;
  tree.Write("a.txt", "1");
  tree.Write(".hidden", "2");
  tree.Folder("sub");
  tree.Write("sub/inner.txt", "3");

  // In sorted order, as List returns them: "." comes before the letters. The file inside "sub"
  // must not appear, as the walk does not descend.
  const std::vector<Entry> filesOnly = {{".hidden", false}, {"a.txt", false}};
  const std::vector<Entry> withFolders = {{".hidden", false}, {"a.txt", false}, {"sub", true}};
  EXPECT_EQ(List(tree.root(), false), filesOnly);
  EXPECT_EQ(List(tree.root() + "/", false), filesOnly);
  EXPECT_EQ(List(tree.root(), true), withFolders);
  EXPECT_EQ(List(tree.root() + "/", true), withFolders);

  // Made only now, so that the lists compared above do not contain it.
  tree.Folder("emptysub");
  EXPECT_TRUE(List(tree.root() + "/emptysub", true).empty());  // only "." and ".."
  EXPECT_TRUE(List(tree.root() + "/missing", true).empty());
  EXPECT_TRUE(List("", true).empty());

  // Begin starts over on another folder.
  TFindFile find(tree.root().c_str());
  // The first walk has not been read to its end; none of its entries may turn up in the second.
  find.Begin((tree.root() + "/sub").c_str());
  str name;
  ASSERT_TRUE(find.Next(name, nullptr));
  EXPECT_STREQ(name.c_str(), "inner.txt");
  EXPECT_FALSE(find.Next(name, nullptr));
  find.Begin("");
  EXPECT_FALSE(find.Next(name, nullptr));
}
