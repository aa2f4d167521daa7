// The high-score service: local tables and their ranks, the enciphered local file (its check,
// the temporary file and the backup, a damaged file kept aside, no password stored), medals,
// and the server protocol against a score server on 127.0.0.1 with canned replies.

#include "core/net/kshiscores.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <tinyxml.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/cipher.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/net/simplehttp.h"
#include "support/score_server.h"
#include "support/temp_folder.h"
#include "support/waits.h"

using namespace QM50;

namespace {

constexpr const char* kKey = "AbCdEfGhIjKl";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Polls like the windows do, one poll per pass, until the request has an outcome.
int WaitPoll(TKsHiscores& scores, str* error, bool* qualified) {
  int r = 1;
  waits::WaitUntil([&] { return (r = scores.PollServer(error, qualified)) != 1; }, 0, 300, 1);
  return r;
}

class HiscoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tempFolder_.path().empty());
    root_ = tempFolder_.path();
    std::filesystem::create_directories(root_ + "/user");
    // Names resolved by an earlier test would still point into its folder.
    FileIndexClear();
    SetFileRoots(str((root_ + "/user/").c_str()), str(), str());
    OpenLog((root_ + "/log").c_str());
    TSettings::Set("encryptionkey", kKey);
    TSettings::Set("ksgamehandle", "storm-crossing");
    TSettings::Set("version", "1.0.0.1");
    TSettings::Set("hiscoreserver", server_.Url().c_str());
    TSettings::Set("hiscoreverbose", "");
  }
  void TearDown() override {
    TSimpleHttp::SetLimits(0, 0);
    for (const char* key : {"encryptionkey", "ksgamehandle", "version", "hiscoreserver", "hiscoreverbose"})
      TSettings::Set(key, "");
    OpenLog(nullptr);
    FileIndexClear();
    SetFileRoots(str(), str(), str());
  }

  std::string Log() const { return ReadAll(root_ + "/log/logfile.txt"); }
  std::string FilePath() const { return root_ + "/user/hiscore.dat"; }
  // The plain text of the local file, checked like the service checks it.
  std::string FileText(const std::string& suffix = std::string()) const {
    const std::string bytes = ReadAll(FilePath() + suffix);
    if (bytes.size() <= 8) return {};
    TCipher cipher{str(kKey)};
    std::vector<uint8_t> plain(bytes.size(), 0);
    if (cipher.Decrypt(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size() - 8), plain.data(),
                       int(plain.size()), false) != 0)
      return {};
    return reinterpret_cast<const char*>(plain.data());
  }
  // A local file holding the text, enciphered with its check value, as the service writes it.
  void WriteFileText(const std::string& text) {
    TCipher cipher{str(kKey)};
    const int size = cipher.Encrypt(reinterpret_cast<const uint8_t*>(text.c_str()), int(text.size()) + 1, nullptr, 0,
                                    false);
    std::vector<uint8_t> bytes(size_t(size) + 8);
    cipher.Encrypt(reinterpret_cast<const uint8_t*>(text.c_str()), int(text.size()) + 1, bytes.data(), size, false);
    uint8_t v[4] = {};
    for (int i = 0; i < size; ++i) v[i % 4] ^= bytes[size_t(i)];
    cipher.Encrypt(v, 4, bytes.data() + size, 8, false);
    WriteAll(FilePath(), std::string(bytes.begin(), bytes.end()));
  }

  std::unique_ptr<TKsHiscores> Service(const char* player = "Ada", const char* mode = "tirel5_story") {
    auto s = std::make_unique<TKsHiscores>(true);
    s->SetProperty(1, player);
    s->SetProperty(2, mode);
    return s;
  }
  std::vector<int> Ranks(TKsHiscores& s) {
    std::vector<int> ranks;
    int rank = 0, score = 0;
    for (int i = 0; s.GetScore(true, i, &rank, nullptr, nullptr, &score, nullptr); ++i) ranks.push_back(rank);
    return ranks;
  }

  TempFolder tempFolder_{"ks_hiscores_"};
  std::string root_;
  ScoreServer server_;
};

TEST_F(HiscoresTest, LocalTablesRankEqualScoresTogetherAndKeepFiveHundredRows) {
  auto s = Service();
  for (int v : {10, 8, 8, 5}) s->AddScore(v, false, str());
  EXPECT_EQ(Ranks(*s), (std::vector<int>{1, 2, 2, 4}));
  s->AddScore(8, false, str());
  EXPECT_EQ(Ranks(*s), (std::vector<int>{1, 2, 2, 2, 5}));
  int score = 0;
  ASSERT_TRUE(s->GetScore(true, 3, nullptr, nullptr, nullptr, &score, nullptr));
  EXPECT_EQ(score, 8);

  // Out of range leaves the outputs alone; another mode has no table until a score is added.
  int rank = -7;
  EXPECT_FALSE(s->GetScore(true, -1, &rank, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(s->GetScore(true, 5, &rank, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(rank, -7);
  s->SetProperty(2, "other_mode");
  EXPECT_EQ(s->GetScoreCount(true), 0);
  s->SetProperty(2, "tirel5_story");

  // With replace: a lower score changes nothing, a higher one replaces the entry and keeps its id.
  s->SetProperty(1, "Bea");
  s->AddScore(6, true, str());
  const str guid = s->GetEntry(true, 4)->guid;
  ASSERT_EQ(s->GetEntry(true, 4)->name, str("Bea"));
  s->AddScore(3, true, str());
  EXPECT_EQ(s->GetScoreCount(true), 6);
  s->AddScore(9, true, str());
  EXPECT_EQ(s->GetScoreCount(true), 6);
  EXPECT_EQ(s->GetEntry(true, 1)->name, str("Bea"));
  EXPECT_EQ(s->GetEntry(true, 1)->guid, guid);
  EXPECT_EQ(guid.ByteLength(), 32);

  // The 501st score enters only when it beats the lowest, which drops out (kept in memory only).
  TKsHiscores t_service(false);
  TKsHiscores* t = &t_service;
  t->SetProperty(1, "Cy");
  t->SetProperty(2, "full_mode");
  for (int i = 0; i < TKsHiscores::kMaxLocalEntries; ++i) t->AddScore(1000 + i, false, str());
  t->AddScore(500, false, str());
  EXPECT_EQ(t->GetScoreCount(true), 500);
  EXPECT_EQ(t->GetEntry(true, 499)->score, 1000);
  t->AddScore(1000, false, str());  // equal to the lowest: no room
  EXPECT_EQ(t->GetEntry(true, 499)->score, 1000);
  t->AddScore(1001, false, str());
  EXPECT_EQ(t->GetEntry(true, 499)->score, 1001);
  EXPECT_EQ(t->GetEntry(true, 498)->score, 1001);
  EXPECT_EQ(t->GetEntry(true, 0)->score, 1499);
}

TEST_F(HiscoresTest, TheLocalFileKeepsTablesMedalsAndAccountNamesButNoPassword) {
  {
    auto s = Service("Ada \"<&>'");
    s->AddScore(120, false, str("data \"quoted\""));
    s->AddMedal("tirel5_story", 0, str());
    s->SetProperty(2, "second_mode");
    s->AddMedal("tirel5_fairy", 1, str());
  }
  {
    auto s = Service("Ada \"<&>'");
    s->AddScore(80, false, str());
    // A remembered account keeps the name only.
    EXPECT_TRUE(s->SubmitScore("AdaAccount", "secret-pass", true, false));
    EXPECT_EQ(WaitPoll(*s, nullptr, nullptr), 2);  // no canned reply: not XML
  }
  const std::string text = FileText();
  EXPECT_EQ(text.find("secret-pass"), std::string::npos);
  EXPECT_NE(text.find("pass=\"\""), std::string::npos);
  EXPECT_EQ(ReadAll(FilePath()).find("secret-pass"), std::string::npos);
  EXPECT_EQ(Log().find("secret-pass"), std::string::npos);

  auto s = Service("Ada \"<&>'");
  ASSERT_EQ(s->GetScoreCount(true), 2);
  EXPECT_EQ(s->GetEntry(true, 0)->gameData, str("data \"quoted\""));
  EXPECT_EQ(s->GetEntry(true, 0)->name, str("Ada \"<&>'"));
  EXPECT_EQ(s->GetMedalCount(), 2);
  str name, pass = "x";
  ASSERT_TRUE(s->GetUserAccount(&name, &pass));
  EXPECT_EQ(name, str("AdaAccount"));
  EXPECT_EQ(pass, str());

  // An old file that still holds a password is read, and the password goes with the next save.
  WriteFileText("<?xml version=\"1.0\"?>\n<user player=\"Old\" name=\"olduser\" pass=\"hunter2\" />\n"
                "<score name=\"tirel5_story\"><row rank=\"1\" score=\"99999999999\" submit=\"1\" name=\"Old\"/></score>\n"
                "<medals user=\"\"><medal medalname=\"x\"/></medals><medals user=\"Old\"><medal medalname=\"m\" "
                "submit=\"2\"/><other/></medals>");
  auto old = Service("Old");
  ASSERT_TRUE(old->GetUserAccount(&name, &pass));
  EXPECT_EQ(name, str("olduser"));
  EXPECT_EQ(old->GetEntry(true, 0)->score, INT32_MAX);
  EXPECT_TRUE(old->GetEntry(true, 0)->submitted);
  EXPECT_EQ(old->GetMedalCount(), 1);
  EXPECT_EQ(old->CountUnsubmittedMedals(), 0);
  old->AddScore(1, false, str());
  EXPECT_EQ(FileText().find("hunter2"), std::string::npos);
}

// Names and game data are written with their bytes as they are, UTF-8 or not (a name cut inside
// a UTF-8 sequence, a file from elsewhere). Each reads back as it was, and so does every row and
// medal after it, however often the file is saved and read.
TEST_F(HiscoresTest, BytesThatAreNoUtf8SurviveSavesWithTheRowsAfterThem) {
  const char* const kNames[] = {
      "Zo\xc3\xab",      // whole UTF-8
      "cut\xe2",         // a lead byte at the end, the closing quote after it
      "\xe2\n",          // a lead byte before a character written as a reference
      "a\xe2\x80",       // a sequence one byte short
      "\xf0\x9f \xff",   // a four-byte lead byte before a space, a byte no UTF-8 holds
  };
  const size_t logStart = Log().size();
  int table = 0;
  for (const char* name : kNames) {
    // A table of its own for each name, in the one file.
    const std::string mode = "mode" + std::to_string(table++);
    {
      auto s = Service(name, mode.c_str());
      s->AddScore(300, false, str(name));
      s->AddMedal("first_jewel", 0, str(name));
      s->SetProperty(1, "Bob");
      s->AddScore(200, false, str("after"));
      s->AddMedal("first_jewel", 0, str("after"));
    }
    for (int round = 0; round < 2; ++round) {
      auto s = Service(name, mode.c_str());
      ASSERT_EQ(s->GetScoreCount(true), 2) << round << " " << name;
      EXPECT_EQ(s->GetEntry(true, 0)->name, str(name)) << round;
      EXPECT_EQ(s->GetEntry(true, 0)->gameData, str(name)) << round;
      EXPECT_EQ(s->GetEntry(true, 1)->name, str("Bob")) << round << " " << name;
      ASSERT_EQ(s->GetMedalCount(), 1) << round << " " << name;
      EXPECT_EQ(s->GetMedals()->front().gameData, str(name)) << round;
      s->SetProperty(1, "Bob");
      EXPECT_EQ(s->GetMedalCount(), 1) << round << " " << name;
      // Written again from what was read.
      EXPECT_TRUE(s->SaveLocalFile());
    }
  }
  EXPECT_EQ(Log().find("Checksum did not match", logStart), std::string::npos) << Log();
}

TEST_F(HiscoresTest, SavesGoThroughATemporaryFileAndKeepThePreviousOne) {
  auto s = Service();
  s->AddScore(10, false, str());
  const std::string first = ReadAll(FilePath());
  s->AddScore(20, false, str());
  EXPECT_EQ(ReadAll(FilePath() + ".bak"), first);
  EXPECT_NE(ReadAll(FilePath()), first);
  EXPECT_FALSE(std::filesystem::exists(FilePath() + ".tmp"));

  // A save that cannot write (the temporary name is taken by a folder) leaves the file as it was.
  const std::string before = ReadAll(FilePath());
  std::filesystem::create_directory(FilePath() + ".tmp");
  s->AddScore(30, false, str());
  EXPECT_EQ(ReadAll(FilePath()), before);
  EXPECT_EQ(s->GetScoreCount(true), 3);
  EXPECT_NE(Log().find("could not be written"), std::string::npos);
}

// Links planted at the temporary's and the backup's names are replaced, never followed: their
// target keeps its bytes and the scores are saved.
TEST_F(HiscoresTest, ALinkAtTheTemporaryOrTheBackupNameIsNotFollowed) {
  const std::string victim = root_ + "/victim.txt";
  WriteAll(victim, "keep");
  std::filesystem::create_symlink(victim, FilePath() + ".tmp");
  std::filesystem::create_symlink(victim, FilePath() + ".bak");
  {
    auto s = Service();
    s->AddScore(10, false, str());
    s->AddScore(20, false, str());
    s->AddScore(30, false, str());
  }
  EXPECT_EQ(ReadAll(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(FilePath() + ".bak"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(FilePath() + ".tmp")));
  EXPECT_EQ(Count(FileText(), "<row "), 3u);
  EXPECT_EQ(Count(FileText(".bak"), "<row "), 2u);
}

TEST_F(HiscoresTest, ADamagedFileIsIgnoredKeptAsideAndThePreviousFileUsed) {
  {
    auto s = Service();
    s->AddScore(10, false, str());
    s->AddScore(20, false, str());  // the backup holds the table with 10 alone
  }
  const std::string good = ReadAll(FilePath());
  const std::string goodBackup = ReadAll(FilePath() + ".bak");
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string lastChanged = good;
  lastChanged[good.size() - 3] ^= 0x5a;
  std::string bodyChanged = good;
  bodyChanged[3] ^= 0x01;
  // A forged pad count with a matching check value: 24 bytes whose text "<a/>" ends in its zero
  // byte, the last byte claiming 16 pad bytes.
  std::string forged;
  {
    TCipher cipher{str(kKey)};
    uint8_t plain[24];
    std::memset(plain, 16, sizeof plain);
    std::memcpy(plain, "<a/>\0\0\0", 8);
    uint8_t out[32];
    cipher.Encrypt(plain, 24, out, 32, false);
    forged.assign(reinterpret_cast<char*>(out), 24);
    uint8_t v[4] = {};
    for (int i = 0; i < 24; ++i) v[i % 4] ^= out[i];
    uint8_t check[8];
    cipher.Encrypt(v, 4, check, 8, false);
    forged.append(reinterpret_cast<char*>(check), 8);
  }
  const Case cases[] = {{"last 8 bytes changed", lastChanged},
                        {"a body byte changed", bodyChanged},
                        {"cut to 8 bytes", good.substr(0, 8)},
                        {"not a multiple of 8", good.substr(0, good.size() - 3)},
                        {"pad count out of range", forged}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(FilePath() + ".damaged");
    WriteAll(FilePath(), c.bytes);
    WriteAll(FilePath() + ".bak", goodBackup);
    const size_t before = Count(Log(), "Checksum did not match");
    auto s = Service();
    EXPECT_EQ(Count(Log(), "Checksum did not match"), before + 1);
    // The previous file's table is used.
    ASSERT_EQ(s->GetScoreCount(true), 1);
    EXPECT_EQ(s->GetEntry(true, 0)->score, 10);
    // The next save keeps the damaged file aside instead of overwriting it.
    s->AddScore(5, false, str());
    EXPECT_EQ(ReadAll(FilePath() + ".damaged"), c.bytes);
    EXPECT_NE(FileText().find("score=\"5\""), std::string::npos);
  }
}

// An empty file, or a FIFO where the file should be, counts as damaged: the previous file is
// read, the next save keeps it aside and leaves the good backup as it was.
TEST_F(HiscoresTest, AnEmptyOrIrregularFileReadsTheBackupAndNeverReplacesIt) {
  {
    auto s = Service();
    s->AddScore(10, false, str());
    s->AddScore(20, false, str());  // the backup holds the table with 10 alone
  }
  const std::string goodBackup = ReadAll(FilePath() + ".bak");
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "an empty file");
    std::filesystem::remove(FilePath());
    std::filesystem::remove(FilePath() + ".damaged");
    if (fifo) {
      ASSERT_EQ(mkfifo(FilePath().c_str(), 0600), 0);
    } else {
      WriteAll(FilePath(), "");
    }
    const size_t before = Count(Log(), "Checksum did not match");
    auto s = Service();
    EXPECT_EQ(Count(Log(), "Checksum did not match"), before + 1);
    ASSERT_EQ(s->GetScoreCount(true), 1);
    EXPECT_EQ(s->GetEntry(true, 0)->score, 10);
    s->AddScore(5, false, str());
    EXPECT_EQ(ReadAll(FilePath() + ".bak"), goodBackup);
    EXPECT_NE(FileText().find("score=\"5\""), std::string::npos);
    if (fifo) {
      EXPECT_TRUE(std::filesystem::is_fifo(FilePath() + ".damaged"));
      EXPECT_NE(Log().find(FilePath() + " is not a regular file"), std::string::npos);
    } else {
      EXPECT_TRUE(std::filesystem::is_regular_file(FilePath() + ".damaged"));
    }
    EXPECT_NE(Log().find("the damaged score file is kept as " + FilePath() + ".damaged"), std::string::npos);
  }
}

// Each damaged file is kept under a name of its own; a file damaged after it was read is not
// taken for the backup either.
TEST_F(HiscoresTest, EveryDamagedFileIsKeptAndNoneBecomesTheBackup) {
  {
    auto s = Service();
    s->AddScore(10, false, str());
    s->AddScore(20, false, str());
  }
  const std::string goodBackup = ReadAll(FilePath() + ".bak");
  const std::string damaged[] = {"first damaged file", "second damaged file!"};
  for (const std::string& bytes : damaged) {
    WriteAll(FilePath(), bytes);
    auto s = Service();
    s->AddScore(5, false, str());
  }
  EXPECT_EQ(ReadAll(FilePath() + ".damaged"), damaged[0]);
  EXPECT_EQ(ReadAll(FilePath() + ".damaged2"), damaged[1]);
  EXPECT_EQ(ReadAll(FilePath() + ".bak"), goodBackup);
  // Damaged while the game runs: the next save keeps it aside rather than backing it up.
  auto s = Service();
  WriteAll(FilePath(), "");
  s->AddScore(7, false, str());
  EXPECT_EQ(ReadAll(FilePath() + ".bak"), goodBackup);
  EXPECT_TRUE(std::filesystem::exists(FilePath() + ".damaged3"));
  EXPECT_NE(FileText().find("score=\"7\""), std::string::npos);
}

// The score file missing, empty, damaged or holding fewer rows than the backup, beside a good
// backup or none: after two saves no row of the backup is lost, neither in the tables nor in
// the backup, and a file set aside keeps its bytes.
TEST_F(HiscoresTest, AMissingEmptyDamagedOrShortFileLosesNoRowOfTheBackup) {
  {
    auto s = Service();
    for (int score : {10, 20, 30}) s->AddScore(score, false, str());
    s->AddMedal("tirel5_story", 0, str());
  }
  const std::string good = ReadAll(FilePath());  // 3 rows and a medal
  std::string damaged = good;
  damaged[5] ^= 0x21;
  enum State { kMissing, kEmpty, kDamaged, kShort };
  const char* const names[] = {"missing", "empty", "damaged", "one row, fewer than the backup"};
  for (const State state : {kMissing, kEmpty, kDamaged, kShort}) {
    for (const bool backup : {true, false}) {
      SCOPED_TRACE(std::string(names[state]) + (backup ? ", good backup" : ", no backup"));
      for (const auto& e : std::filesystem::directory_iterator(root_ + "/user")) std::filesystem::remove(e.path());
      // As at a new start: nothing remembered of the files of the case before.
      FileIndexClear();
      SetFileRoots(str((root_ + "/user/").c_str()), str(), str());
      if (backup) WriteAll(FilePath() + ".bak", good);
      if (state == kEmpty) WriteAll(FilePath(), "");
      if (state == kDamaged) WriteAll(FilePath(), damaged);
      if (state == kShort)
        WriteFileText("<?xml version=\"1.0\"?>\n<score name=\"tirel5_story\"><row rank=\"1\" score=\"5\" submit=\"0\" "
                      "guid=\"\" name=\"Ada\" gameData=\"\" version=\"\"/></score>\n");
      const size_t logged = Count(Log(), "hiscore.dat is missing; the previous score file");
      const bool fromBackup = backup && state != kShort;
      {
        auto s = Service();
        EXPECT_EQ(Count(Log(), "hiscore.dat is missing; the previous score file"),
                  logged + (state == kMissing && backup ? 1 : 0));
        s->AddScore(1, false, str());
        s->AddScore(2, false, str());
      }
      // What the next start reads.
      auto s = Service();
      const int rows = fromBackup ? 5 : state == kShort ? 3 : 2;
      EXPECT_EQ(s->GetScoreCount(true), rows);
      EXPECT_EQ(s->GetMedalCount(), fromBackup ? 1 : 0);
      EXPECT_EQ(Count(FileText(), "<row "), size_t(rows));
      if (backup) {
        // The backup holds at least the rows it held.
        const std::string held = FileText(".bak");
        EXPECT_GE(Count(held, "<row "), 3u);
        EXPECT_EQ(Count(held, "<medal "), 1u);
        if (state == kShort) {
          EXPECT_EQ(ReadAll(FilePath() + ".bak"), good);
        }
      }
      if (state == kEmpty || state == kDamaged) {
        EXPECT_EQ(ReadAll(FilePath() + ".damaged"), state == kEmpty ? std::string() : damaged);
      }
    }
  }
}

// The player's own removal (a score sent without "remember me" forgets the account) reaches the
// backup: the row guard counts scores and medals, not accounts.
TEST_F(HiscoresTest, AForgottenAccountLeavesTheBackupAfterTwoSaves) {
  auto s = Service();
  s->AddScore(10, false, str());
  server_.SetText("submit", "<hiscore/>");
  ASSERT_TRUE(s->Submit("sailor", "pw", true, 1));
  ASSERT_EQ(WaitPoll(*s, nullptr, nullptr), 0);
  ASSERT_NE(FileText().find("sailor"), std::string::npos);
  // Sent again without "remember me": the account is forgotten.
  ASSERT_TRUE(s->Submit("sailor", "pw", false, 1));
  ASSERT_EQ(WaitPoll(*s, nullptr, nullptr), 0);
  s->AddScore(20, false, str());
  EXPECT_EQ(FileText(".bak").find("sailor"), std::string::npos);
  EXPECT_EQ(FileText().find("sailor"), std::string::npos);
  EXPECT_EQ(Count(FileText(".bak"), "<row "), 1u);
}

TEST_F(HiscoresTest, MedalsAreKeptOncePerGameOrPerModeAndListedEscaped) {
  auto s = Service();
  s->AddMedal("tirel5_story", 0, str());
  std::filesystem::remove(FilePath());
  s->AddMedal("tirel5_story", 0, str());  // held: no save
  EXPECT_FALSE(std::filesystem::exists(FilePath()));
  s->AddMedal("tirel5_story", 1, str());  // the other type is another medal
  s->AddMedal("tirel5_fairy", 1, str());
  s->AddMedal("tirel5_fairy", 1, str());
  s->SetProperty(2, "second_mode");
  s->AddMedal("tirel5_fairy", 1, str());
  s->AddMedal("tirel5_story", 0, str());
  EXPECT_EQ(s->GetMedalCount(), 4);
  EXPECT_EQ(s->CountUnsubmittedMedals(), 4);

  std::vector<TMedalRecord> list(2);
  list[0].name = "Star";
  list[0].type = "game";
  list[1].name = "Q\"<&>";
  list[1].type = "type";
  list[1].mode = "m'1";
  EXPECT_EQ(std::string(TKsHiscores::MedalListText({list[0]}, true).c_str()), "<medal name=\"Star\" per=\"game\" />");
  // Values with markup characters come back as they were: the text is well-formed XML.
  const std::string withModes = TKsHiscores::MedalListText(list, true).c_str();
  TiXmlDocument parsed;
  parsed.Parse(("<list>" + withModes + "</list>").c_str());
  ASSERT_FALSE(parsed.Error()) << withModes;
  const TiXmlElement* second = parsed.RootElement()->FirstChildElement("medal")->NextSiblingElement("medal");
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->Attribute("name"), "Q\"<&>");
  EXPECT_STREQ(second->Attribute("per"), "type");
  EXPECT_STREQ(second->Attribute("type"), "m'1");
  EXPECT_EQ(std::string(TKsHiscores::MedalListText(list, false).c_str()).find("type=\"m"), std::string::npos);
}

const char* kTables =
    "<hiscore><tables><table table=\"t-all\" name=\"All time\"/><table table=\"t-week\" name=\"This &lt;week&gt;\"/>"
    "</tables></hiscore>";

std::string ScoresReply(int n, int accountRow) {
  std::string xml = "<hiscore><scores>";
  for (int i = 0; i < n; ++i)
    xml += "<score name=\"p" + std::to_string(i) + "\" score=\"" + std::to_string(1000 - i) + "\" rank=\"" +
           std::to_string(i + 1) + "\" anonymous=\"" + (i % 2 ? "true" : "false") + "\" guid=\"g" + std::to_string(i) +
           "\"" + (i == accountRow ? " account=\"true\"" : "") + "/>";
  return xml + "</scores></hiscore>";
}

TEST_F(HiscoresTest, TablesAndScoresComeFromTheServer) {
  server_.SetText("tables", kTables);
  server_.SetText("get", ScoresReply(23, 7));
  auto s = Service();
  str error;
  s->RequestTables();
  ASSERT_EQ(WaitPoll(*s, &error, nullptr), 0) << error.c_str();
  ASSERT_EQ(s->GetTableCount(), 2);
  str name;
  ASSERT_TRUE(s->GetTableName(1, &name));
  EXPECT_EQ(name, str("This <week>"));
  EXPECT_FALSE(s->GetTableName(2, &name));
  EXPECT_FALSE(s->GetTableName(0, nullptr));
  auto f = server_.LastRequest();
  EXPECT_EQ(f["action"], "tables");
  EXPECT_EQ(f["game"], "storm-crossing");
  EXPECT_EQ(f["lang"], "en");
  EXPECT_EQ(f["ver"], "1.0");

  s->RequestScores(1);
  ASSERT_EQ(WaitPoll(*s, &error, nullptr), 0) << error.c_str();
  f = server_.LastRequest();
  EXPECT_EQ(f["table"], "t-week");
  EXPECT_EQ(f["type"], "tirel5_story");
  EXPECT_EQ(f["numScores"], "500");
  EXPECT_EQ(f.count("username"), 0u);
  EXPECT_EQ(s->GetScoreCount(false), 23);
  bool anonymous = false;
  int rank = 0, score = 0;
  ASSERT_TRUE(s->GetScore(false, 3, &rank, &name, &anonymous, &score, nullptr));
  EXPECT_EQ(rank, 4);
  EXPECT_EQ(score, 997);
  EXPECT_TRUE(anonymous);
  ASSERT_TRUE(s->GetPlayerScore(1, &score, &rank, nullptr));
  EXPECT_EQ(rank, 8);

  // An index outside the categories sends no table field.
  s->RequestScores(-1);
  ASSERT_EQ(WaitPoll(*s, &error, nullptr), 0);
  EXPECT_EQ(server_.LastRequest().count("table"), 0u);
}

// A list without the account's row: the player's row is the first under the player's server
// name whose identifier is one of the player's local scores at or above it.
TEST_F(HiscoresTest, ThePlayersServerRowIsFoundByNameAndLocalIdentifier) {
  struct Case {
    const char* what;
    const char* account;  // remembered account, null: none
    const char* serverName;
  } cases[] = {
      {"by the player's name", nullptr, "Ada"},
      {"by the remembered account's name", "AdaAccount", "AdaAccount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(FilePath());
    auto s = Service();
    s->AddScore(300, false, str());
    const std::string guid = s->GetEntry(true, 0)->guid.c_str();
    if (c.account != nullptr) {
      server_.SetText("submit", "<hiscore/>");
      ASSERT_TRUE(s->Submit(c.account, "pw", true, 1));
      ASSERT_EQ(WaitPoll(*s, nullptr, nullptr), 0);
      s->SetProperty(1, "Ada");  // the account alone names the player now
    }
    const std::string name = c.serverName;
    server_.SetText("get", "<hiscore><scores><score name=\"Zed\" score=\"900\" rank=\"1\" guid=\"" + guid +
                               "\"/><score name=\"" + name + "\" score=\"300\" rank=\"2\" guid=\"someone-else\"/>"
                               "<score name=\"" + name + "\" score=\"300\" rank=\"3\" guid=\"" + guid +
                               "\"/></scores></hiscore>");
    s->RequestScores(-1);
    ASSERT_EQ(WaitPoll(*s, nullptr, nullptr), 0);
    int score = 0, rank = 0;
    ASSERT_TRUE(s->GetPlayerScore(1, &score, &rank, nullptr));
    EXPECT_EQ(rank, 3);
    EXPECT_EQ(score, 300);
  }
}

TEST_F(HiscoresTest, ASubmissionQualifiesMarksTheScoresAndSendsTheMedals) {
  auto s = Service();
  s->AddScore(300, false, str());
  s->AddScore(200, false, str());
  s->AddMedal("tirel5_story", 0, str());
  s->AddMedal("tirel5_fairy", 1, str());
  server_.SetText("submit", "<hiscore><score rank=\"3\"/></hiscore>");

  // Anonymous: name, no password, no medals; not remembered.
  ASSERT_TRUE(s->Submit("Ada", str(), false, 3));
  str error;
  bool qualified = false;
  ASSERT_EQ(WaitPoll(*s, &error, &qualified), 0) << error.c_str();
  EXPECT_TRUE(qualified);
  auto f = server_.LastRequest();
  EXPECT_EQ(f["action"], "submit");
  const std::string doc = ScoreServer::Decipher(kKey, f["score"]);
  EXPECT_EQ(doc.rfind("<?xml version=\"1.0\"?>\n<score guid=\"", 0), 0u) << doc;
  EXPECT_NE(doc.find("name=\"Ada\" type=\"tirel5_story\" game=\"storm-crossing\" score=\"300\" ver=\"1.0.0.1\""),
            std::string::npos)
      << doc;
  EXPECT_EQ(doc.find("password"), std::string::npos);
  EXPECT_EQ(doc.find("medal"), std::string::npos);
  EXPECT_FALSE(s->GetPlayerScore(0, nullptr, nullptr, nullptr));  // both entries sent
  EXPECT_TRUE(s->GetPlayerScore(2, nullptr, nullptr, nullptr));
  EXPECT_EQ(s->CountUnsubmittedMedals(), 2);
  EXPECT_FALSE(s->GetUserAccount(nullptr, nullptr));

  // With an account the medals go along (without their modes); not qualifying.
  server_.SetText("submit", "<hiscore/>");
  ASSERT_TRUE(s->Submit("AdaAccount", "pw&=x", true, 3));
  ASSERT_EQ(WaitPoll(*s, &error, &qualified), 0);
  EXPECT_FALSE(qualified);
  const std::string doc2 = ScoreServer::Decipher(kKey, server_.LastRequest()["score"]);
  EXPECT_NE(doc2.find("password=\"pw&amp;=x\""), std::string::npos) << doc2;
  EXPECT_NE(doc2.find("<medal name=\"tirel5_fairy\" per=\"type\" />"), std::string::npos) << doc2;
  EXPECT_EQ(s->CountUnsubmittedMedals(), 0);
  EXPECT_EQ(s->GetMedalCount(), 2);
  EXPECT_EQ(Log().find("pw&=x"), std::string::npos);

  // Medals alone, with their modes.
  s->AddMedal("tirel5_novicefairy", 1, str());
  server_.SetText("medals", "<hiscore><medals/></hiscore>");
  ASSERT_TRUE(s->Submit("AdaAccount", "pw", false, 2));
  ASSERT_EQ(WaitPoll(*s, &error, &qualified), 0);
  const std::string medals = ScoreServer::Decipher(kKey, server_.LastRequest()["medals"]);
  EXPECT_NE(medals.find("<medals name=\"AdaAccount\" password=\"pw\" game=\"storm-crossing\">"), std::string::npos)
      << medals;
  EXPECT_NE(medals.find("per=\"type\" type=\"tirel5_story\""), std::string::npos) << medals;
  EXPECT_EQ(s->CountUnsubmittedMedals(), 0);
  EXPECT_FALSE(s->GetUserAccount(nullptr, nullptr));  // not remembered this time
}

// A medal earned after its list went out is not in the reply's list: it stays unsent, for the
// next submission, whether the list went with a score or alone.
TEST_F(HiscoresTest, AMedalEarnedWhileTheListIsOnItsWayStaysUnsent) {
  struct Case {
    const char* what;
    bool withScore;
    const char* player;  // one each: the local file keeps every player's medals
  };
  for (const Case c : {Case{"with a score", true, "Ada"}, Case{"medals alone", false, "Bea"}}) {
    SCOPED_TRACE(c.what);
    auto s = Service(c.player);
    if (c.withScore) s->AddScore(300, false, str());
    s->AddMedal("tirel5_story", 0, str());
    server_.SetText("submit", "<hiscore/>");
    server_.SetText("medals", "<hiscore><medals/></hiscore>");
    ASSERT_TRUE(s->Submit("AdaAccount", "pw", false, c.withScore ? 3 : 2));
    s->AddMedal("tirel5_fairy", 1, str());  // earned before the reply is read
    str error;
    ASSERT_EQ(WaitPoll(*s, &error, nullptr), 0) << error.c_str();
    EXPECT_EQ(s->GetMedalCount(), 2);
    EXPECT_EQ(s->CountUnsubmittedMedals(), 1);
    // The next submission sends it and marks it.
    ASSERT_TRUE(s->Submit("AdaAccount", "pw", false, 2));
    ASSERT_EQ(WaitPoll(*s, &error, nullptr), 0) << error.c_str();
    EXPECT_NE(ScoreServer::Decipher(kKey, server_.LastRequest()["medals"]).find("tirel5_fairy"), std::string::npos);
    EXPECT_EQ(s->CountUnsubmittedMedals(), 0);
    // And the mark is in the local file.
    EXPECT_EQ(Service(c.player)->CountUnsubmittedMedals(), 0);
  }
}

TEST_F(HiscoresTest, FailedRepliesGiveAClearMessageAndLoseNothing) {
  using K = ScoreServer::Kind;
  struct Case {
    const char* what;
    ScoreServer::Reply reply;
    const char* verbose;
    const char* error;
    const char* log;
  };
  const Case cases[] = {
      {"user message", {K::kText, "<hiscore><message>Name &lt;taken&gt;</message><protocolError>x</protocolError></hiscore>"}, "", "Name <taken>", "HiScore User Message"},
      {"protocol error", {K::kText, "<hiscore><protocolError>bad field</protocolError></hiscore>"}, "", TKsHiscores::kConnectError, "HiScore Protocol Error: bad field"},
      {"protocol error, verbose", {K::kText, "<hiscore><protocolError>bad field</protocolError></hiscore>"}, "1", "bad field", "HiScore Protocol Error"},
      {"not XML", {K::kText, "<html>proxy page"}, "", TKsHiscores::kConnectError, "HiScore XML parsing error!"},
      {"another root", {K::kText, "<scores/>"}, "", TKsHiscores::kConnectError, "HiScore XML parsing error!"},
      {"server error status", {K::kStatus500, ""}, "", TKsHiscores::kConnectError, nullptr},
      {"oversized", {K::kHuge, ""}, "", TKsHiscores::kConnectError, "exceeds"},
      {"slow", {K::kSlow, ""}, "", TKsHiscores::kConnectError, "timed out"},
  };
  TSimpleHttp::SetLimits(1 << 20, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSettings::Set("hiscoreverbose", c.verbose);
    std::filesystem::remove(FilePath());
    auto s = Service();
    s->AddScore(300, false, str());
    s->AddMedal("tirel5_story", 0, str());
    server_.Set("submit", c.reply);
    ASSERT_TRUE(s->Submit("AdaAccount", "pw", true, 3));
    str error;
    bool qualified = true;
    EXPECT_EQ(WaitPoll(*s, &error, &qualified), 2);
    EXPECT_EQ(std::string(error.c_str()), c.error);
    if (c.log) {
      EXPECT_NE(Log().find(c.log), std::string::npos);
    }
    // Nothing was marked sent.
    EXPECT_TRUE(s->GetPlayerScore(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(s->CountUnsubmittedMedals(), 1);
    auto again = Service();
    EXPECT_TRUE(again->GetPlayerScore(0, nullptr, nullptr, nullptr));
  }
  TSettings::Set("hiscoreverbose", "");
}

TEST_F(HiscoresTest, ARejectedLoginForgetsTheAccountAndRefusedSubmissionsFail) {
  auto s = Service();
  s->AddScore(300, false, str());
  server_.SetText("submit", "<hiscore/>");
  ASSERT_TRUE(s->Submit("AdaAccount", "pw", true, 1));
  ASSERT_EQ(WaitPoll(*s, nullptr, nullptr), 0);
  ASSERT_TRUE(s->GetUserAccount(nullptr, nullptr));

  // A refused name starts nothing: polling never reports the earlier success again.
  EXPECT_FALSE(s->Submit("Åda", str(), false, 1));
  EXPECT_NE(Log().find("ERROR -------- ERROR -------- Invalid User name"), std::string::npos);
  str error;
  EXPECT_EQ(s->PollServer(&error, nullptr), 2);
  EXPECT_EQ(std::string(error.c_str()), TKsHiscores::kConnectError);
  // Nothing to send: no score in another mode and no medals; medals without an account.
  s->SetProperty(2, "empty_mode");
  EXPECT_FALSE(s->Submit("Ada", str(), false, 3));
  EXPECT_EQ(s->PollServer(&error, nullptr), 2);
  s->AddMedal("tirel5_story", 0, str());
  EXPECT_FALSE(s->Submit("Ada", str(), false, 2));
  EXPECT_EQ(s->PollServer(&error, nullptr), 2);
  EXPECT_EQ(s->CountUnsubmittedMedals(), 1);
  s->SetProperty(2, "tirel5_story");

  server_.SetText("submit",
                  "<hiscore><message>Wrong name or password</message><!-- hiscore.error.invalidUsernameOrPassword --></hiscore>");
  ASSERT_TRUE(s->Submit("AdaAccount", "wrong", true, 1));
  EXPECT_EQ(WaitPoll(*s, &error, nullptr), 2);
  EXPECT_EQ(std::string(error.c_str()), "Wrong name or password");
  EXPECT_FALSE(s->GetUserAccount(nullptr, nullptr));
  auto again = Service();
  EXPECT_FALSE(again->GetUserAccount(nullptr, nullptr));
}

// What the settings give the service: the game handle (or the game's name without one), the
// language (fixed by "settings.xml" or set by the game) and the error shown for a failure.
TEST_F(HiscoresTest, SettingsNameTheGameTheLanguageAndTheDefaultError) {
  const std::string settingsFile = root_ + "/settings.xml";
  struct Case {
    const char* what;
    const char* handle;    // "ksgamehandle"
    const char* settings;  // "settings.xml", null: none
    const char* game;
    const char* lang;
    const char* error;
  } cases[] = {
      {"handle", "storm-crossing", nullptr, "storm-crossing", "fr", TKsHiscores::kConnectError},
      {"game name", "", nullptr, "storm-game", "fr", TKsHiscores::kConnectError},
      {"settings", "storm-crossing",
       "<settings><hiscorelanguage>de</hiscorelanguage><hiscoredefaulterror>Try again soon</hiscoredefaulterror></settings>",
       "storm-crossing", "de", "Try again soon"},
  };
  TSettings::Set("gamename", "storm-game");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSettings::Set("ksgamehandle", c.handle);
    FileIndexClear();
    if (c.settings != nullptr) {
      WriteAll(settingsFile, c.settings);
      FileIndexSetEntry(str("settings.xml"), str(settingsFile.c_str()));
    }
    auto s = Service();
    s->SetProperty(0, "fr");
    server_.SetText("tables", "<html>proxy page");
    s->RequestTables();
    str error;
    EXPECT_EQ(WaitPoll(*s, &error, nullptr), 2);
    EXPECT_EQ(std::string(error.c_str()), c.error);
    auto f = server_.LastRequest();
    EXPECT_EQ(f["game"], c.game);
    EXPECT_EQ(f["lang"], c.lang);
  }
  TSettings::Set("gamename", "");

  // A new player leaves the server user name of the one before out of the score requests.
  auto s = Service();
  s->AddScore(300, false, str());
  server_.SetText("submit", "<hiscore/>");
  ASSERT_TRUE(s->Submit("AdaAccount", "pw", false, 1));
  ASSERT_EQ(WaitPoll(*s, nullptr, nullptr), 0);
  s->RequestScores(-1);
  WaitPoll(*s, nullptr, nullptr);
  EXPECT_EQ(server_.LastRequest()["username"], "AdaAccount");
  s->SetProperty(1, "Bea");
  s->RequestScores(-1);
  WaitPoll(*s, nullptr, nullptr);
  EXPECT_EQ(server_.LastRequest().count("username"), 0u);

  // No key: the service says so and still works.
  TSettings::Set("encryptionkey", "");
  Service()->AddScore(5, false, str());
  EXPECT_NE(Log().find("ERROR: No encryption key set before TKsHiscores construction!"), std::string::npos);
}

TEST_F(HiscoresTest, ScoreRequestsExplainWhatWentWrong) {
  auto s = Service();
  str error;
  server_.SetText("get", "<hiscore><protocolError>Missing required parameter: type</protocolError></hiscore>");
  s->RequestScores(0);
  EXPECT_EQ(WaitPoll(*s, &error, nullptr), 2);
  EXPECT_EQ(std::string(error.c_str()), "Score request failed because game mode is not valid");
  server_.SetText("get", "<hiscore/>");
  s->RequestScores(0);
  EXPECT_EQ(WaitPoll(*s, &error, nullptr), 2);
  EXPECT_EQ(std::string(error.c_str()), "Score request failed because no category information has been received yet");
  EXPECT_NE(Log().find("HiScores parsed incorrectly"), std::string::npos);

  // Nothing started at all fails too; the default error of settings.xml is not set here.
  TKsHiscores fresh(true);
  EXPECT_EQ(fresh.PollServer(&error, nullptr), 2);
  // The built-in server is reached over https.
  TSettings::Set("hiscoreserver", "");
  EXPECT_EQ(std::string(TKsHiscores(false).GetServerAddress().c_str()).rfind("https://", 0), 0u);
}

}  // namespace
