/*
 * Starts the application with a fixed command line and checks what the settings, the game-state
 * bus and the platform data hold by the time the init callback is called. The callback only stores
 * pairs of found and expected text in a file-wide list, then returns false to end the run. The
 * pairs are compared after the run is over.
 */
#include "core/app/application.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/file/settings.h"
#include "host/dxut/dxut.h"
#include "platform/platformdata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QM50;

namespace {

struct Seen {
  const char* what;
  std::string got, expected;
};
std::vector<Seen> gSeen;

bool NoEvent(const TInputEvent&) { return true; }
void NoDraw() {}
void NoUpdate(float) {}
void NoShutdown() {}

}  // namespace

// The switches of the command line and the folders of the run reach the settings and the
// game-state bus before the game's init runs.
TEST(Application, TheCommandLineAndTheFoldersReachTheSettingsAndTheBus) {
  TPlatform::LoadSettingsFile();
  TSettings::Set("gamename", "application-test");
  // Static, so that the init lambda can use it without a capture. The options part is split at "&"
  // into volume = 5 and mode = 2, while the bus keeps the whole line.
  static const char* kLine = "--multiple --cheat letmein more options=volume=5&mode=2";
  gSeen.clear();
  auto init = [](const char* line) {
    TPlatformData* pd = TPlatform::Instance()->GetPlatformData();
    TGameState* bus = TGameState::Instance();
    const std::string exe = TSettings::Get("exepath", "").c_str();
    gSeen = {
        {"init's command line", line, kLine},
        {"setting cheatcode", TSettings::Get("cheatcode", "").c_str(), "letmein"},
        {"setting volume", TSettings::Get("volume", "").c_str(), "5"},
        {"setting mode", TSettings::Get("mode", "").c_str(), "2"},
        {"setting programdir", TSettings::Get("programdir", "").c_str(), exe.substr(0, exe.rfind('/') + 1)},
        {"program folder", pd->GetProgramFolder().c_str(), TSettings::Get("programdir", "").c_str()},
        {"setting startupdir", TSettings::Get("startupdir", "").c_str(), pd->GetStartupFolder().c_str()},
        {"setting installkey", TSettings::Get("installkey", "").c_str(), pd->GetProgramFolder().c_str()},
        {"bus cmdline", bus->GetState("cmdline").c_str(), kLine},
        {"bus userdatadir", bus->GetState("userdatadir").c_str(), pd->GetUserDataFolder().c_str()},
        {"bus commondatadir", bus->GetState("commondatadir").c_str(), pd->GetCommonDataFolder().c_str()},
    };
    return false;
  };
  EXPECT_EQ(RunApplication(nullptr, nullptr, kLine, 1, init, NoEvent, NoDraw, NoUpdate, NoShutdown, false), 0);
  host::DXUTResetForTest();
  // An init that never ran would leave the list empty, and the loop below would pass without
  // comparing anything.
  ASSERT_FALSE(gSeen.empty());
  // Entry 4 is "programdir"; with an empty "exepath" both of its sides could be empty and still
  // match.
  EXPECT_FALSE(gSeen[4].expected.empty());
  for (const Seen& s : gSeen) EXPECT_EQ(s.got, s.expected) << s.what;
}
