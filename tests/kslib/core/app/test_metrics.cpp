#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/app/computerid.h"
#include "core/app/gamestate.h"
#include "core/app/gamestatehandler.h"
#include "core/app/metricswriter.h"
#include "core/app/previsahandler.h"
#include "core/base/debuglog.h"
#include "core/file/settings.h"
#include "support/temp_folder.h"

using QM50::str;
using QM50::TGameState;
using QM50::TGameStateHandler;
using QM50::TMetricsWriter;
using QM50::TPrevisaHandler;
using QM50::TSettings;

namespace {

uint64_t gNow = 0;
uint64_t FakeClock() { return gNow; }
// 2026-03-05 22:07:09 UTC.
std::time_t FixedWallClock() { return 1772748429; }
bool PlatformUp() { return true; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Fixture(const std::string& name) { return ReadAll(std::string(KS_FIXTURES_DIR) + "/metrics/" + name); }

// Remembers what reaches it, to show what the recorder consumes.
class Behind : public TGameStateHandler {
 public:
  explicit Behind(std::vector<std::string>* seen) : mSeen(seen) {}
  bool OnSetState(const char* key, const char* value) override {
    mSeen->push_back(std::string(key) + "=" + value);
    return false;
  }

 private:
  std::vector<std::string>* mSeen;
};

class Metrics : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tempFolder_.path().empty());
    folder_ = tempFolder_.path();
    const char* tz = std::getenv("TZ");
    oldTz_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    setenv("TZ", "QMT-02", 1);  // two hours east of UTC
    tzset();
    QM50::OpenLog((folder_ + "/log").c_str());
    gNow = 1000;
    TMetricsWriter::SetClock(&FakeClock);
    TMetricsWriter::SetWallClock(&FixedWallClock);
    TGameState::SetPlatformQuery(&PlatformUp);
  }
  void TearDown() override {
    TGameState::DestroyInstance();
    TGameState::SetPlatformQuery(nullptr);
    TMetricsWriter::SetClock(nullptr);
    TMetricsWriter::SetWallClock(nullptr);
    TSettings::Clear();
    QM50::OpenLog(nullptr);
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TGameState* Bus() { return TGameState::Instance(); }
  void Set(const char* key, const char* value) { Bus()->SetState(key, value); }
  std::string MetricsText() const { return ReadAll(folder_ + "/metrics.txt"); }
  // Starts a bus with the recorder first and a handler behind it.
  void StartRecorder(std::vector<std::string>* behind = nullptr) {
    TGameState::AddHandler(new TPrevisaHandler);
    if (behind) TGameState::AddHandler(new Behind(behind));
    Set("userdatadir", folder_.c_str());
  }

  TempFolder tempFolder_{"ks_metrics_"};
  std::string folder_;
  std::string oldTz_;
  bool hadTz_ = false;
};

}  // namespace

// A whole run against the golden files: an earlier run's 30 minutes and 5 seconds of play, an
// elapsed record already passed and one that falls due, a bad minute count, a status record
// with every kind of value, session records written at exit, the play time saved and the
// machine report's two records last.
TEST_F(Metrics, RunWritesTheGoldenMetricsAndTimeFiles) {
  {
    std::ofstream(folder_ + "/time.dat", std::ios::binary) << Fixture("time_before.dat");
  }
  TSettings::Set("specs", "<specs><CPU>Test CPU</CPU><Memory>2048MB</Memory><Empty/></specs>");
  std::vector<std::string> behind;
  StartRecorder(&behind);
  EXPECT_EQ(TSettings::Get("collectspecs", ""), str(folder_.c_str()));

  for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
           {"begin-elapsed(30)", "Progress-30"}, {"add-state", "Area"}, {"end-elapsed(30)", "0"},
           {"begin-elapsed(31)", "Progress-31"}, {"add-state", "Area"}, {"add-timer", "GameTime"}, {"end-elapsed(31)", "0"},
           {"begin-elapsed(0)", "Progress-0"}, {"add-value", "lost"}, {"end-elapsed(0)", "0"},
           {"Area", "harbour, north"}, {"score", "12"}, {"GameTime", "1"}})
    Set(key, value);
  gNow = 3500;
  for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
           {"begin-status", "Status1"}, {"add-value", "12"}, {"add-value", "12,5"}, {"add-value", "1.5x"},
           {"add-value", "abc"}, {"add-value", ""}, {"add-value", "say \"hi\""}, {"add-state", "score"},
           {"score", "99"}, {"add-state", "Missing"}, {"add-timer", "GameTime"}, {"end-status", "0"},
           {"begin-session", "SessionData"}, {"add-value", "v1"}, {"end-session", "0"},
           {"begin-session", "Alpha"}, {"add-value", "a"}, {"end-session", "0"},
           {"begin-session", "SessionData"}, {"add-timer", "GameTime"}, {"end-status", "0"}})
    Set(key, value);
  const std::string afterStatus = MetricsText();
  EXPECT_NE(afterStatus.find("Status1,"), std::string::npos) << afterStatus;
  EXPECT_EQ(afterStatus.find("Progress-31"), std::string::npos);

  gNow = 60000;  // 31 minutes of play in all
  Set("GameTime", "0");
  gNow = 65000;
  TGameState::DestroyInstance();

  EXPECT_EQ(MetricsText(), Fixture("metrics.txt"));
  EXPECT_EQ(ReadAll(folder_ + "/time.dat"), Fixture("time.dat"));
  // Only the plain keys outside definitions pass on.
  EXPECT_EQ(behind, (std::vector<std::string>{"userdatadir=" + folder_, "Area=harbour, north", "score=12", "GameTime=1",
                                              "GameTime=0"}));
}

// An elapsed block whose mark passes while it is being defined (the earlier runs' play ends a
// moment before the mark, the definition arrives just after it) is written whole, once, after
// its end- line: not written short and then filled through a freed block.
TEST_F(Metrics, AnElapsedBlockFallingDueWhileDefinedIsWrittenWholeAfterItsEnd) {
  {
    const unsigned char before[4] = {0x93, 0xBA, 0x0D, 0x00};  // 899,731 ms: 14 minutes and 59.7 s
    std::ofstream(folder_ + "/time.dat", std::ios::binary).write(reinterpret_cast<const char*>(before), 4);
  }
  StartRecorder();
  Set("Area", "deck");
  Set("begin-elapsed(15)", "Progress-15");
  gNow += 1000;  // the mark passes between the definition's lines
  Set("add-state", "Area");
  Set("add-value", "seen");
  EXPECT_EQ(MetricsText().find("Progress-15"), std::string::npos);
  Set("end-elapsed(15)", "0");
  Set("Scene", "cabin");  // the next activity writes it
  const std::string text = MetricsText();
  const size_t at = text.find("Progress-15");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string line = text.substr(at, text.find("\r\n", at) - at);
  EXPECT_NE(line.find("\"deck\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"seen\""), std::string::npos) << line;
  EXPECT_EQ(text.find("Progress-15", at + 1), std::string::npos);
}

// The program ends while a due elapsed block is still being defined (no end- line came): the
// record is written once with the values it was given, not dropped.
TEST_F(Metrics, AnElapsedBlockDueWhileDefinedWhenTheProgramEndsIsWritten) {
  {
    const unsigned char before[4] = {0x93, 0xBA, 0x0D, 0x00};  // 899,731 ms
    std::ofstream(folder_ + "/time.dat", std::ios::binary).write(reinterpret_cast<const char*>(before), 4);
  }
  StartRecorder();
  Set("Area", "deck");
  Set("begin-elapsed(15)", "Progress-15");
  gNow += 1000;
  Set("add-state", "Area");
  Set("add-value", "seen");
  TGameState::DestroyInstance();
  const std::string text = MetricsText();
  const size_t at = text.find("Progress-15,");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string line = text.substr(at, text.find("\r\n", at) - at);
  EXPECT_NE(line.find(",\"deck\",\"seen\""), std::string::npos) << line;
  EXPECT_EQ(text.find("Progress-15", at + 1), std::string::npos);
}

// The stopwatch every plain key carries, read through an "add-timer" record and through the
// saved "elapsed-time" form, on a 64-bit clock well past the point where 32-bit time turns.
TEST_F(Metrics, TimersStopResumeRestartAndSaveTheirTime) {
  StartRecorder();
  const uint64_t base = 2200000000ull * 2;  // past 2^32 ms
  gNow = base;
  struct Step {
    uint64_t at;
    const char* value;
    const char* reads;  // "elapsed-time Clock" after the step
  } steps[] = {
      {0, "1", "           0"},     {2500, "0", "        2500"},  {4000, "yes", "        2500"},
      {4500, "1", "        3000"},  {5000, "restart", "           0"}, {6200, "0", "        1200"},
      {9000, "0", "        1200"},
  };
  for (const Step& s : steps) {
    gNow = base + s.at;
    Set("Clock", s.value);
    EXPECT_EQ(Bus()->GetState("elapsed-time Clock"), s.reads) << s.at << " " << s.value;
  }
  // A saved time comes back stopped; a timer never used reads 0.
  Set("elapsed-time Clock", "90000");
  EXPECT_EQ(Bus()->GetState("elapsed-time Clock"), "       90000");
  EXPECT_EQ(Bus()->GetState("elapsed-time Never"), "           0");
  Set("begin-status", "T");
  Set("add-timer", "Clock");
  Set("add-timer", "Unknown");
  Set("end-status", "0");
  EXPECT_NE(MetricsText().find(",90,0\r\n"), std::string::npos) << MetricsText();

  // A timer running for more than 24.8 days still reads as running, and its saved form stops at
  // the 32-bit limit instead of wrapping.
  Set("Long", "1");
  gNow += 30ull * 24 * 3600 * 1000;
  EXPECT_EQ(Bus()->GetState("elapsed-time Long"), "  2147483647");
  Set("begin-status", "L");
  Set("add-timer", "Long");
  Set("end-status", "0");
  EXPECT_NE(MetricsText().find(",2592000\r\n"), std::string::npos) << MetricsText();
}

// Commands outside a definition, ends without one, and a key sent while a definition is open.
TEST_F(Metrics, PlainKeysAndStrayCommands) {
  std::vector<std::string> behind;
  StartRecorder(&behind);
  Set("end-status", "7");  // not in a definition: a plain key
  Set("begin-status", "S");
  Set("add-state", "end-status");
  Set("unknown", "x");  // dropped inside the definition
  Set("end-anything", "0");
  Set("", "x");
  EXPECT_NE(MetricsText().find("S,06.03.2026,00:07:09,0,7\r\n"), std::string::npos) << MetricsText();
  EXPECT_EQ(behind, (std::vector<std::string>{"userdatadir=" + folder_, "end-status=7"}));
  EXPECT_EQ(Bus()->GetState("elapsed-time end-status"), "           0");  // its stopwatch runs
  gNow += 1500;
  EXPECT_EQ(Bus()->GetState("elapsed-time end-status"), "        1500");
}

// "outputfile" names the record file inside the folder, with or without its leading slash.
TEST_F(Metrics, OutputFileNamesTheRecordFileInTheFolder) {
  StartRecorder();
  for (const char* name : {"beta.txt", "/second.txt"}) {
    SCOPED_TRACE(name);
    Set("outputfile", name);
    Set("begin-status", name);
    Set("end-status", "0");
    const std::string file = folder_ + (name[0] == '/' ? "" : "/") + name;
    EXPECT_EQ(ReadAll(file).rfind(name, 0), 0u) << ReadAll(file);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/metrics.txt"));
}

// Without a folder nothing is written anywhere; an output file name alone does not make one.
TEST_F(Metrics, NoFolderWritesNothing) {
  TGameState::AddHandler(new TPrevisaHandler);
  Set("outputfile", "elsewhere.txt");
  Set("begin-status", "S");
  Set("end-status", "0");
  TGameState::DestroyInstance();
  EXPECT_FALSE(std::filesystem::exists("/elsewhere.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/time.dat"));
}

TEST(MachineId, SixteenPrintableCharactersFromEightBytes) {
  struct Case {
    uint8_t bytes[8];
    const char* id;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "AaAbAcAdAeAfAgAh"},
      // x = 0xFF ^ 0x00 = 0xFF for i 0: 'A' + 31, 'a' + 7.
      {{0xFF, 0, 0, 0, 0, 9, 9, 9}, "`hAbAcAdJeJfAg`o"},
  };
  for (Case& c : cases) EXPECT_EQ(QM50::IdentifierFromBytes(c.bytes), c.id);
}
