#include "core/base/debuglog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

using QM50::str;

namespace {

constexpr size_t kStampBytes = 24;  // ctime layout without its newline
constexpr size_t kLineOverhead = kStampBytes + 2 + 2;  // ": " and CR LF
const std::string kBannerOnDisk =
    "\r\n\r\n\r\n\r\n ****************** LOG WRAP AROUND ******************\r\n\r\n\r\n\r\n";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tempFolder_.path().empty());
    root_ = tempFolder_.path();
    folder_ = root_ + "/logs";
  }
  void TearDown() override {
    QM50::OpenLog(nullptr);
  }
  std::string LogPath() const { return folder_ + "/logfile.txt"; }

  // A line whose size on disk is exactly `bytes`; each call gives a different text (identical
  // lines in a row are only counted), all starting with two `fill` characters.
  static str LineOfSize(size_t bytes, char fill = 'x') {
    static unsigned serial = 0;
    std::string text(bytes - kLineOverhead, fill);
    const std::string tag = std::to_string(++serial);
    text.replace(text.size() - tag.size(), tag.size(), tag);
    return str(text.c_str());
  }

  TempFolder tempFolder_{"ks_debuglog_"};
  std::string root_;
  std::string folder_;
};

}  // namespace

TEST_F(DebugLogTest, OffUntilOpenedAndAfterNull) {
  QM50::OpenLog(nullptr);
  QM50::DebugLog("dropped");
  EXPECT_TRUE(QM50::GetLogFileName().IsEmpty());
  QM50::OpenLog("");
  QM50::DebugLog("dropped");
  EXPECT_TRUE(QM50::GetLogFileName().IsEmpty());
}

TEST_F(DebugLogTest, LineLayoutAndFolder) {
  QM50::OpenLog(folder_.c_str());
  EXPECT_TRUE(std::filesystem::is_directory(folder_));
  EXPECT_EQ(QM50::GetLogFileName(), str(LogPath().c_str()));
  QM50::DebugLog("first");
  QM50::DebugLog(str::Format<int>("two\n\tparts %d", 2));
  std::string text = ReadAll(LogPath());
  std::regex layout(
      "([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}): first\r\n"
      "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}: two\r\n\tparts 2\r\n");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST_F(DebugLogTest, ReopenStartsAgainAndMemoryNoticeChangesNothing) {
  QM50::OpenLog(folder_.c_str());
  QM50::DebugLog("a");
  QM50::OpenLog(str::Format<int>("__MEMORYMAX__=%d", 512));
  EXPECT_EQ(QM50::GetLogFileName(), str(LogPath().c_str()));
  QM50::DebugLog("b");
  EXPECT_EQ(ReadAll(LogPath()).size(), 2 * (kLineOverhead + 1));

  QM50::OpenLog(folder_.c_str());
  EXPECT_EQ(ReadAll(LogPath()), "") << "the earlier log is deleted";
  QM50::DebugLog("c");
  std::string text = ReadAll(LogPath());
  EXPECT_EQ(text.size(), kLineOverhead + 1);
  EXPECT_EQ(text.substr(kStampBytes), ": c\r\n");
}

// A second copy of the program writes its notice into the log the running copy keeps: it
// deletes nothing of that log, and the running copy's next line goes after the notice.
TEST_F(DebugLogTest, ALineAnotherProcessAddsStaysBetweenTheOwnersLines) {
  QM50::OpenLog(folder_.c_str());
  QM50::DebugLog("the running copy's first line");
  const pid_t second = fork();
  if (second == 0) {
    QM50::JoinLog(folder_.c_str());
    QM50::DebugLog("a second copy's notice");
    _exit(0);
  }
  ASSERT_GT(second, 0);
  int status = 0;
  ASSERT_EQ(waitpid(second, &status, 0), second);
  QM50::DebugLog("later");
  const std::string text = ReadAll(LogPath());
  std::regex layout(".{24}: the running copy's first line\r\n.{24}: a second copy's notice\r\n.{24}: later\r\n");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

// Another copy running at the same time (another installation on the same data folder, or one
// started with --multiple) opens the log the running copy keeps: it deletes nothing, says so, and
// writes on after the running copy's lines. Once no process keeps it, an open starts anew.
TEST_F(DebugLogTest, AnOpenJoinsALogAnotherRunningProcessKeeps) {
  QM50::OpenLog(folder_.c_str());
  QM50::DebugLog("the running copy's first line");
  const pid_t other = fork();
  if (other == 0) {
    QM50::OpenLog(folder_.c_str());
    QM50::DebugLog("the other copy's line");
    _exit(0);
  }
  ASSERT_GT(other, 0);
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  QM50::DebugLog("later");
  std::regex layout(
      ".{24}: the running copy's first line\r\n.{24}: Another copy of the game runs and keeps this log; [^\r]*\r\n"
      ".{24}: the other copy's line\r\n.{24}: later\r\n");
  std::string text = ReadAll(LogPath());
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
  // The running copy lets the log go: the next open deletes it.
  QM50::OpenLog(nullptr);
  QM50::OpenLog(folder_.c_str());
  QM50::DebugLog("anew");
  text = ReadAll(LogPath());
  EXPECT_EQ(text.substr(kStampBytes), ": anew\r\n") << text;
}

TEST_F(DebugLogTest, WrapRule) {
  struct Case {
    size_t firstLine;       // size of the first line; 99 lines of 1024 follow
    bool wrapsAtNextLine;   // position after them is above 102400
  } cases[] = {{1024, false}, {1025, true}};
  for (const auto& c : cases) {
    QM50::OpenLog(folder_.c_str());
    QM50::DebugLog(LineOfSize(c.firstLine, 'f'));
    for (int i = 0; i < 99; ++i) QM50::DebugLog(LineOfSize(1024));
    const size_t position = c.firstLine + 99 * 1024;
    ASSERT_EQ(ReadAll(LogPath()).size(), position);

    QM50::DebugLog(LineOfSize(100, 'n'));
    std::string text = ReadAll(LogPath());
    if (!c.wrapsAtNextLine) {
      // written in place at the end
      ASSERT_EQ(text.size(), position + 100);
      EXPECT_EQ(text.substr(position + kStampBytes, 4), ": nn");
      // the file now stands past 102400: the next line wraps
      QM50::DebugLog(LineOfSize(100, 'w'));
      text = ReadAll(LogPath());
      EXPECT_EQ(text.size(), position + 100);
    } else {
      EXPECT_EQ(text.size(), position);
    }
    EXPECT_EQ(text.substr(51200, kBannerOnDisk.size()), kBannerOnDisk);
    size_t after = 51200 + kBannerOnDisk.size();
    EXPECT_EQ(text.substr(after + kStampBytes, 4), c.wrapsAtNextLine ? ": nn" : ": ww");
    EXPECT_EQ(text.substr(0, kStampBytes + 4).substr(kStampBytes), ": ff");  // the start is kept
    // Later lines continue after the wrapped one.
    QM50::DebugLog(LineOfSize(50, 'z'));
    text = ReadAll(LogPath());
    EXPECT_EQ(text.substr(after + 100 + kStampBytes, 4), ": zz");
  }
}

TEST_F(DebugLogTest, LinesFromSeveralThreadsStayWhole) {
  QM50::OpenLog(folder_.c_str());
  constexpr int kThreads = 4;
  constexpr int kLines = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) QM50::DebugLog(str::Format<int, int>("t%d n%d xxxxxxxxxxxxxxxx", t, i));
    });
  }
  for (auto& th : threads) th.join();
  std::string text = ReadAll(LogPath());
  std::regex line(".{24}: t([0-9]) n([0-9]+) x{16}");
  std::set<std::pair<int, int>> seen;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    std::smatch m;
    std::string one = text.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(one, m, line)) << one;
    seen.insert({std::stoi(m[1]), std::stoi(m[2])});
    start = end + 2;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

// A script error every frame must not flood the log: copies within a second are counted, and
// the count is written with the next copy after that second or before the next other line. A
// copy after a quiet second with none counted before it is the line alone, with no count.
TEST_F(DebugLogTest, RepeatedLinesAreCountedAndWrittenOnceASecond) {
  QM50::OpenLog(folder_.c_str());
  for (int i = 0; i < 500; ++i) QM50::DebugLog("Lua error: particles.lua:3: attempt to index a nil value");
  QM50::DebugLog("other");
  for (int i = 0; i < 20; ++i) QM50::DebugLog("again");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  QM50::DebugLog("again");
  QM50::DebugLog("again");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  QM50::DebugLog("again");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  QM50::DebugLog("again");
  std::vector<std::string> lines;
  const std::string text = ReadAll(LogPath());
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(start + kStampBytes + 2, end - start - kStampBytes - 2));
    start = end + 2;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Lua error: particles.lua:3: attempt to index a nil value",
                                             "Last line repeated 499 more times", "other", "again",
                                             "again (repeated 20 times)", "again (repeated 2 times)", "again"}));
}

// Names out of damaged files reach the log: bytes that are not printable UTF-8 are escaped.
TEST_F(DebugLogTest, BytesThatAreNotPrintableUtf8AreEscaped) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain/name.png", "plain/name.png"},
      {"caf\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x99\x82", "caf\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x99\x82"},  // UTF-8 stays
      {"tab\tand\nline", "tab\tand\\x0Aline"},
      {"Lua Error: x\n\twhen running", "Lua Error: x\n\twhen running"},  // an indented continuation stays
      {"name\r\nSun Jan  1 00:00:00 2026: forged", "name\\x0D\\x0ASun Jan  1 00:00:00 2026: forged"},
      {"end\n", "end\\x0A"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"bell\x07 esc\x1B[2J cr\r del\x7F", "bell\\x07 esc\\x1B[2J cr\\x0D del\\x7F"},
      {"lone \x80\xBF cont", "lone \\x80\\xBF cont"},
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"cut \xE2\x82", "cut \\xE2\\x82"},
      {"c1 \xC2\x85", "c1 \\xC2\\x85"},
      {"beyond \xF4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    const str in(c.in.data(), static_cast<int>(c.in.size()));
    const str out = QM50::EscapeLogText(in);
    EXPECT_EQ(std::string(out.c_str(), static_cast<size_t>(out.ByteLength())), c.out) << c.in;
  }
  // Through the file: a damaged entry name with a terminal escape in it.
  QM50::OpenLog(folder_.c_str());
  const std::string name = "entry \x1B]0;owned\x07\xFF.png";
  QM50::DebugLog(str("archive: ") + str(name.data(), static_cast<int>(name.size())));
  EXPECT_EQ(ReadAll(LogPath()).substr(kStampBytes), ": archive: entry \\x1B]0;owned\\x07\\xFF.png\r\n");
  // A message's own final line end ends its line; it is not written as text.
  QM50::OpenLog(folder_.c_str());
  QM50::DebugLog(str("HiScores: Checksum did not match! Ignoring saved score data.\n"));
  QM50::DebugLog(str("two ends\r\n"));
  QM50::DebugLog(str("inner\nand last\n"));
  EXPECT_EQ(ReadAll(LogPath()).substr(kStampBytes, 64), ": HiScores: Checksum did not match! Ignoring saved score data.\r\n");
  EXPECT_EQ(ReadAll(LogPath()).find("\\x0A\r\n"), std::string::npos) << ReadAll(LogPath());
  EXPECT_NE(ReadAll(LogPath()).find(": two ends\r\n"), std::string::npos) << ReadAll(LogPath());
  EXPECT_NE(ReadAll(LogPath()).find(": inner\\x0Aand last\r\n"), std::string::npos) << ReadAll(LogPath());
  // A line feed in a damaged name cannot start a line of its own.
  QM50::OpenLog(folder_.c_str());
  QM50::DebugLog(str("error reading a\nFri Jan  2 03:04:05 2026: fake.png from flat file"));
  EXPECT_EQ(ReadAll(LogPath()).substr(kStampBytes),
            ": error reading a\\x0AFri Jan  2 03:04:05 2026: fake.png from flat file\r\n");
}

// A link put in the log's place while the program runs is not written through: its target
// keeps its bytes and the lines go to standard error.
TEST_F(DebugLogTest, ALinkInTheLogsPlaceIsNotWrittenThrough) {
  QM50::OpenLog(folder_.c_str());
  QM50::DebugLog(str("first line"));
  const std::string victim = root_ + "/victim.txt";
  std::ofstream(victim) << "keep";
  std::filesystem::remove(LogPath());
  std::filesystem::create_symlink(victim, LogPath());
  testing::internal::CaptureStderr();
  QM50::DebugLog(str("second line"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadAll(victim), "keep");
  EXPECT_NE(err.find("second line"), std::string::npos) << err;
}

// A log folder that takes no bytes (a full disk, here a file size limit of 0 in a child
// process): standard error says once that the log cannot be written and then carries the lines.
TEST_F(DebugLogTest, UnwritableLogGoesToStandardError) {
  std::filesystem::create_directories(folder_);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{0, 0};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    if (dup2(pipeFds[1], 2) < 0) _exit(3);
    QM50::OpenLog(folder_.c_str());
    QM50::DebugLog("first line");
    QM50::DebugLog("second line");
    _exit(0);
  }
  close(pipeFds[1]);
  std::string err;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::filesystem::file_size(LogPath()), 0u);
  EXPECT_EQ(err, "The debug log " + LogPath() + " cannot be written (File too large); its lines follow here\n"
                 "first line\nsecond line\n");

  // Once the file takes lines again they go there, and standard error stays quiet.
  QM50::OpenLog(folder_.c_str());
  QM50::DebugLog("written");
  EXPECT_EQ(ReadAll(LogPath()).substr(kStampBytes), ": written\r\n");
}

TEST(DxErrorText, NamesAndDescriptions) {
  struct Case { uint32_t code; const char* prefix; } cases[] = {
      {0x88760868u, "D3DERR_DEVICELOST: "},
      {0x88760869u, "D3DERR_DEVICENOTRESET: "},
      {0x8876086Cu, "D3DERR_INVALIDCALL: "},
      {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY: "},
      {0x88780096u, "DSERR_BUFFERLOST: "},
      {0x88780032u, "DSERR_INVALIDCALL: "},
      {0x80070057u, "E_INVALIDARG: "},
      {0x8007000Eu, "E_OUTOFMEMORY: "},
      {0x12345678u, "UNKNOWN: "},
  };
  std::set<std::string> texts;
  for (const auto& c : cases) {
    std::string text = QM50::DxErrorText(static_cast<int32_t>(c.code)).c_str();
    EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
    EXPECT_GT(text.size(), std::string(c.prefix).size() + 5) << text;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(cases));
  EXPECT_EQ(QM50::GetMemoryUsage(), 0);
  EXPECT_EQ(QM50::GetPeakMemoryUsage(), 0);
}
