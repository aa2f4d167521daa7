#pragma once

// For a test that runs the game itself: the player's data folder (XDG_DATA_HOME) becomes an empty
// folder of the test's own under the build folder, so no player, option or saved game of an
// earlier run is found (a saved game would resume play elsewhere). Emptied at every start.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

// With empty false, a later start of the same test finds the folder as the one before left it.
inline void use_fresh_data_folder(bool empty = true) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path folder = std::filesystem::path(KS_TEST_BINARY_DIR) / "testhome" / "fresh" /
                                       (std::string(test ? test->test_suite_name() : "test") + "." +
                                        (test ? test->name() : "run"));
  std::error_code ec;
  if (empty) std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
}
