/*
 * Maps user names to file prefixes and applies a job to each matching file in the user folder. The
 * delete and rename functions build a prefix, then hand a delete_work or rename_work to
 * pers_for_each_user_file, which collects the names and runs the job on them one by one. A job
 * that fails on one file logs it and the walk goes on.
 */
#include "persist/pers_files.h"

#include <string>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "persist/profiles.h"

using QM50::str;

namespace {

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// An empty file counts as read, with bytes left empty; a short read counts as failure.
bool read_whole_file(const str& name, std::string& bytes) {
  QM50::TFile* file = QM50::FileOpen(name, QM50::kFileRead);
  if (!file) return false;
  const int size = file->GetSize();
  bytes.assign(size_t(size > 0 ? size : 0), '\0');
  const int got = size > 0 ? QM50::FileRead(file, bytes.data(), size) : 0;
  QM50::FileClose(file);
  return got == size || size <= 0;
}

bool write_whole_file(const str& name, const std::string& bytes) {
  QM50::TFile* file = QM50::FileOpen(name, QM50::kFileWrite);
  if (!file) return false;
  const int length = int(bytes.size());
  const bool ok = length == 0 || QM50::FileWrite(file, bytes.data(), length) == length;
  QM50::FileClose(file);
  return ok;
}

}  // namespace

str pers_encode_user_name(const str& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  const char* bytes = name.c_str();
  const int length = name.ByteLength();
  for (int i = 0; i < length; ++i) {
    // Unsigned, so a byte above 127 gives an index from 8 to 15 below instead of a negative one.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += char(c);
    } else {
      // The "-" itself is escaped too, as "-2d", which keeps the encoding unambiguous: "A_b"
      // becomes "-41-5fb".
      out += '-';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return str(out.c_str(), int(out.size()));
}

str pers_current_user_prefix() {
  profiles* store = game_profiles();
  return pers_encode_user_name(store ? store->get_user_str("name", str()) : str());
}

void delete_work::run(const str& file) {
  if (!QM50::FileDelete(file)) QM50::DebugLog(str::Format("pers: cannot delete %s", file));
}

rename_work::rename_work(const str& old_prefix, const str& new_prefix)
    : mOldPrefix(old_prefix), mNewPrefix(new_prefix) {}

void rename_work::run(const str& file) {
  const std::string old_prefix = lower_ascii(mOldPrefix.c_str());
  const std::string new_prefix = lower_ascii(mNewPrefix.c_str());
  std::string target = file.c_str();
  const size_t at = target.find(old_prefix);
  // An empty prefix would be found at position 0 and put the new prefix in front of the whole
  // name.
  if (old_prefix.empty() || at == std::string::npos) return;
  target.replace(at, old_prefix.size(), new_prefix);
  std::string bytes;
  if (!read_whole_file(file, bytes)) {
    QM50::DebugLog(str::Format("pers: cannot read %s; it is not moved", file));
    return;
  }
  const str target_name(target.c_str(), int(target.size()));
  if (!write_whole_file(target_name, bytes)) {
    QM50::DebugLog(str::Format("pers: cannot write %s; %s is kept", target_name, file));
    // Removes what a partial write may have left, so no half copy stands under the new name.
    QM50::FileDelete(target_name);
    return;
  }
  if (!QM50::FileDelete(file)) QM50::DebugLog(str::Format("pers: cannot delete %s after copying it", file));
}

int pers_for_each_user_file(const str& prefix, pers_files_task& job) {
  std::string wanted = prefix.c_str();
  // The closing "_" keeps users apart: "user:ann_" does not match a file of "anna".
  if (wanted.find("user:") == std::string::npos) wanted = lower_ascii("user:" + wanted + "_");
  // The names are gathered first: the job changes the file index it walks.
  std::vector<str> files;
  str key;
  while (QM50::FileIndexFindNext("user:", key, false)) {
    const std::string name = key.c_str();
    // Position 5 is just past "user:", so a later "/" marks a file in a subfolder, which is
    // skipped.
    if (name.compare(0, wanted.size(), wanted) == 0 && name.find('/', 5) == std::string::npos) files.push_back(key);
  }
  for (const str& file : files) job.run(file);
  return int(files.size());
}

void pers_delete_save_set(const str& user_name) {
  delete_work job;
  pers_for_each_user_file(pers_encode_user_name(user_name), job);
}

void pers_delete_user_files(const str& prefix) {
  // Without this check a bare prefix would be turned into a user's prefix and match other files.
  if (std::string(prefix.c_str()).find("user:") == std::string::npos) return;
  delete_work job;
  pers_for_each_user_file(prefix, job);
}

void pers_rename_save_set(const str& old_name, const str& new_name) {
  const str old_encoded = pers_encode_user_name(old_name);
  const str new_encoded = pers_encode_user_name(new_name);
  // With equal encodings the job would write each file onto itself and then delete it.
  if (old_encoded == new_encoded) return;
  rename_work job("user:" + old_encoded + "_", "user:" + new_encoded + "_");
  pers_for_each_user_file(old_encoded, job);
}
