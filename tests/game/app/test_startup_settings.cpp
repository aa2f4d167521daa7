// The settings the program writes before the SDK starts: written after the settings file is
// read, so the file cannot change them; the cipher key comes from the file, not the program.

#include <string>

#include "app/game_main.h"
#include "core/app/platform.h"
#include "core/file/settings.h"
#include "support/file_tree.h"

namespace {

using namespace QM50;

const char* const kKeys[] = {"gamename",         "ksgamehandle",     "ksgamemodename1",  "ksgamemodename2",
                             "ksgamemedalname1", "ksgamemedalname2", "ksgamemedalname3", "ksgamemedalname4",
                             "ksgamemedalname5", "ksgamemedalname6", "ksgamemedalname7", "softwaretextureculling",
                             "encryptionkey",    "windowtitle"};

class StartupSettings : public FileTreeTest {
 protected:
  void TearDown() override {
    for (const char* k : kKeys) TSettings::Set(k, "");
    FileTreeTest::TearDown();
  }
};

TEST_F(StartupSettings, WrittenAfterTheFileSoItCannotChangeThem) {
  Put("assets/settings.xml",
      "<settings><gamename>other</gamename><ksgamehandle>other</ksgamehandle>"
      "<ksgamemedalname3>other</ksgamemedalname3><softwaretextureculling>0</softwaretextureculling>"
      "<encryptionkey>a2V5LWZyb20tZmlsZQ==</encryptionkey><windowtitle>From the file</windowtitle></settings>");
  TPlatform::LoadSettingsFile();
  EXPECT_EQ(std::string(TPlatform::GetSetting("gamename", "").c_str()), "other");
  apply_startup_settings();
  const std::string product = "tirel-vantigo-the-quennel-collectors";
  struct setting_case {
    const char* key;
    std::string want;
  } cases[] = {
      {"gamename", product},
      {"ksgamehandle", product},
      {"ksgamemodename1", "tirel5_story"},
      {"ksgamemodename2", ""},  // one game mode
      {"ksgamemedalname1", "tirel5_tireler"},
      {"ksgamemedalname2", "tirel5_novicefairy"},
      {"ksgamemedalname3", "tirel5_fairy"},
      {"ksgamemedalname4", "tirel5_advancedfairy"},
      {"ksgamemedalname5", "tirel5_masterfairy"},
      {"ksgamemedalname6", "tirel5_story"},
      {"ksgamemedalname7", ""},
      {"softwaretextureculling", "1"},
      {"encryptionkey", "a2V5LWZyb20tZmlsZQ=="},  // the file's
      {"windowtitle", "From the file"},          // set by init from the string table, not here
  };
  for (const setting_case& c : cases) EXPECT_EQ(std::string(TPlatform::GetSetting(c.key, "").c_str()), c.want) << c.key;
  int modes = 0;
  const char* const* names = game_mode_names(&modes);
  ASSERT_EQ(modes, 1);
  EXPECT_EQ(std::string(names[0]), "tirel5_story");
}

}  // namespace
