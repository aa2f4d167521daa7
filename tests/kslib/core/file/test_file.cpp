#include "core/file/file.h"
#include "core/base/regularfile.h"
#include "core/file/memoryfile.h"
#include "support/file_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

using namespace QM50;

namespace {

class FileApiTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    FileIndexBuild();
  }
  // A disk file under "user:" holding the bytes, opened for reading.
  TFile* DiskFile(const std::string& bytes) {
    Put("user/data.bin", bytes);
    return FileOpen(str("user:data.bin"), 0);
  }
};

struct FileDeleter {
  void operator()(TFile* file) const { FileClose(file); }
};
using FilePtr = std::unique_ptr<TFile, FileDeleter>;

TEST_F(FileApiTest, GetsReadsOneLineAsWritten) {
  const struct {
    const char* bytes;
    int size;
    const char* line;
    bool atEnd;
  } cases[] = {
      {"ab\ncd", 10, "ab\n", false},  {"ab\r\ncd", 10, "ab\n", false}, {"a\rb\nc", 10, "a\rb\n", false},
      {"cd", 10, "cd", true},         {"abcdef\n", 4, "abc", false},  {"ab\n", 1, "", false},
      {"ab\r", 10, "ab\r", true},     {"", 10, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.bytes << "\" size " << c.size);
    FilePtr file(DiskFile(c.bytes));
    ASSERT_TRUE(file);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    char* result = FileGets(file.get(), buffer, c.size);
    EXPECT_STREQ(buffer, c.line);
    if (c.atEnd) {
      EXPECT_EQ(result, nullptr);
    } else {
      EXPECT_EQ(result, buffer + std::strlen(c.line));
    }
  }
}

TEST_F(FileApiTest, GetsWalksTheLinesOfAFile) {
  FilePtr file(DiskFile("one\r\ntwo\nthree"));
  char line[32];
  ASSERT_NE(FileGets(file.get(), line, sizeof line), nullptr);
  EXPECT_STREQ(line, "one\n");
  ASSERT_NE(FileGets(file.get(), line, sizeof line), nullptr);
  EXPECT_STREQ(line, "two\n");
  EXPECT_EQ(FileGets(file.get(), line, sizeof line), nullptr);
  EXPECT_STREQ(line, "three");
}

TEST_F(FileApiTest, GetcUngetcAndEndOfFile) {
  FilePtr file(DiskFile("abc"));
  EXPECT_EQ(FileGetc(file.get()), 'a');
  EXPECT_EQ(FileGetc(file.get()), 'b');
  FileUngetc(file.get());
  FileUngetc(file.get());  // no second push-back on disk files
  EXPECT_EQ(FileGetc(file.get()), 'b');
  EXPECT_EQ(FileGetc(file.get()), 'c');
  EXPECT_EQ(FileEof(file.get()), 0);
  EXPECT_EQ(FileGetc(file.get()), -1);
  EXPECT_EQ(FileEof(file.get()), 1);
  EXPECT_EQ(FileGetc(file.get()), -1);

  static const uint8_t block[] = {'a', 'b', 'c'};
  RegisterMemoryFile(str("block.bin"), block, 3);
  FilePtr memory(FileOpen(str("block.bin"), 0));
  ASSERT_TRUE(memory);
  uint8_t bytes[8];
  EXPECT_EQ(FileRead(memory.get(), bytes, 2), 2);
  FileUngetc(memory.get());
  FileUngetc(memory.get());  // memory files step back each time
  EXPECT_EQ(FileRead(memory.get(), bytes, 8), 3);
  EXPECT_EQ(FileEof(memory.get()), 1);
  EXPECT_EQ(FileRead(memory.get(), bytes, 8), 0);
}

TEST_F(FileApiTest, SeekOriginsOnEveryBackEnd) {
  static const uint8_t block[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  RegisterMemoryFile(str("ten.bin"), block, 10);
  FilePtr disk(DiskFile("0123456789"));
  FilePtr memory(FileOpen(str("ten.bin"), 0));
  FilePtr buffer(FileOpen(str("buffer:"), 1));
  ASSERT_TRUE(disk && memory && buffer);
  FileWrite(buffer.get(), block, 10);
  // offset, origin -> position on disk, in a memory block, in a string buffer
  const struct {
    int offset, origin, disk, memory, buffer;
  } steps[] = {
      {3, 1, 3, 3, 3},     {2, 0, 5, 5, 5},        {-1, 2, 9, 9, 9},     {4, 7, 4, 9, 9},
      {20, 1, 20, 10, 10}, {-30, 0, 20, 10, 10},   {0, 1, 0, 0, 0},      {-2, 0, 0, 10, 10},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.offset << " from " << s.origin);
    FileSeek(disk.get(), s.offset, s.origin);
    FileSeek(memory.get(), s.offset, s.origin);
    FileSeek(buffer.get(), s.offset, s.origin);
    EXPECT_EQ(FileTell(disk.get()), s.disk);
    EXPECT_EQ(FileTell(memory.get()), s.memory);
    EXPECT_EQ(FileTell(buffer.get()), s.buffer);
  }
}

TEST_F(FileApiTest, WriteAppendAndUpdateModes) {
  FilePtr file(FileOpen(str("user:modes.txt"), 1));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->WriteText(str("ab")), 2);
  file.reset(FileOpen(str("user:modes.txt"), 2));
  ASSERT_TRUE(file);
  FilePutStr(file.get(), str("cd"));
  FilePuts(file.get(), "ef");
  FilePutChar(file.get(), 'g');
  file.reset(FileOpen(str("user:modes.txt"), 3));
  ASSERT_TRUE(file);
  EXPECT_EQ(FileGetc(file.get()), 'a');
  FileSeek(file.get(), 0, 1);
  FilePutChar(file.get(), 'X');
  file.reset();
  EXPECT_EQ(Get("user/modes.txt"), "Xbcdefg");
  file.reset(FileOpen(str("user:modes.txt"), 1));
  file.reset();
  EXPECT_EQ(Get("user/modes.txt"), "");
}

// A FIFO, a folder or a device where a file is looked for is refused in every mode, with a log
// line naming it, instead of blocking until another process opens the FIFO's other end.
TEST_F(FileApiTest, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(mkfifo((root / "user/fifo.dat").c_str(), 0600), 0);
  fs::create_directory(root / "user/folder.dat");
  for (const char* name : {"user:fifo.dat", "user:folder.dat"}) {
    for (int mode = 0; mode <= 3; ++mode) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
      FilePtr file(FileOpen(str(name), mode));
      EXPECT_FALSE(file);
    }
  }
  EXPECT_TRUE(fs::is_fifo(root / "user/fifo.dat"));
  EXPECT_NE(Log().find((root / "user/fifo.dat").string() + " is not a regular file; it is not opened"),
            std::string::npos)
      << Log();
  std::FILE* device = OpenRegularFile("/dev/null", "rb");
  EXPECT_EQ(device, nullptr);
  if (device) std::fclose(device);
  // A regular file still opens in each mode.
  Put("user/plain.dat", "abc");
  for (int mode = 0; mode <= 3; ++mode) {
    FilePtr file(FileOpen(str("user:plain.dat"), mode));
    EXPECT_TRUE(file) << mode;
  }
}

// A file the program writes is never written through another name: a symbolic link or a hard
// link at the name is refused in every writing mode with a log line, and its target keeps its
// bytes; reading still follows a link. A temporary is made new, whatever stood at its name, and
// a whole-file write through one replaces a link at the target's name instead of following it.
TEST_F(FileApiTest, WritesNeverReachAFileThroughALink) {
  // Each link has a target of its own: a target with two names is refused for that alone.
  Put("victim.txt", "keep");
  Put("hard-victim.txt", "keep");
  const fs::path victim = root / "victim.txt";
  fs::create_symlink(victim, root / "user/soft.dat");
  fs::create_hard_link(root / "hard-victim.txt", root / "user/hard.dat");
  FileIndexBuild();
  for (const char* name : {"user:soft.dat", "user:hard.dat"}) {
    for (int mode = 1; mode <= 3; ++mode) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
      FilePtr file(FileOpen(str(name), mode));
      EXPECT_FALSE(file);
      if (file) FilePuts(file.get(), "overwritten");
    }
  }
  EXPECT_EQ(Get("victim.txt"), "keep");
  EXPECT_EQ(Get("hard-victim.txt"), "keep");
  EXPECT_NE(Log().find((root / "user/soft.dat").string() + " is a link; it is not written"), std::string::npos) << Log();
  EXPECT_NE(Log().find((root / "user/hard.dat").string() + " has other names (hard links); it is not written"),
            std::string::npos);
  FilePtr reading(FileOpen(str("user:soft.dat"), 0));
  EXPECT_TRUE(reading);

  // Temporaries: a link, a stale file and a FIFO at the name.
  const fs::path temporary = root / "user/new.tmp";
  for (int planted = 0; planted < 3; ++planted) {
    SCOPED_TRACE(planted);
    fs::remove(temporary);
    if (planted == 0) fs::create_symlink(victim, temporary);
    if (planted == 1) Put("user/new.tmp", "stale");
    if (planted == 2) {
      ASSERT_EQ(mkfifo(temporary.c_str(), 0600), 0);
    }
    std::FILE* out = CreateNewFile(temporary.c_str());
    ASSERT_NE(out, nullptr);
    std::fputs("fresh", out);
    std::fclose(out);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temporary)));
    EXPECT_EQ(Get("user/new.tmp"), "fresh");
    EXPECT_EQ(Get("victim.txt"), "keep");
  }
  // A whole-file write: links at the temporary's and at the target's own name.
  fs::create_symlink(victim, root / "user/whole.dat");
  fs::create_symlink(victim, root / "user/whole.dat.tmp");
  EXPECT_TRUE(WriteFileWhole((root / "user/whole.dat").c_str(), "whole", 5));
  EXPECT_EQ(Get("user/whole.dat"), "whole");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "user/whole.dat")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "user/whole.dat.tmp")));
  EXPECT_EQ(Get("victim.txt"), "keep");
  // A folder at the temporary's name fails the write cleanly, the file left as it was.
  fs::create_directory(root / "user/whole.dat.tmp");
  EXPECT_FALSE(WriteFileWhole((root / "user/whole.dat").c_str(), "again", 5));
  EXPECT_EQ(Get("user/whole.dat"), "whole");
  EXPECT_NE(Log().find((root / "user/whole.dat").string() + " could not be written"), std::string::npos);
}

// A link planted at a temporary's name between the removal of what stood there and the
// temporary's creation (another program racing the game) is not followed either: the creation
// takes only a name that is free. A second thread plants the link again and again while
// temporaries are made; whatever each creation gives, the link's target keeps its bytes.
TEST_F(FileApiTest, ALinkPlantedWhileATemporaryIsMadeIsNotFollowed) {
  Put("victim.txt", "keep");
  const fs::path victim = root / "victim.txt";
  const fs::path temporary = root / "user/race.tmp";
  std::atomic<bool> stop{false};
  std::atomic<int> planted{0};
  std::thread planter([&] {
    while (!stop.load()) {
      if (::symlink(victim.c_str(), temporary.c_str()) == 0) ++planted;
    }
  });
  int created = 0;
  for (int i = 0; i < 2000 && Get("victim.txt") == "keep"; ++i) {
    if (std::FILE* out = CreateNewFile(temporary.c_str())) {
      ++created;
      std::fputs("fresh", out);
      std::fclose(out);
    }
  }
  stop = true;
  planter.join();
  EXPECT_EQ(Get("victim.txt"), "keep");
  EXPECT_GT(planted.load(), 0);
  EXPECT_GT(created, 0);
}

TEST_F(FileApiTest, AClosedHandleAnswersSafely) {
  TFile closed;
  uint8_t byte = 0;
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_TRUE(closed.IsEof());
  EXPECT_EQ(closed.GetSize(), 0);
  EXPECT_EQ(closed.Tell(), -1);
  EXPECT_EQ(closed.Read(&byte, 1), 0);
  EXPECT_EQ(closed.Write(&byte, 1), 0);
  EXPECT_EQ(closed.WriteText(str("x")), 0);
  EXPECT_EQ(closed.GetBuffer(), nullptr);
  closed.Seek(1, 1);
  closed.UngetLastByte();
  EXPECT_EQ(FileError(&closed), 1);
  EXPECT_EQ(FileTell(&closed), -1);
  EXPECT_EQ(FileEof(&closed), 1);
  EXPECT_EQ(FileGetc(&closed), -1);
  EXPECT_FALSE(closed.Open(str("missing.txt"), 0));
  EXPECT_EQ(FileOpen(str("missing.txt"), 0), nullptr);
  FileClose(nullptr);
}

TEST_F(FileApiTest, StringBufferGrowsAndOverwrites) {
  for (int mode : {0, 1, 2, 3}) {
    FilePtr file(FileOpen(str("buffer:"), mode));
    ASSERT_TRUE(file) << mode;
    EXPECT_EQ(FileError(file.get()), 0);
  }
  FilePtr file(FileOpen(str("buffer:"), 0));
  FilePuts(file.get(), "0123456789");
  FileSeek(file.get(), 2, 1);
  FilePuts(file.get(), "abc");
  EXPECT_EQ(file->GetSize(), 10);
  EXPECT_STREQ(file->GetBufferText().c_str(), "01abc56789");
  FileSeek(file.get(), 50, 1);
  EXPECT_EQ(FileTell(file.get()), 10);
  FilePuts(file.get(), "!");
  EXPECT_STREQ(file->GetBufferText().c_str(), "01abc56789!");
  std::string big(5000, 'z');
  FilePuts(file.get(), big.c_str());
  EXPECT_EQ(file->GetSize(), 5011);

  // End of file: only after a read that asked for more than was left.
  FileSeek(file.get(), -2, 2);
  uint8_t bytes[4];
  EXPECT_EQ(FileRead(file.get(), bytes, 2), 2);
  EXPECT_EQ(FileEof(file.get()), 0);
  EXPECT_EQ(FileRead(file.get(), bytes, 2), 0);
  EXPECT_EQ(FileEof(file.get()), 1);
  // A seek clamped at the size leaves the flag as it was; one that lands within the size
  // (the end included) clears it.
  const struct {
    int offset, origin, position, eof;
  } seeks[] = {{10, 0, 5011, 1}, {-1, 2, 5010, 0}, {1, 0, 5011, 0}, {10, 0, 5011, 0}};
  for (const auto& s : seeks) {
    SCOPED_TRACE(testing::Message() << s.offset << " from " << s.origin);
    FileSeek(file.get(), s.offset, s.origin);
    EXPECT_EQ(FileTell(file.get()), s.position);
    EXPECT_EQ(FileEof(file.get()), s.eof);
  }
  EXPECT_EQ(FileRead(file.get(), bytes, 1), 0);
  EXPECT_EQ(FileEof(file.get()), 1);
  FileUngetc(file.get());
  EXPECT_EQ(FileEof(file.get()), 0);
  EXPECT_EQ(FileGetc(file.get()), 'z');
}

}  // namespace
