// The text sinks: the string kind's growth and its Lua global, the SDK-file and plain-file kinds
// writing every byte, and sinks that are not open doing nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/game_script.h"
#include "core/script/script.h"
#include "properties/fh_wrapper.h"
#include "support/file_tree.h"

namespace {

class TextSinks : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    set_game_script(&script);
  }
  void TearDown() override {
    set_game_script(nullptr);
    FileTreeTest::TearDown();
  }
  QM50::TScript script;
};

TEST_F(TextSinks, StringSinkGrowsInSteps) {
  fh_wrapper_string sink;
  EXPECT_EQ(sink.capacity(), 32768);
  EXPECT_STREQ(sink.buffer(), "");
  const std::string big(100000, 'x');
  sink.put_string(big.c_str());
  EXPECT_EQ(sink.capacity(), 131072);
  EXPECT_EQ(sink.length(), 100000);
  EXPECT_EQ(sink.buffer()[100000], 0);
  fh_wrapper_string edge;
  const std::string exact(32767, 'y');
  edge.put_string(exact.c_str());
  EXPECT_EQ(edge.capacity(), 32768) << "room for the terminator";
  edge.put_char('z');
  EXPECT_EQ(edge.capacity(), 65536);
}

TEST_F(TextSinks, EveryKindWritesEveryByte) {
  fh_wrapper_tfile tfile;
  ASSERT_TRUE(tfile.open("user:sink.txt"));
  fh_wrapper_file file;
  ASSERT_TRUE(file.open(Path("user/plain.txt")));
  fh_wrapper_string text;
  for (fh_wrapper* sink : {static_cast<fh_wrapper*>(&tfile), static_cast<fh_wrapper*>(&file), static_cast<fh_wrapper*>(&text)}) {
    sink->printf("%s=%d ", "h\xC3\xA9llo \xE2\x82\xAC", 42);
    sink->put_char('!');
    sink->put_string(" end");
  }
  tfile.close();
  file.close();
  const std::string expected = "h\xC3\xA9llo \xE2\x82\xAC=42 ! end";
  EXPECT_EQ(Get("user/sink.txt"), expected);
  EXPECT_EQ(Get("user/plain.txt"), expected);
  EXPECT_EQ(std::string(text.buffer()), expected);
}

// The plain-file kind's open modes over a file that already holds text: append keeps it, the
// writing modes start it again, reading writes nothing.
TEST_F(TextSinks, PlainFileModesAppendOrStartAgain) {
  const struct {
    int32_t mode;
    const char* after;
  } cases[] = {{2, "old new"}, {1, "new"}, {3, "new"}, {7, "new"}, {0, "old "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Put("user/modes.txt", "old ");
    fh_wrapper_file file;
    file.mMode = c.mode;
    ASSERT_TRUE(file.open(Path("user/modes.txt")));
    file.put_string("new");
    file.close();
    EXPECT_EQ(Get("user/modes.txt"), c.after);
  }
}

TEST_F(TextSinks, ClosedSinksWriteNothing) {
  // Written while open, then closed: what comes after the close reaches no file.
  fh_wrapper_tfile tfile;
  ASSERT_TRUE(tfile.open("user:closed.txt"));
  tfile.put_string("kept");
  tfile.close();
  tfile.put_string("lost");
  tfile.printf("%d", 1);
  tfile.close();
  EXPECT_EQ(Get("user/closed.txt"), "kept");
  fh_wrapper_file file;
  ASSERT_TRUE(file.open(Path("user/closed_plain.txt")));
  file.put_string("kept");
  file.close();
  file.put_string("lost");
  file.put_char('x');
  file.printf("%d", 1);
  file.close();
  EXPECT_EQ(Get("user/closed_plain.txt"), "kept");
  // Never opened, or a failed open: nothing is written anywhere.
  fh_wrapper_tfile never;
  never.put_string("lost");
  never.close();
  fh_wrapper_file failed;
  EXPECT_FALSE(failed.open(Path("no/such/folder/x.txt")));
  failed.put_string("lost");
  failed.close();
  EXPECT_FALSE(std::filesystem::exists(Path("no").c_str()));
  for (const auto& e : std::filesystem::recursive_directory_iterator(Path("").c_str())) {
    if (e.is_regular_file() && e.path().filename() != "logfile.txt") {
      EXPECT_EQ(Get(std::filesystem::relative(e.path(), Path("").c_str()).string()).find("lost"), std::string::npos)
          << e.path();
    }
  }
}

TEST_F(TextSinks, StringSinkSetsItsGlobalOnClose) {
  fh_wrapper_string named;
  ASSERT_TRUE(named.open("t"));
  named.put_string("a\n");
  named.put_string("b \"q\" \\\n");
  named.close();
  EXPECT_STREQ(script.GetGlobalString("t").c_str(), "a\nb \"q\" \\\n");

  // Never opened, and opened with an empty name: neither sets a variable (not even one named "").
  fh_wrapper_string unnamed;
  unnamed.put_string("nothing");
  unnamed.close();
  fh_wrapper_string empty;
  ASSERT_TRUE(empty.open(""));
  empty.put_string("nothing");
  empty.close();
  script.DoLuaString("count = 0 for k, v in pairs(_G) do if v == 'nothing' then count = count + 1 end end "
                     "empty_named = tostring(rawget(_G, ''))");
  EXPECT_EQ(script.GetGlobalNumber("count"), 0);
  EXPECT_STREQ(script.GetGlobalString("empty_named").c_str(), "nil");
  // The check itself finds a variable set to the text.
  fh_wrapper_string found;
  ASSERT_TRUE(found.open("found"));
  found.put_string("nothing");
  found.close();
  script.DoLuaString("count = 0 for k, v in pairs(_G) do if v == 'nothing' then count = count + 1 end end");
  EXPECT_EQ(script.GetGlobalNumber("count"), 1);
}

}  // namespace
