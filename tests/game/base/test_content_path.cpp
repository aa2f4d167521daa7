// Names from outside the content (saved data) that may name a file of the content: relative
// paths below the content's root only.

#include <gtest/gtest.h>

#include <string>

#include "base/path_helper.h"

namespace {

using QM50::str;

TEST(ContentPath, OnlyRelativePathsWithoutParentStepsNameContentFiles) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"scenes/airship1/crank.png", true},
      {"crank.png", true},
      {"scenes/a..b/x.png", true},
      {"./x.png", true},
      {"", false},
      {"/etc/shadow", false},
      {"../../../../etc/shadow", false},
      {"scenes/../../x.png", false},
      {"scenes/..", false},
      {"..", false},
      {"user:prefsdb.dat", false},
      {"C:\\\\x.png", false},
      {"scenes\\\\x.png", false},
      {"a\nb.png", false},
      {"a\x7f.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_content_path(c.name), c.ok) << c.name;
}

TEST(ContentPath, LongTextsAreShortenedForTheLogAtACharacterBoundary) {
  EXPECT_EQ(std::string(shortened_for_log("short").c_str()), "short");
  const std::string accents(100, 'a');
  const std::string cut = shortened_for_log(str((std::string(63, 'a') + "\xC3\xA9" + accents).c_str())).c_str();
  EXPECT_EQ(cut, std::string(63, 'a') + "...");
}

}  // namespace
