// The running game started with the beta-feedback setting on ("previsa" 1) after earlier runs
// whose play time ends one millisecond before the 15-minute mark: the game defines its elapsed
// records at start while that mark passes. The program reaches its main menu, ends with code 0,
// records "Progress-15" once, whole, and saves a play time past the mark, so the next start
// finds nothing to stumble over.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/base/systemhelpers.h"
#include "core/file/settings.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"

using namespace QM50;

namespace {

using namespace game_run;

constexpr const char* kGameName = "metrics-start-test";

struct run_record {
  bool menu_seen = false;
  int frames = 0;
  TFrameCount menu_frames;
} gRun;

// The run ends once the main menu is up and takes clicks: the game has started and runs on.
void Draw() {
  game_draw_callback();
  if (!find_window("menu_window")) return;
  if (!gRun.menu_seen) gRun.menu_frames = 0;
  gRun.menu_seen = true;
  if (MenuTakesClicks()) {
    TPlatform::Instance()->Quit(0);
  } else if ((++gRun.menu_frames).Over(3000)) {
    std::fprintf(stderr, "FAILED: the main menu did not take clicks\n");
    TPlatform::Instance()->Quit(1);
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gRun.frames, 20000); }

std::string ReadFile(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

uint32_t PlayTime(const std::string& bytes) {
  if (bytes.size() != 4) return 0;
  uint32_t ms = 0;
  for (int i = 3; i >= 0; --i) ms = ms << 8 | uint8_t(bytes[size_t(i)]);
  return ms;
}

void RunGameAndCheck() {
  use_fresh_data_folder();
  ReportExitCalls();
  if (chdir(KS_SOURCE_DIR) != 0) std::_Exit(3);
  TPlatform::LoadSettingsFile();
  apply_startup_settings();
  TSettings::Set("gamename", kGameName);
  TSettings::Set("previsa", "1");
  char buffer[4096];
  if (GetAppDataFolderPath(false, kGameName, buffer, int32_t(sizeof buffer)) != 0) std::_Exit(4);
  const std::filesystem::path folder = buffer;
  {
    const unsigned char before[4] = {0x9F, 0xBB, 0x0D, 0x00};  // 899,999 ms
    std::ofstream(folder / "time.dat", std::ios::binary).write(reinterpret_cast<const char*>(before), 4);
  }
  const int code = RunApplication(nullptr, nullptr, "--multiple", 1, game_init_callback, game_event_callback, Draw,
                                  Update, game_shutdown_callback, false);
  TRunChecks check;
  check(code == 0 && gRun.menu_seen, "the game reaches its main menu and ends with code 0");
  const std::string metrics = ReadFile(folder / "metrics.txt");
  int records = 0;
  std::vector<std::string> fields;
  std::istringstream lines(metrics);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Progress-15,", 0) != 0) continue;
    ++records;
    std::istringstream split(line.substr(0, line.find('\r')));
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
  }
  check(records == 1, "the 15-minute record is written once");
  // Name, date, time, seconds played, then the record's three values at the menu: the area and
  // the scene (none yet) and the tasks completed.
  check(fields.size() == 7 && std::atoi(fields[3].c_str()) >= 900 && fields[4] == "\"\"" && fields[5] == "0" &&
            fields[6] == "\"\"",
        "the 15-minute record holds its three values");
  check(metrics.find("Progress-30,") == std::string::npos, "the 30-minute record is not due");
  const uint32_t saved = PlayTime(ReadFile(folder / "time.dat"));
  check(saved >= 900000u, "the play time is saved past the mark");
  std::fprintf(stderr, "code %d, saved %u ms, metrics:\n%s\nfails %d\n", code, saved, metrics.c_str(), check.Fails());
  check.Exit();
}

TEST(MetricsStartRun, PlayTimeReachingAnElapsedMarkAtStartIsRecordedAndSaved) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
