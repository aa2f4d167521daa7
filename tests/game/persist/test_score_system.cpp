// The game's score system on a real profile store and the game's script host: the score and
// rank from the profile values and "misc/score_conf.lua" (every product in 64 bits, clamped to
// 32), the medals keep_medal gives, the game mode, and the high-score player following the
// selected profile.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "base/game_host.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/net/kshiscores.h"
#include "persist/t5_profiles.h"
#include "persist/t5_score_system.h"
#include "support/pers_fixture.h"

namespace {

using QM50::str;

// Round, distinct amounts let a wrong term show in the total: with every profile value at 0, the
// skip, help and time bonuses give 500 + 300 + 2000 = 2800.
constexpr const char* kConf =
    "score = { per_piece = 100, per_challenge = 1000, max_per_skip = 500, penalty_per_skip = 200,"
    " max_per_help = 300, penalty_per_help = 100, max_per_time = 2000, penalty_per_second = 1,"
    " per_second_round = 5000, ranks = { 1000, 3000, 6000 } }";

class ScoreSystem : public PersTest {
 protected:
  // gtest constructs the fixture before calling SetUp, so the store factory is already in place
  // when the base SetUp runs.
  ScoreSystem() {
    make_store = [] { return std::unique_ptr<profiles>(std::make_unique<t5_profiles>()); };
  }
  void SetUp() override {
    PersTest::SetUp();
    set_game_script(script.get());
    // Setting names count from 1 while medal indexes count from 0, so index 5 takes its name from
    // ksgamemedalname6, here "medal5".
    for (int i = 0; i < t5_score_system::kMedalCount; ++i)
      QM50::TSettings::Set(str::Printf("ksgamemedalname%d", i + 1), str::Printf("medal%d", i));
  }
  void TearDown() override {
    // The global pointer is cleared before the object dies, so nothing reaches a destroyed score
    // system through it.
    set_game_scores(nullptr);
    scores.reset();
    set_game_script(nullptr);
    // Settings are static and outlive the fixture, so the names are blanked for the tests that
    // follow.
    for (int i = 0; i < t5_score_system::kMedalCount; ++i) QM50::TSettings::Set(str::Printf("ksgamemedalname%d", i + 1), "");
    PersTest::TearDown();
  }
  // A score system that read the given tuning.
  t5_score_system& Make(const std::string& conf) {
    // Make runs once per case, so the previous system is unregistered and destroyed first. The
    // reference returned earlier dangles from here on.
    set_game_scores(nullptr);
    scores.reset();
    Put("assets/misc/score_conf.lua", conf);
    // The tuning file is written before the index is rebuilt and the folder mounted, and init
    // comes after both.
    QM50::FileIndexBuild();
    QM50::FileIndexMountFolder(Path("assets"), str());
    scores = std::make_unique<t5_score_system>();
    scores->init({"tirel5_story"});
    set_game_scores(scores.get());
    return *scores;
  }
  std::unique_ptr<t5_score_system> scores;
};

// Expected scores add pieces, the challenge bonus and what remains of the skip, help and time
// allowances, hold that sum at 0 or above, then add the finished bonus. Rank is the number of
// leading thresholds the score exceeds.
TEST_F(ScoreSystem, ScoreAndRankFromTheProfileAndTheTuning) {
  struct Case {
    const char* what;
    std::string conf;
    std::vector<std::pair<const char*, int>> values;
    int score;
    int rank;
  };
  const std::string big = "score = { per_piece = 2147483647, per_second_round = 2147483647, max_per_time = 2147483647,"
                          " max_per_skip = 2147483647, max_per_help = 2147483647, ranks = { 5, 2147483646 } }";
  // The second case gives 400 + 1000 + 2800 = 4200, plus 5000 for finishing, 9200. Skip and help
  // allowances stop at 0 singly (500 - 600 counts as 0), but the time term may go negative and eat
  // other points: 1000 + 800 + 2000 - 100000 is held at 0, then 5000 is added.
  const Case cases[] = {
      {"nothing used: skip, help and time bonuses", kConf, {}, 2800, 1},
      {"pieces, challenge and a finished game", kConf, {{"tirel_pieces", 4}, {"diff_hard", 1}, {"finished", 1}}, 9200, 3},
      {"diff_hard other than 1 is no challenge", kConf, {{"diff_hard", 2}}, 2800, 1},
      {"too many skips and helps add nothing", kConf, {{"puzzle_skips", 3}, {"help_tips", 3}}, 2000, 1},
      {"a score equal to a threshold does not pass it", kConf, {{"time_played", 1800}}, 1000, 0},
      {"a long game clamps the partial score, the finished bonus stays", kConf,
       {{"tirel_pieces", 10}, {"time_played", 100000}, {"finished", 1}}, 5000, 2},
      {"huge products stay in range", big,
       {{"tirel_pieces", INT_MAX}, {"finished", INT_MAX}, {"time_played", 0}}, INT_MAX, 2},
      {"huge penalties stay in range",
       "score = { per_piece = 5, penalty_per_second = 2147483647, per_second_round = 7 }",
       {{"tirel_pieces", 3}, {"time_played", INT_MAX}, {"finished", 1}}, 7, 0},
      {"a 0 ends the thresholds", "score = { max_per_time = 50, ranks = { 10, 0, 20 } }", {}, 50, 1},
      {"no thresholds: rank 0", "score = { max_per_time = 50 }", {}, 50, 0},
      {"no table: everything 0", "score = nil", {{"tirel_pieces", 9}, {"finished", 1}}, 0, 0},
      {"numbers are truncated, text is 0",
       "score = { per_piece = 10.9, max_per_time = '400', ranks = { 20.5, 'x' } }", {{"tirel_pieces", 3}}, 30, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one store, so values left by the previous case are zeroed first.
    for (const char* key : {"tirel_pieces", "diff_hard", "finished", "puzzle_skips", "help_tips", "time_played"})
      store->set_user_int(key, 0);
    for (const auto& [key, value] : c.values) store->set_user_int(key, value);
    t5_score_system& s = Make(c.conf);
    // No case expects -1, so an output that compute leaves unwritten fails the check.
    int score = -1, rank = -1;
    s.compute(&score, &rank);
    EXPECT_EQ(score, c.score);
    EXPECT_EQ(rank, c.rank);
  }
}

TEST_F(ScoreSystem, MedalsModesAndTheHighScorePlayer) {
  t5_score_system& s = Make(kConf);
  QM50::TKsHiscores& h = s.hiscores();
  EXPECT_EQ(h.GetGameMode(), str("tirel5_story"));
  s.set_game_mode(1);
  // Make passes a single mode, so 1 and -1 are both out of range and mode 0 stays.
  s.set_game_mode(-1);
  EXPECT_EQ(s.game_mode(), 0);
  EXPECT_EQ(h.GetGameMode(), str("tirel5_story"));

  // The selected profile is the high-score player.
  store->add_user("Ann");
  // Adding a user also selects it, with no select_user call; user 0, Bob, was in the store before
  // Ann.
  EXPECT_EQ(h.GetPlayer(), str("Ann"));
  ASSERT_TRUE(store->select_user(0));
  EXPECT_EQ(h.GetPlayer(), str("Bob"));

  // keep_medal from Lua: whole indexes 0 to 5 only, each medal once.
  Run("keep_medal(5) keep_medal(0) keep_medal(5) keep_medal(6) keep_medal(-1) keep_medal(2.5) keep_medal('x')");
  const auto* medals = h.GetMedals();
  ASSERT_NE(medals, nullptr);
  ASSERT_EQ(medals->size(), 2u);
  // Medals are listed in the order they were kept, not by index.
  EXPECT_EQ((*medals)[0].name, str("medal5"));
  EXPECT_EQ((*medals)[1].name, str("medal0"));
  EXPECT_EQ((*medals)[0].type, str("game"));
  Run("earned = num_medals_earned() unsent = num_medals_to_submit()");
  EXPECT_EQ(Number("earned"), 2);
  EXPECT_EQ(Number("unsent"), 2);

  // Every submitted score is a new entry of the mode's local table.
  s.submit_score(700);
  s.submit_score(700);
  EXPECT_EQ(h.GetScoreCount(true), 2);

  // The functions go with the score system.
  set_game_scores(nullptr);
  scores.reset();
  // Joining a bare nil raises an error in Lua, hence tostring around each name.
  Run("gone = tostring(keep_medal) .. tostring(num_medals_earned)");
  EXPECT_EQ(Global("gone"), "nilnil");
}

}  // namespace
