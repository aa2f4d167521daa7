#pragma once

// The set-up shared by the players' store target and the program that writes its seeds: a user
// folder of its own, the game's encryption key and an installation key, as at the game's start.

#include <filesystem>
#include <string>

#include "core/base/str.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"

namespace fuzz {

constexpr const char* kPrefsKey = "a2VzdHJpby10aXJlbDU=";
constexpr const char* kPrefsInstall = "/opt/storm-crossing";

// Makes the folder, names it the user folder ("user:") and sets the keys the store reads.
inline void UsePrefsFolder(const std::string& folder) {
  std::filesystem::create_directories(folder);
  QM50::SetFileRoots(QM50::str((folder + "/").c_str()), QM50::str(), QM50::str());
  QM50::TSettings::Set("encryptionkey", kPrefsKey);
  QM50::TSettings::Set("installkey", kPrefsInstall);
}

}  // namespace fuzz
