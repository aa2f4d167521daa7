#pragma once

// A folder of its own below the system's temporary folder ($TMPDIR, else /tmp), removed with
// everything in it when the object goes. Two processes or two tests never share one. Tests and
// benchmarks make their scratch folders only through this class.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TempFolder {
 public:
  // The folder's name starts with prefix; empty when none could be made.
  explicit TempFolder(const std::string& prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data())) mPath = pattern;
  }
  ~TempFolder() {
    if (mPath.empty() || mKept) return;
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return mPath; }
  std::string string() const { return mPath.string(); }
  // Leaves the folder in place for a look after a failed run.
  void keep() { mKept = true; }

 private:
  std::filesystem::path mPath;
  bool mKept = false;
};
