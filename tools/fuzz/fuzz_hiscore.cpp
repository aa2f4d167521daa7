// The local high-score file "user:hiscore.dat", read as the score service reads it at start: the
// check value and the decipher, then the XML of tables, medals and accounts. The first input
// byte chooses what the rest is: 0, the file's bytes as they are (the check and the decipher);
// any other value, the plain text, enciphered with its check value as the service writes it, so
// the parse behind the check is reached too.
// One check beyond the sanitizers: a file that reads whole, saved and read again, gives the same
// rows, medals and account.

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/base/str.h"
#include "core/file/cipher.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/net/kshiscores.h"
#include "fuzz_support.h"

using namespace QM50;

namespace {

constexpr const char* kKey = "a2VzdHJpby10aXJlbDU=";

const std::string& UserFolder() {
  static const std::string folder = [] {
    const std::string f = fuzz::TempPath("fuzz-hiscore");
    std::filesystem::create_directories(f);
    SetFileRoots(str((f + "/").c_str()), str(), str());
    TSettings::Set("encryptionkey", kKey);
    TSettings::Set("ksgamehandle", "storm-crossing");
    TSettings::Set("hiscoreserver", "http://127.0.0.1:9/none");
    return f;
  }();
  return folder;
}

// The text with its zero byte and check value, enciphered as the service writes the file.
std::vector<uint8_t> Enciphered(const uint8_t* text, size_t size) {
  std::vector<uint8_t> plain(text, text + size);
  plain.push_back(0);
  TCipher cipher{str(kKey)};
  const int n = cipher.Encrypt(plain.data(), int(plain.size()), nullptr, 0, false);
  if (n <= 0) return {};
  std::vector<uint8_t> bytes(size_t(n) + 8, 0);
  if (cipher.Encrypt(plain.data(), int(plain.size()), bytes.data(), n, false) != 0) return {};
  uint8_t v[4] = {};
  for (int i = 0; i < n; ++i) v[i % 4] ^= bytes[size_t(i)];
  cipher.Encrypt(v, 4, bytes.data() + n, 8, false);
  return bytes;
}

// What the service holds for the player and mode: every local row, the medals, the account.
std::string Contents(const TKsHiscores& scores) {
  std::string out;
  for (int i = 0; const TScoreEntry* e = scores.GetEntry(true, i); ++i) {
    for (const str& field : {e->name, e->gameData, e->version, e->guid}) out += std::string(field.c_str()) + '|';
    out += std::to_string(e->rank) + '|' + std::to_string(e->score) + (e->submitted ? "|1\n" : "|0\n");
  }
  if (const auto* medals = scores.GetMedals()) out += TKsHiscores::MedalListText(*medals, true).c_str();
  str account;
  if (scores.GetUserAccount(&account, nullptr)) out += std::string("\naccount ") + account.c_str();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (size_t(4) << 20)) return 0;
  const std::string file = UserFolder() + "/hiscore.dat";
  std::vector<uint8_t> bytes = data[0] == 0 ? std::vector<uint8_t>(data + 1, data + size) : Enciphered(data + 1, size - 1);
  if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  {
    TKsHiscores scores(true);
    scores.SetProperty(1, "Ada");
    scores.SetProperty(2, "tirel5_story");
    (void)scores.GetScoreCount(true);
    int rank = 0, score = 0;
    for (int i = 0; scores.GetScore(true, i, &rank, nullptr, nullptr, &score, nullptr) && i < 600; ++i) {
    }
    if (const auto* medals = scores.GetMedals()) (void)TKsHiscores::MedalListText(*medals, true);
    str account;
    (void)scores.GetUserAccount(&account, nullptr);
    // A file that reads whole survives a save.
    if (scores.LoadLocalFile()) {
      const std::string read = Contents(scores);
      if (scores.SaveLocalFile() && scores.LoadLocalFile() && Contents(scores) != read) {
        std::fprintf(stderr, "fuzz_hiscore: the file read back after a save holds other rows or medals\n");
        std::abort();
      }
    }
  }
  std::error_code error;
  for (const char* leftover : {".bak", ".damaged", ".damaged2", ".tmp"}) std::filesystem::remove(file + leftover, error);
  return 0;
}
