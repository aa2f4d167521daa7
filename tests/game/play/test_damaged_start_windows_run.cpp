// The game started over a copy of the demo's content whose start windows are damaged: the menu's
// description cut in half or missing, or the start script that opens it missing. No window can
// show, so instead of an empty screen for good the program says on standard error which file
// failed and why, and exits with code 1.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/game_main.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/file/settings.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"

using namespace QM50;

namespace {

namespace fs = std::filesystem;

struct damage_case {
  const char* name;
  const char* file;  // below assets/
  bool cut;          // the first half kept; otherwise the file is removed
  const char* said;  // what standard error must match
};

std::ostream& operator<<(std::ostream& out, const damage_case& c) { return out << c.name; }

const damage_case kCases[] = {
    {"MenuCutInHalf", "windows/menu/menu.lua", true,
     "cannot show its windows: windows/menu/menu\\.lua:[0-9]+: .*near '<eof>'.*exits"},
    {"MenuMissing", "windows/menu/menu.lua", false, "cannot show its windows: cannot open windows/menu/menu\\.lua"},
    {"StartScriptMissing", "misc/not_begin.lua", false, "cannot show its windows: misc/not_begin\\.lua did not run"},
};

int gFrames = 0;

// A run that shows nothing for good is ended by the cap with code 2.
void Update(float elapsed) { game_run::UpdateWithFrameCap(elapsed, gFrames, 1200); }

void RunDamaged(const damage_case& c) {
  use_fresh_data_folder();
  const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "content";
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::copy(KS_ASSETS_DIR, folder / "assets", fs::copy_options::recursive, ec);
  const fs::path file = folder / "assets" / c.file;
  std::stringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  const std::string whole = text.str();
  if (ec || whole.empty()) std::_Exit(3);
  if (c.cut)
    std::ofstream(file, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
  else
    fs::remove(file, ec);
  if (chdir(folder.c_str()) != 0) std::_Exit(3);
  TPlatform::LoadSettingsFile();
  apply_startup_settings();
  TSettings::Set("gamename", "damaged-start-windows-test");
  std::_Exit(RunApplication(nullptr, nullptr, "--multiple", 1, game_init_callback, game_event_callback,
                            game_draw_callback, Update, game_shutdown_callback, false));
}

class DamagedStartWindowsRun : public ::testing::TestWithParam<damage_case> {};

TEST_P(DamagedStartWindowsRun, SaysWhichFileFailedAndWhyAndExitsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunDamaged(GetParam()), ::testing::ExitedWithCode(1), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedStartWindowsRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<damage_case>& info) { return std::string(info.param.name); });

}  // namespace
