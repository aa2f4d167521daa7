/*
 * SetUp moves the process into a new temporary folder and points the file layer's global roots,
 * index and log there; TearDown resets them and moves back. Tests write and read files through Put
 * and Get, which resolve names against the same root.
 */
#pragma once

// A throw-away folder tree for file-layer tests: the working directory moves into it, with
// "assets", "user", "common" and "desktop" folders, a fresh file index and the debug log in
// "log/logfile.txt".

#include "core/base/debuglog.h"
#include "core/file/fileindex.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

class FileTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<TempFolder>("ks_vfs_");
    ASSERT_FALSE(folder->path().empty());
    root = folder->path();
    // Taken before the move, since TearDown returns to this directory.
    saved = fs::current_path();
    fs::current_path(root);
    for (const char* folder : {"assets", "user", "common", "desktop", "log"}) fs::create_directory(root / folder);
    QM50::FileIndexClear();
    QM50::FileIndexParseExclusions("-*");
    QM50::FileIndexSetPrevisa(false);
    QM50::SetFileRoots(Path("user"), Path("common"), Path("desktop"));
    QM50::OpenLog(Path("log").c_str());
  }

  void TearDown() override {
    QM50::OpenLog(nullptr);
    QM50::FileIndexClear();
    QM50::FileIndexParseExclusions("-*");
    QM50::SetFileRoots(QM50::str(), QM50::str(), QM50::str());
    // The process leaves the folder before the reset below destroys its owner, so the working
    // directory isn't one being deleted.
    fs::current_path(saved);
    folder.reset();
  }

  QM50::str Path(const std::string& relative) const { return QM50::str((root / relative).string().c_str()); }

  // Missing parents are made first, so "assets/a/b.txt" also creates "assets/a"; an existing file
  // is overwritten, and bytes are written untranslated.
  void Put(const std::string& relative, const std::string& bytes) const {
    const fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // A file that can't be opened gives an empty string, the same as an empty file.
  std::string Get(const std::string& relative) const {
    std::ifstream in(root / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string Log() const { return Get("log/logfile.txt"); }

  std::unique_ptr<TempFolder> folder;
  fs::path root;
  fs::path saved;
};
