/*
 * Checks how string tables are loaded from spreadsheet XML and how a label is turned into its
 * final text. A helper writes small sheets, the fixture stores one as strings.xml, and the tests
 * load it, layer further plain or packed files over it and compare lookups and log lines. A lookup
 * that cannot be completed gives "#####", which the tests use to tell failure from an empty text.
 * The last test leaves the fixture and loads the real content tree.
 */
#include "core/file/settings.h"
#include "core/file/stringtable.h"
#include "core/file/zxml.h"
#include "support/file_tree.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace QM50;

namespace {

// A spreadsheet as office programs save it, with one row per pair; an empty label or text is
// written as an empty cell.
std::string Sheet(const std::vector<std::pair<std::string, std::string>>& rows) {
  // Labels and texts go into the XML unescaped, so callers must pass markup characters as
  // entities, as in "Hello &amp; welcome".
  std::string xml =
      "<?xml version=\"1.0\"?>\n<Workbook xmlns:ss=\"urn:sheet\">\n <Styles><Style ss:ID=\"s1\"/></Styles>\n"
      " <Worksheet ss:Name=\"Sheet1\"><Table>\n";
  for (const auto& [label, text] : rows) {
    xml += "  <Row ss:Height=\"12\">";
    // The label cell is written even when it is empty, so the text keeps its place as the second
    // cell of the row.
    for (const std::string* cell : {&label, &text}) {
      xml += cell->empty() ? "<Cell ss:StyleID=\"s1\"/>" : "<Cell><Data ss:Type=\"String\">" + *cell + "</Data></Cell>";
    }
    xml += "</Row>\n";
  }
  return xml + " </Table></Worksheet>\n</Workbook>\n";
}

class StringTableTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    Put("assets/strings.xml", Sheet({{"Label", "Text"},
                                     {"HELLO", "Hello &amp; welcome"},
                                     {"LEVEL", "Level %1% of %2%"},
                                     {"SURE", "100%% sure"},
                                     {"HALF", "50%"},
                                     {"ZERO", "%0% items"},
                                     {"SIX", "%6% items"},
                                     {"SEE", "See %OTHER%"},
                                     {"OTHER", "other %1% text"},
                                     {"BROKEN", "See %NOWHERE%"},
                                     {"NAMED", "Hi %1%"},
                                     {"NAME", "Tirel"},
                                     {"UNICODE", "&#233;t&#xE9; &lt;3&gt; &quot;q&quot; &apos;a&apos; &bogus;"},
                                     {"MULTI", "line one&#10;line two"},
                                     {"ONLY", ""},
                                     {"", "text without label"}}));
    // The index is built once strings.xml exists, because the tests open that file by its bare
    // name. Files put under user/ later are opened with the "user:" prefix and need no rebuild
    // here.
    FileIndexBuild();
  }
};

TEST_F(StringTableTest, LookupsReplaceArgumentsLabelsAndPercents) {
  TStringTable table;
  ASSERT_TRUE(table.Load(str("strings.xml")));
  // Placeholders run from %1% to %5%, so %0% and %6% fail the whole lookup, while a missing
  // argument becomes empty. Text pulled in by a label such as %OTHER% is not expanded again, so
  // its %1% stays. An argument is looked up as a label only when percent signs enclose all of it:
  // "%NAME%" gives "Tirel", but "plain %NAME%" goes in unchanged. Labels are case-sensitive, and
  // the heading row is an ordinary entry.
  const struct {
    const char* label;
    std::vector<const char*> args;
    const char* result;
  } cases[] = {
      {"HELLO", {}, "Hello & welcome"},
      {"Label", {}, "Text"},
      {"LEVEL", {"3", "10"}, "Level 3 of 10"},
      {"LEVEL", {"3"}, "Level 3 of "},
      {"LEVEL", {"%1%", "x"}, "#####"},
      {"SURE", {}, "100% sure"},
      {"HALF", {}, "50%"},
      {"ZERO", {"a"}, "#####"},
      {"SIX", {"a", "b", "c", "d", "e"}, "#####"},
      {"SEE", {}, "See other %1% text"},
      {"BROKEN", {}, "#####"},
      {"NAMED", {"%NAME%"}, "Hi Tirel"},
      {"NAMED", {"%%"}, "Hi %"},
      {"NAMED", {"%"}, "#####"},
      {"NAMED", {"%NOBODY%"}, "#####"},
      {"NAMED", {"plain %NAME%"}, "Hi plain %NAME%"},
      {"UNICODE", {}, "\xC3\xA9t\xC3\xA9 <3> \"q\" 'a' &bogus;"},
      {"MULTI", {}, "line one\nline two"},
      {"ONLY", {}, ""},
      {"hello", {}, "#####"},
      {"missing", {}, "#####"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Arguments a case leaves out stay as default strings. The array sets the limit: a case may
    // list at most five.
    str args[5];
    for (size_t i = 0; i < c.args.size(); ++i) args[i] = str(c.args[i]);
    EXPECT_STREQ(table.GetString(str(c.label), args[0], args[1], args[2], args[3], args[4]).c_str(), c.result);
  }
  const std::string log = Log();
  // A lone percent sign is kept in the result and only logged. A bad placeholder is reported under
  // the label that was asked for, as with ZERO.
  EXPECT_NE(log.find(": Non-matched percent (%) escape found in string HALF, '50%'\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(":  ##### : Missing string for label 'missing'\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(":  ##### : Missing string for label 'ZERO'\r\n"), std::string::npos) << log;
}

TEST_F(StringTableTest, LaterFilesOverrideAndCompressedFilesLoad) {
  TStringTable table;
  ASSERT_TRUE(table.Load(str("strings.xml")));
  // The second file is packed, so this also shows that AddFile unpacks. It replaces HELLO, adds
  // NEW and leaves SURE from the first file alone.
  Put("user/strings_extra.xml", ZxmlPack(Sheet({{"HELLO", "Hi from the user"}, {"NEW", "new"}})));
  ASSERT_TRUE(table.AddFile(str("user:strings_extra.xml")));
  EXPECT_STREQ(table.GetString(str("HELLO")).c_str(), "Hi from the user");
  EXPECT_STREQ(table.GetString(str("NEW")).c_str(), "new");
  EXPECT_STREQ(table.GetString(str("SURE")).c_str(), "100% sure");
}

TEST_F(StringTableTest, BadFilesLeaveTheTableAsItWas) {
  const std::string good = ZxmlPack(Sheet({{"HELLO", "replaced"}}));
  std::string corrupt = good;
  // Flips bits beyond the size field, in the packed data, so the header still looks right and only
  // inflating can fail.
  corrupt[16] = char(corrupt[16] ^ 0x33);
  std::string huge = good;
  // Byte 11 is the top byte of the little-endian unpacked size, so 0x40 there states at least
  // 1,073,741,824 bytes, far more than this small file could hold.
  huge[11] = char(0x40);
  const struct {
    const char* name;
    std::string bytes;
    const char* log;
  } cases[] = {
      {"short.xml", "ZXML\x01\x02", "shorter than its header"},
      {"truncated.xml", good.substr(0, good.size() - 1), "is truncated"},
      {"corrupt.xml", corrupt, "does not inflate"},
      {"huge.xml", huge, "impossible size"},
  };
  TStringTable table;
  ASSERT_TRUE(table.Load(str("strings.xml")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put(std::string("user/") + c.name, c.bytes);
    const std::string before = Log();
    EXPECT_FALSE(table.AddFile(str((std::string("user:") + c.name).c_str())));
    // Load normally replaces the whole table, so it must not drop the old texts until the new file
    // has been read successfully.
    EXPECT_FALSE(table.Load(str((std::string("user:") + c.name).c_str())));
    EXPECT_NE(Log().substr(before.size()).find(c.log), std::string::npos) << Log().substr(before.size());
    EXPECT_STREQ(table.GetString(str("HELLO")).c_str(), "Hello & welcome");
  }
  EXPECT_FALSE(table.AddFile(str("user:missing.xml")));
  EXPECT_STREQ(table.GetString(str("HELLO")).c_str(), "Hello & welcome");
}

// A file that opens but holds no rows is a string file without texts: Load empties the table,
// AddFile adds nothing; both succeed and say so in the log.
TEST_F(StringTableTest, FilesWithoutRowsAreEmptyTables) {
  for (const auto& [name, bytes] : {std::pair<const char*, std::string>{"norows.xml", "<Workbook><Table></Table></Workbook>"},
                                    {"empty.xml", ""},
                                    {"packed.xml", ZxmlPack("<Workbook/>")}}) {
    SCOPED_TRACE(name);
    Put(std::string("user/") + name, bytes);
    const str file((std::string("user:") + name).c_str());
    TStringTable table;
    ASSERT_TRUE(table.Load(str("strings.xml")));
    const std::string before = Log();
    // AddFile runs while the table is still full, to show that it removes nothing; Load then
    // empties the same table, so the two calls cannot be swapped.
    EXPECT_TRUE(table.AddFile(file));
    EXPECT_STREQ(table.GetString(str("HELLO")).c_str(), "Hello & welcome");
    EXPECT_TRUE(table.Load(file));
    EXPECT_STREQ(table.GetString(str("HELLO")).c_str(), "#####");
    EXPECT_NE(Log().substr(before.size()).find("holds no rows"), std::string::npos);
  }
}

TEST_F(StringTableTest, FlashLabels) {
  // Lowercase "flash" counts only when a digit follows, as in flash1_2, so flashy is left out.
  // FLASHLIGHT fails too, because the uppercase form needs an underscore.
  Put("user/flash_a.xml", Sheet({{"flash1_2", "a"}, {"flash3", "b"}, {"flashy", "c"}, {"FLASHLIGHT", "d"}}));
  TStringTable table;
  ASSERT_TRUE(table.Load(str("user:flash_a.xml")));
  std::vector<str> labels;
  table.ForEachFlashString(labels);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_STREQ(labels[0].c_str(), "flash1_2");
  EXPECT_STREQ(labels[1].c_str(), "flash3");

  Put("user/flash_b.xml", Sheet({{"FLASH_sfxvolume", "Sound"}, {"FLASH_musicvolume", "Music"}}));
  ASSERT_TRUE(table.AddFile(str("user:flash_b.xml")));
  labels.clear();
  table.ForEachFlashString(labels);
  // The table still holds flash1_2 and flash3 here, yet only the FLASH_ labels come back: once
  // such labels exist, the numbered ones are not listed. The result is in label order, not file
  // order, so music comes before sfx.
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_STREQ(labels[0].c_str(), "FLASH_musicvolume");
  EXPECT_STREQ(labels[1].c_str(), "FLASH_sfxvolume");
}

// The pseudo-translation switch is read once per process, so it is tried in a fresh one.
TEST_F(StringTableTest, StringTestMasksEveryCharacterButBlanks) {
  // The threadsafe style runs the test binary again for the child, so the switch has not been read
  // there yet. The setting must be stored before the table is first used.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TSettings::Set(str("stringtest"), str("1"));
        TStringTable table;
        table.Load(str("strings.xml"));
        const bool masked = std::strcmp(table.GetString(str("HELLO")).c_str(), "xxxxx x xxxxxxx") == 0 &&
                            std::strcmp(table.GetString(str("UNICODE")).c_str(), "xxx xxx xxx xxx xxxxxxx") == 0 &&
                            std::strcmp(table.GetString(str("missing")).c_str(), "#####") == 0;
        std::exit(masked ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(DemoContent, StringsAndSettingsOfTheContentTreeLoad) {
  TStringTable table;
  ASSERT_TRUE(table.Load(str("::" KS_ASSETS_DIR "/strings.xml")));
  EXPECT_STREQ(table.GetString(str("FLASH_musicvolume")).c_str(), "Music volume");
  EXPECT_STRNE(table.GetString(str("game_name")).c_str(), "#####");
  EXPECT_TRUE(TSettings::LoadFile("::" KS_ASSETS_DIR "/settings.xml"));
  EXPECT_STREQ(TSettings::Get(str("publisher"), str()).c_str(), "Kestrio");
  // No fixture cleans up here, so the settings are cleared by hand. The only ASSERT stands before
  // they are loaded, so no early return can skip this.
  TSettings::Clear();
}

}  // namespace
