// The game's play metrics on the real recorder: the progress records defined at start-up, the
// scene-change record with its counters starting again from zero, the session record at
// shutdown, and the developer copy with the verbose switch.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/game_flags.h"
#include "core/app/gamestate.h"
#include "core/app/metricswriter.h"
#include "core/app/previsahandler.h"
#include "persist/metrics.h"
#include "support/pers_fixture.h"

using namespace QM50;

namespace {

uint64_t gNow = 0;
uint64_t FakeClock() { return gNow; }
bool BusUp() { return true; }

class PlayMetrics : public PersTest {
 protected:
  void SetUp() override {
    PersTest::SetUp();
    gNow = 5000;
    TMetricsWriter::SetClock(&FakeClock);
    TGameState::SetPlatformQuery(&BusUp);
    TGameState::AddHandler(new TPrevisaHandler);
    TGameState::Instance()->SetState("userdatadir", Path("user"));
  }
  void TearDown() override {
    TGameState::DestroyInstance();
    TGameState::SetPlatformQuery(nullptr);
    TMetricsWriter::SetClock(nullptr);
    set_cheat_mode(false);
    PersTest::TearDown();
  }
  TGameState* Bus() { return TGameState::Instance(); }
  // The records of the metrics file without their timestamps.
  std::string Records() {
    std::string out;
    std::istringstream in(Get("user/metrics.txt"));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t stamp = line.find(',');
      const size_t seconds = line.find(',', line.find(',', stamp + 1) + 1);
      out += line.substr(0, stamp) + line.substr(seconds) + "\n";
    }
    return out;
  }
};

}  // namespace

TEST_F(PlayMetrics, SceneChangesProgressAndTheSession) {
  metrics_session_start("1.2");
  Bus()->SetStateInt("SessionTime", 1);
  Bus()->SetStateInt("GameTime", 1);
  Bus()->SetState("Area", "airship");
  Bus()->SetState("SceneLeft", "airship1");
  Bus()->SetState("WentTo", "airship2");
  Bus()->SetState("++SceneTotalClicks", "");
  Bus()->SetState("++SceneTotalClicks", "");
  Bus()->SetState("++SceneUsefulClicks", "");
  gNow += 65000;
  metrics_scene_left();
  EXPECT_EQ(Bus()->GetState("SceneTotalClicks"), "0");  // counters start again per scene
  EXPECT_EQ(Bus()->GetState("Area"), "airship");         // texts keep their values
  Bus()->SetState("++SceneTotalClicks", "");
  Bus()->SetStateInt("NumberTasksCompleted", 3);
  Bus()->SetState("Scene", "airship2");
  gNow += 16 * 60000;  // past the 15-minute mark: written at the next bus activity
  metrics_session_end();
  Bus()->SetStateInt("SessionTime", 0);
  TGameState::DestroyInstance();

  EXPECT_EQ(Records(),
            "SceneChange,65,\"airship\",\"airship1\",\"airship2\",65,0,0,0,0,1,2,0,0\n"
            "Progress-15,1025,\"airship\",3,\"airship2\"\n"
            "SessionData,1025,1.2,1025,0,0,0,0\n");
}

// With "verbose_metrics" 1 a separator record and the developer copy; in cheat mode the
// entries go as name=value constants.
TEST_F(PlayMetrics, VerboseWritesTheDeveloperCopy) {
  Run("verbose_metrics = 1");
  set_cheat_mode(true);
  metrics_session_start("1.2");
  Bus()->SetState("Area", "deck");
  metrics_clear_lists();
  metrics_add_entry("add-state", "Area");
  metrics_add_entry("add-timer", "GameTime");
  metrics_write_section("status", "Probe");
  TGameState::DestroyInstance();
  const std::string copy = Get("user/my_metrics.txt");
  EXPECT_EQ(copy.find("\n--- Hola. "), 0u) << copy;
  EXPECT_NE(copy.find(" ---------------------\n\nSection Probe:\nArea=deck | GameTime=<timer> | \n\n"), std::string::npos) << copy;
  EXPECT_NE(Records().find("VerboseSeparator,0,\"" + std::string(80, '-') + "\"\n"), std::string::npos) << Records();
  EXPECT_NE(Records().find("Probe,0,\"Area=deck\",\"GameTime=<timer>\"\n"), std::string::npos) << Records();
}

// A progress record before any task is done counts 0 tasks, not an empty field.
TEST_F(PlayMetrics, AProgressRecordBeforeAnyTaskCountsNone) {
  metrics_session_start("1.2");
  Bus()->SetState("Area", "airship");
  Bus()->SetState("Scene", "airship1");
  gNow += 16 * 60000;
  metrics_session_end();
  TGameState::DestroyInstance();
  const std::string records = Records();
  EXPECT_EQ(records.rfind("Progress-15,", 0), 0u) << records;
  EXPECT_NE(records.find(",\"airship\",0,\"airship1\"\n"), std::string::npos) << records;
}
