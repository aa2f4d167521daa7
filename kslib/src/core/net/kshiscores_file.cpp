#include "core/net/kshiscoresdata.h"

#include <unistd.h>

#include <cstdio>

#include "core/base/debuglog.h"
#include "core/base/regularfile.h"
#include "core/base/systemhelpers.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/file/xmldocument.h"

namespace QM50 {

using namespace hiscores;

// ---------------------------------------------------------------------------------------------
// The local file

namespace {

// A local file larger than this is not read (the tables hold at most 500 rows per mode).
constexpr int kMaxLocalFileBytes = 32 << 20;

// The XOR fold of the enciphered bytes: byte i goes into byte (i mod 4), byte 0 least
// significant.
uint32_t CheckValue(const uint8_t* bytes, size_t n) {
  uint8_t v[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < n; ++i) v[i % 4] ^= bytes[i];
  return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
}

enum class TLoadResult { kMissing, kLoaded, kDamaged };

// Reads, checks and deciphers one score file; on success *text holds its plain text.
// A file that is there but empty, or cannot be opened as a regular file, counts as damaged: the
// previous file is tried and the next save sets it aside.
TLoadResult ReadScoreFile(const str& name, TCipher& cipher, std::string* text) {
  TFile file;
  if (!FileExists(name)) return TLoadResult::kMissing;
  if (!file.Open(name, 0)) return TLoadResult::kDamaged;
  const int size = file.GetSize();
  if (size <= 0) return TLoadResult::kDamaged;
  if (size > kMaxLocalFileBytes || size <= 8 || (size - 8) % 8 != 0) return TLoadResult::kDamaged;
  std::vector<uint8_t> bytes(size_t(size), 0);
  if (file.Read(bytes.data(), size) != size) return TLoadResult::kDamaged;
  const int n = size - 8;
  uint8_t checkPlain[8] = {};
  if (cipher.Decrypt(bytes.data() + n, 8, checkPlain, 8, false) != 0 || cipher.GetLastLength() != 4)
    return TLoadResult::kDamaged;
  const uint32_t stored = uint32_t(checkPlain[0]) | uint32_t(checkPlain[1]) << 8 | uint32_t(checkPlain[2]) << 16 |
                          uint32_t(checkPlain[3]) << 24;
  if (stored != CheckValue(bytes.data(), size_t(n))) return TLoadResult::kDamaged;
  std::vector<uint8_t> plain(size_t(n), 0);
  if (cipher.Decrypt(bytes.data(), n, plain.data(), n, false) != 0) return TLoadResult::kDamaged;
  // The pad count of a well-formed file is 1 to 8, and the text ends in its zero byte.
  const int length = cipher.GetLastLength();
  if (n - length < 1 || n - length > 8 || length < 1 || plain[size_t(length - 1)] != 0) return TLoadResult::kDamaged;
  text->assign(reinterpret_cast<const char*>(plain.data()));
  return TLoadResult::kLoaded;
}

// Parses a score file's text. The writer prints each value's bytes as they are (control
// characters as references) under a declaration that would have the library read the text as
// UTF-8 and step over a lead byte's whole sequence: a name cut inside a sequence would swallow
// the quote after it, and the file would no longer parse. Read byte by byte, every value reads
// back as it was written, whatever its bytes.
bool ParseScoreText(TXmlDocument& doc, const std::string& text) {
  return doc.Parse(str(text.c_str()), nullptr, TIXML_ENCODING_LEGACY);
}

// The rows a score file's text holds: its table rows and its medals (the account names are the
// player's to forget and are not counted). -1 when the text is not XML.
int CountRows(const std::string& text) {
  TXmlDocument doc;
  if (!ParseScoreText(doc, text)) return -1;
  int rows = 0;
  for (const TiXmlElement* e = doc.FirstChildElement(); e; e = e->NextSiblingElement()) {
    const char* child = std::strcmp(e->Value(), "score") == 0 ? "row" : std::strcmp(e->Value(), "medals") == 0 ? "medal" : nullptr;
    if (!child) continue;
    for (const TiXmlElement* r = e->FirstChildElement(child); r; r = r->NextSiblingElement(child)) ++rows;
  }
  return rows;
}

// A name beside path that no file has yet: path.damaged, path.damaged2, ...
std::string UnusedDamagedName(const std::string& path) {
  std::string name;
  for (int i = 1; i < 1000; ++i) {
    name = path + TKsHiscores::kDamagedSuffix + (i == 1 ? std::string() : std::to_string(i));
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(name, error))) return name;
  }
  return std::string();
}

}  // namespace

bool TKsHiscores::SaveLocalFile() {
  TKsHiscoresData& d = *mData;
  if (!d.saveLocal) return false;
  std::string text = "<?xml version=\"1.0\"?>\n";
  for (const auto& [player, account] : d.accounts) {
    TiXmlElement user("user");
    user.SetAttribute("player", account.player.c_str());
    user.SetAttribute("name", account.name.c_str());
    // Passwords are never stored; the attribute stays for readers that expect it.
    user.SetAttribute("pass", "");
    text += PrintElement(user) + "\n";
  }
  for (const auto& [mode, table] : d.localTables) {
    TiXmlElement score("score");
    score.SetAttribute("name", mode.c_str());
    for (const TScoreEntry& e : table.entries) {
      TiXmlElement row("row");
      row.SetAttribute("rank", e.rank);
      row.SetAttribute("score", e.score);
      row.SetAttribute("submit", e.submitted ? "1" : "0");
      if (e.guid.NotEmpty()) row.SetAttribute("guid", e.guid.c_str());
      if (e.name.NotEmpty()) row.SetAttribute("name", e.name.c_str());
      if (e.gameData.NotEmpty()) row.SetAttribute("gameData", e.gameData.c_str());
      if (e.version.NotEmpty()) row.SetAttribute("version", e.version.c_str());
      score.InsertEndChild(row);
    }
    text += PrintElement(score) + "\n";
  }
  for (const auto& [player, list] : d.medals) {
    TiXmlElement medals("medals");
    medals.SetAttribute("user", player.c_str());
    for (const TMedalRecord& m : list) {
      TiXmlElement medal("medal");
      medal.SetAttribute("medalname", m.name.c_str());
      medal.SetAttribute("type", m.type.c_str());
      medal.SetAttribute("mode", m.mode.c_str());
      medal.SetAttribute("gameData", m.gameData.c_str());
      medal.SetAttribute("submit", m.submitted ? "1" : "0");
      medals.InsertEndChild(medal);
    }
    text += PrintElement(medals) + "\n";
  }

  // The text with its terminating zero, then the check value, each enciphered.
  const int plainLength = int(text.size()) + 1;
  const uint8_t* plain = reinterpret_cast<const uint8_t*>(text.c_str());
  const int size = d.cipher->Encrypt(plain, plainLength, nullptr, 0, false);
  if (size <= 0) return false;
  std::vector<uint8_t> bytes(size_t(size) + 8, 0);
  if (d.cipher->Encrypt(plain, plainLength, bytes.data(), size, false) != 0) return false;
  const uint32_t check = CheckValue(bytes.data(), size_t(size));
  const uint8_t checkBytes[4] = {uint8_t(check), uint8_t(check >> 8), uint8_t(check >> 16), uint8_t(check >> 24)};
  if (d.cipher->Encrypt(checkBytes, 4, bytes.data() + size, 8, false) != 0) return false;

  const str resolved = ResolveFileName(kLocalFile, false);
  if (resolved.IsEmpty()) return false;
  const std::string path = resolved.c_str();
  const std::string temporary = path + ".tmp";
  std::FILE* out = CreateNewFile(temporary.c_str());
  bool written = out != nullptr;
  if (out) {
    written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    written = std::fflush(out) == 0 && written;
    written = ::fsync(fileno(out)) == 0 && written;
    written = std::fclose(out) == 0 && written;
  }
  if (!written) {
    std::remove(temporary.c_str());
    DebugLog(str::Format("HiScores: %s could not be written; the scores stay in memory", path.c_str()));
    return false;
  }
  std::error_code error;
  if (d.localDamaged && DiskFileExists(path)) {
    // A file that failed its check is kept aside under a name of its own, never overwritten.
    const std::string aside = UnusedDamagedName(path);
    if (!aside.empty()) std::filesystem::rename(path, aside, error);
    if (aside.empty() || error) {
      std::remove(temporary.c_str());
      DebugLog(str::Format("HiScores: the damaged score file %s cannot be set aside; the scores stay in memory",
                           path.c_str()));
      return false;
    }
    DebugLog(str::Format("HiScores: the damaged score file is kept as %s", aside.c_str()));
  } else if (DiskFileExists(path)) {
    // Only a file that reads back whole becomes the backup: an empty or damaged one never
    // replaces a good backup.
    // Nor does a file with fewer rows than the backup holds (a file written after the scores
    // were lost): the backup stays until a file holds as many rows as it does.
    std::string previous;
    std::string backup;
    if (ReadScoreFile(kLocalFile, *d.cipher, &previous) == TLoadResult::kLoaded) {
      const int rows = CountRows(previous);
      const int backupRows = ReadScoreFile(str(kLocalFile) + kBackupSuffix, *d.cipher, &backup) == TLoadResult::kLoaded
                                 ? CountRows(backup)
                                 : -1;
      if (rows >= backupRows) {
        // Written whole beside it and renamed: a link at the backup's name is not followed.
        std::string bytes;
        if (std::FILE* in = OpenRegularFile(path.c_str(), "rb")) {
          char buffer[65536];
          for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
          std::fclose(in);
        }
        if (!bytes.empty()) WriteFileWhole((path + kBackupSuffix).c_str(), bytes.data(), bytes.size());
      } else {
        DebugLog(str::Format("HiScores: %s%s holds %d rows, the file %d; the backup is kept", path.c_str(),
                             kBackupSuffix, backupRows, rows));
      }
    } else {
      const std::string aside = UnusedDamagedName(path);
      if (!aside.empty()) std::filesystem::rename(path, aside, error);
      if (!aside.empty() && !error) DebugLog(str::Format("HiScores: the damaged score file is kept as %s", aside.c_str()));
    }
  }
  d.localDamaged = false;
  error.clear();
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::remove(temporary.c_str());
    DebugLog(str::Format("HiScores: %s could not be replaced; the scores stay in memory", path.c_str()));
    return false;
  }
  return true;
}

bool TKsHiscores::LoadLocalFile() {
  TKsHiscoresData& d = *mData;
  d.localTables.clear();
  d.medals.clear();
  d.accounts.clear();
  d.localDamaged = false;
  std::string text;
  TLoadResult result = ReadScoreFile(kLocalFile, *d.cipher, &text);
  TXmlDocument doc;
  if (result == TLoadResult::kLoaded && !ParseScoreText(doc, text)) result = TLoadResult::kDamaged;
  if (result != TLoadResult::kLoaded) {
    if (result == TLoadResult::kDamaged) {
      DebugLog(str("HiScores: Checksum did not match! Ignoring saved score data.\n"));
      d.localDamaged = true;
    }
    // The previous good file, when there is one: also for a file that is missing (removed by
    // hand or by a cleaner, or lost between the writes of a save).
    doc.Clear();
    const str backup = str(kLocalFile) + kBackupSuffix;
    if (ReadScoreFile(backup, *d.cipher, &text) == TLoadResult::kLoaded && ParseScoreText(doc, text)) {
      DebugLog(result == TLoadResult::kMissing
                   ? str::Format("HiScores: %s is missing; the previous score file %s is used", kLocalFile, backup.c_str())
                   : str("HiScores: the previous score file is used"));
      result = TLoadResult::kLoaded;
    }
  }
  if (result != TLoadResult::kLoaded) return false;

  for (const TiXmlElement* e = doc.FirstChildElement(); e; e = e->NextSiblingElement()) {
    const std::string kind = e->Value();
    if (kind == "user") {
      // An old file may still hold a password: it is not read.
      TScoreAccount account;
      account.player = TextAttribute(e, "player");
      account.name = TextAttribute(e, "name");
      d.accounts[account.player] = account;
    } else if (kind == "score") {
      if (!e->FirstChildElement("row")) continue;
      TScoreTable table;
      table.name = TextAttribute(e, "name");
      for (const TiXmlElement* r = e->FirstChildElement("row"); r; r = r->NextSiblingElement("row")) {
        if (int(table.entries.size()) >= kMaxLocalEntries) {
          DebugLog(str("HiScores: a score table holds more rows than it may; the rest are ignored"));
          break;
        }
        TScoreEntry row;
        row.rank = IntAttribute(r, "rank");
        row.score = IntAttribute(r, "score");
        row.submitted = IntAttribute(r, "submit") >= 1;
        row.guid = TextAttribute(r, "guid");
        row.name = TextAttribute(r, "name");
        row.gameData = TextAttribute(r, "gameData");
        row.version = TextAttribute(r, "version");
        row.anonymous = true;
        table.entries.push_back(row);
      }
      d.localTables[table.name] = std::move(table);
    } else if (kind == "medals") {
      const str user = TextAttribute(e, "user");
      if (user.IsEmpty()) continue;
      std::vector<TMedalRecord> list;
      for (const TiXmlElement* m = e->FirstChildElement("medal"); m; m = m->NextSiblingElement("medal")) {
        TMedalRecord medal;
        medal.name = TextAttribute(m, "medalname");
        medal.type = TextAttribute(m, "type");
        medal.mode = TextAttribute(m, "mode");
        medal.gameData = TextAttribute(m, "gameData");
        medal.submitted = IntAttribute(m, "submit") > 0;
        list.push_back(medal);
      }
      d.medals[user] = std::move(list);
    }
  }
  return true;
}

}  // namespace QM50
