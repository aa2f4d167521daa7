// The powers on the game's board with the demo content: the mana pool shared out over the
// owned powers, the Lua functions, a power bound and armed by the deck, used by clicking its
// icon and disarmed by the next scene entry, the help lens pointing at an object of the scene,
// the saved table "stat", and the panel on the offscreen device.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/game_mouse.h"
#include "core/app/gamestate.h"
#include "core/script/luafunction.h"
#include "objects/obj_get.h"
#include "stats_board_fixture.h"

namespace stats_test {
namespace {

// A third power for the cases of three: the lantern's pictures under another name, in a folder
// searched after the game's.
class Stats3 : public StatsBoard {
 public:
  void SetUp() override {
    StatsBoard::SetUp();
    const fs::path assets = KS_ASSETS_DIR;
    const fs::path extra = mRoot / "extra";
    fs::create_directories(extra / "misc" / "stats" / "icon_third");
    fs::create_directories(extra / "misc" / "particles");
    fs::copy_file(assets / "misc/stats/icon_lantern/0000.png", extra / "misc/stats/icon_third/0000.png");
    fs::copy_file(assets / "misc/stats/icon_lantern_glow.png", extra / "misc/stats/icon_third_glow.png");
    fs::copy_file(assets / "misc/stats/fx_lantern.lua", extra / "misc/stats/fx_third.lua");
    fs::copy_file(assets / "misc/particles/stats_lantern.lua", extra / "misc/particles/stats_third.lua");
    fs::copy_file(assets / "misc/particles/tutorial_spark.png", extra / "misc/particles/tutorial_spark.png");
    get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str("::") + extra.c_str() + "/");
  }
  // Three powers of capacity 10 owned in catalogue order, with the costs given.
  void StartWithThree(int mana_use, int mana_sub) {
    StartGame("airship1", "stats_conf.all_stats = {'lantern', 'gust', 'third'}\n"
                          "stats_conf.stat_info = {lantern = {mana = 10}, gust = {mana = 10}, third = {mana = 10}}\n"
                          "stats_conf.mana_use = " + std::to_string(mana_use) + "\nstats_conf.mana_sub = " +
                              std::to_string(mana_sub) + "\n");
    for (const char* name : {"lantern", "gust", "third"}) Stats()->add_stat(name, true);
  }
  std::vector<int> Currents() {
    std::vector<int> out;
    for (const char* name : {"lantern", "gust", "third"}) {
      const stat_info* info = Stats()->find_stat(name);
      out.push_back(info ? info->current : -1);
    }
    return out;
  }
  std::string Filling() {
    const stat_info* info = Stats()->stat_being_filled();
    return info ? info->name.c_str() : "";
  }
};

TEST_F(Stats3, ThePoolIsSharedOutInAcquisitionOrder) {
  struct pool_case {
    int pool;
    std::vector<int> currents;
    const char* filling;
  } cases[] = {
      {15, {10, 5, 0}, "gust"},     {30, {10, 10, 10}, "third"}, {35, {10, 10, 10}, "third"},
      {0, {0, 0, 0}, "lantern"},    {10, {10, 0, 0}, "gust"},     {-4, {-4, 0, 0}, "lantern"},
  };
  ASSERT_NO_FATAL_FAILURE(StartWithThree(10, 10));
  for (const pool_case& c : cases) {
    SCOPED_TRACE(c.pool);
    Stats()->set_mana(c.pool);
    EXPECT_EQ(Currents(), c.currents);
    EXPECT_EQ(Filling(), c.filling);
    EXPECT_EQ(Stats()->mana_pool(), c.pool) << "the surplus stays in the pool";
  }
  // The lua functions read the owned powers; a name not owned gives 0.
  Stats()->set_mana(15);
  EXPECT_EQ(LuaNumber("stat_get_mana_cur('gust')"), 5);
  EXPECT_EQ(LuaNumber("stat_get_mana_max('gust')"), 10);
  EXPECT_EQ(LuaNumber("stat_get_mana_cur('sail')"), 0);
  EXPECT_EQ(LuaNumber("stat_get_mana_max('sail')"), 0);
}

TEST_F(Stats3, SpendingAndRefusals) {
  struct spend_case {
    int mana_use, mana_sub, pool;
    bool used;
    int pool_after;
    std::vector<int> currents;
  } cases[] = {
      {10, 15, 30, true, 15, {10, 5, 0}},   // spending lowers the later powers to 0
      {20, 10, 15, false, 15, {10, 5, 0}},  // below mana_use nothing changes
      {20, 10, 20, true, 10, {10, 0, 0}},
  };
  for (const spend_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mana_use << "/" << c.mana_sub << " from " << c.pool);
    ASSERT_NO_FATAL_FAILURE(StartWithThree(c.mana_use, c.mana_sub));
    Stats()->set_mana(c.pool);
    EXPECT_EQ(Stats()->use_mana(), c.used);
    EXPECT_EQ(Stats()->mana_pool(), c.pool_after);
    EXPECT_EQ(Currents(), c.currents);
  }
}

TEST_F(StatsBoard, AJewelThatCompletesTheFirstPowerLeavesTheSecondBeingFilledAndShowsItOnce) {
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1", "stats_conf.stat_info.lantern.mana = 2"));
  stat_tirel5* s = Stats();
  ASSERT_TRUE(s && s->configured());
  // No power yet: the jewel stays in the pool; the message shows the first time only.
  EXPECT_TRUE(s->add_mana());
  EXPECT_TRUE(Requested("stats_no_jewel")) << Description();
  Frame();
  EXPECT_EQ(s->mana_pool(), 1);
  s->add_stat("lantern", true);
  s->add_stat("gust", true);
  Frame();
  EXPECT_EQ(s->find_stat("lantern")->current, 1);
  EXPECT_EQ(std::string(s->amount_text().c_str()), "1/2");
  EXPECT_EQ(s->displayed_current_index(), 0);
  EXPECT_GT(s->shown_countdown(), 0.0f) << "the jewel brought the panel out";
  EXPECT_TRUE(s->add_mana());
  EXPECT_EQ(s->find_stat("lantern")->current, 2);
  EXPECT_EQ(s->find_stat("gust")->current, 0);
  EXPECT_EQ(std::string(s->stat_being_filled()->name.c_str()), "gust");
  // The first full power: its message box after the completion, and no banner beside it.
  EXPECT_NE(Description(), Text("stats_complete"));
  Frame();
  EXPECT_TRUE(s->find_stat("lantern")->full);
  EXPECT_FALSE(s->find_stat("gust")->full);
  EXPECT_EQ(s->displayed_current_index(), 1);
  // The panel goes in shown_time after the last reason to be out (4 s in the demo).
  EXPECT_TRUE(FramesUntil([&] { return s->shown_countdown() <= 0.0f; }, 60, 0.1f));
  EXPECT_TRUE(Requested("stats_first_complete")) << Description();
  // The next full power has the banner.
  for (int i = 0; i < 10 && !s->find_stat("gust")->full; ++i) s->add_mana(), Frame();
  ASSERT_TRUE(s->find_stat("gust")->full);
  EXPECT_EQ(Description(), Text("stats_complete"));
  // Every power full, a jewel has nowhere to go again: the message was for the first time only.
  b->show_description("before the jewel");
  EXPECT_TRUE(s->add_mana());
  EXPECT_EQ(Description(), "before the jewel");
}

TEST_F(StatsBoard, TheDeckBindsAndArmsTheLanternWhichIsUsedByItsIconAndDisarmedByTheNextEntry) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  stat_tirel5* s = Stats();
  ASSERT_TRUE(s);
  // The cabin's lantern holds the power; the crank's jewel fills it.
  s->add_stat("lantern", false);
  EXPECT_TRUE(Requested("stats_get_lantern")) << Description();
  // In the same frame: the new power takes the jewel at once.
  s->add_mana();
  EXPECT_TRUE(Requested("stats_get_lantern")) << "no banner over the power's message box";
  ASSERT_TRUE(s->find_stat("lantern"));
  EXPECT_FALSE(s->find_stat("lantern")->armed);
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship2"));
  stat_info* lantern = s->find_stat("lantern");
  EXPECT_TRUE(lantern->armed) << "the deck arms its power";
  EXPECT_TRUE(lantern->callback) << "and binds its callback";
  Frame();
  ASSERT_TRUE(lantern->full);
  stat_button* icon = s->icon_button(0);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->get_kind(), stat_button::kKindStatButton);
  icon->click(0, 0);
  EXPECT_TRUE(s->power_in_use());
  EXPECT_EQ(b->allow_click_counter(), 1) << "clicks wait for the use to end";
  EXPECT_EQ(s->mana_pool(), 0);
  ASSERT_TRUE(FramesUntil([&] { return !s->power_in_use(); }, 100, 0.05f));
  EXPECT_EQ(b->allow_click_counter(), 0);
  EXPECT_FALSE(lantern->armed);
  EXPECT_EQ(std::string(lantern->last_used_scene.c_str()), "airship2");
  EXPECT_EQ(Description(), Text("airship2_lantern_used")) << "the deck's callback ran";
  // Not full any more: the icon says so.
  Frame();
  EXPECT_EQ(std::string(s->amount_text().c_str()), "") << "no mana left in the power being filled";
  icon->click(0, 0);
  EXPECT_EQ(Description(), Text("stats_nomana"));
  // Full again but not armed: used here already.
  s->add_mana();
  Frame();
  icon->click(0, 0);
  EXPECT_EQ(Description(), Text("stats_notagain"));
  // Armed again, then a normal entry of another scene disarms it.
  Lua("stat_activate('lantern')");
  EXPECT_TRUE(lantern->armed);
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship1"));
  EXPECT_FALSE(lantern->armed);
  Frame();
  icon->click(0, 0);
  EXPECT_EQ(Description(), Text("stats_nonsense"));
  // Arming a power not owned only says so.
  Lua("stat_activate('gust')");
  EXPECT_EQ(Description(), Text("stats_gust_get"));
}

TEST_F(StatsBoard, AUseAnimationShorterThanTheDelayStillEndsTheUse) {
  // The lantern's effect lasts 1.6 s; the delay before the callback is longer.
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1", "stats_conf.time_delay_use = 4"));
  stat_tirel5* s = Stats();
  s->add_stat("lantern", true);
  s->add_mana();
  Lua("stat_bind({stat = 'lantern', on_activate = function() used_in = 'cabin' end})");
  s->activate_stat("lantern", false);
  Frame();
  s->icon_button(0)->click(0, 0);
  ASSERT_TRUE(s->power_in_use());
  ASSERT_TRUE(FramesUntil([&] { return !s->power_in_use(); }, 200, 0.05f));
  EXPECT_EQ(LuaString("used_in"), "cabin");
  EXPECT_EQ(b->allow_click_counter(), 0);
}

// The lens refills over help.time, in the hard game over help.time_hard (60 and 120 s in the
// demo).
TEST_F(StatsBoard, TheLensRefillsSlowerInTheHardGame) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard);
    mStore->set_user_int("diff_hard", hard ? 1 : 0);
    ASSERT_NO_FATAL_FAILURE(StartGame());
    ASSERT_EQ(is_hard(), hard);
    const float start = Stats()->lens().level();
    for (int i = 0; i < 100; ++i) Frame(0.1f);
    EXPECT_NEAR(Stats()->lens().level() - start, hard ? 10.0f / 120.0f : 10.0f / 60.0f, 0.01f);
  }
  mStore->set_user_int("diff_hard", 0);
}

// The developer globals give every power of the catalogue and fill them all; outside developer
// mode they do nothing.
TEST_F(StatsBoard, DeveloperGlobalsGiveEveryPowerFilledOnlyInDeveloperMode) {
  for (const bool developer : {true, false}) {
    SCOPED_TRACE(developer);
    set_cheat_mode(developer);
    ASSERT_NO_FATAL_FAILURE(StartGame("airship1", "unleash_power = 1 innervate = 1"));
    set_cheat_mode(false);
    stat_tirel5* s = Stats();
    EXPECT_EQ(s->acquisition_order().size(), developer ? 2u : 0u);
    int capacities = 0;
    for (const char* name : {"lantern", "gust"})
      if (const stat_info* info = s->find_stat(name)) capacities += info->capacity;
    EXPECT_EQ(s->mana_pool(), capacities);
    EXPECT_EQ(capacities > 0, developer);
  }
}

// A power the content's stat_info does not define cannot be played: the game ends and says which.
TEST_F(StatsBoard, APowerMissingFromTheTuningEndsTheGameNamingIt) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  EXPECT_EXIT(Stats()->add_stat("sail", true), ::testing::ExitedWithCode(1), "stats: Stat sail doesn't exist");
}

TEST_F(StatsBoard, BindingsAreKeptPerSceneFirstComeAndWaitForThePower) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  stat_tirel5* s = Stats();
  // A binding for a power not owned is kept for the scene.
  Lua("stat_bind({stat = 'gust', on_activate = function() which = 'first' end})");
  Lua("stat_bind({stat = 'gust', on_activate = function() which = 'second' end})");
  ASSERT_EQ(s->bindings().count("airship1"), 1u);
  s->add_stat("gust", true);
  EXPECT_FALSE(s->find_stat("gust")->callback) << "nothing was stored on a power not owned";
  // A second binding in the same scene sets its callback at once but is not remembered.
  Lua("stat_bind({stat = 'gust', on_activate = function() which = 'second' end})");
  ASSERT_TRUE(s->find_stat("gust")->callback);
  s->find_stat("gust")->callback->Push();
  lua_pcall(mScript->GetState(), 0, 0, 0);
  EXPECT_EQ(LuaString("which"), "second");
  // At the next entry of the scene the first binding takes effect.
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship2"));
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship1"));
  s->find_stat("gust")->callback->Push();
  lua_pcall(mScript->GetState(), 0, 0, 0);
  EXPECT_EQ(LuaString("which"), "first");
}

bool BusUp() { return true; }

// Every search of the lens counts a hint used on the game-state bus, in the scene, the session
// and the task, whether it finds something or not.
TEST_F(StatsBoard, TheHelpLensPointsAtAGetOfTheSceneAndSaysWhenThereIsNothing) {
  QM50::TGameState::SetPlatformQuery(&BusUp);
  struct bus_gone {
    ~bus_gone() {
      QM50::TGameState::DestroyInstance();
      QM50::TGameState::SetPlatformQuery(nullptr);
    }
  } gone;
  const auto hints_counted = [](const char* n) {
    std::vector<std::string> got;
    for (const char* key : {"SceneHintsUsed", "SessionHintsUsed", "TaskHintsUsed"})
      got.emplace_back(QM50::TGameState::Instance()->GetState(key).c_str());
    return got == std::vector<std::string>(3, n);
  };
  ASSERT_NO_FATAL_FAILURE(StartGame());
  stat_tirel5* s = Stats();
  EXPECT_FALSE(s->lens().ready());
  s->lens().use();
  EXPECT_EQ(Description(), Text("stats_refilling"));
  // The lens fills over help.time (60 s in the demo).
  ASSERT_TRUE(FramesUntil([&] { return s->lens().ready(); }, 700, 0.1f));
  EXPECT_FLOAT_EQ(s->lens().level(), 1.0f);
  s->lens().use();
  EXPECT_EQ(Description(), Text("stats_help_ok"));
  EXPECT_EQ(s->hints_used(), 1);
  EXPECT_TRUE(hints_counted("1"));
  EXPECT_TRUE(s->lens().find_effect_running());
  float x = 0.0f, y = 0.0f;
  b->get_current_scene()->find("crank_get")->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(s->lens().find_x(), x) << "the ring closes in on the crank";
  EXPECT_FLOAT_EQ(s->lens().find_y(), y);
  EXPECT_FLOAT_EQ(s->lens().level(), 0.0f);
  // The crank taken, the cabin has nothing more: the lens keeps its light.
  auto* get = dynamic_cast<obj_get*>(b->get_current_scene()->find("crank_get"));
  ASSERT_TRUE(get);
  get->click(0, 0);
  s->lens().set_fill(1.0f);
  s->lens().use();
  EXPECT_EQ(Description(), Text("stats_noget"));
  EXPECT_EQ(s->hints_used(), 1);
  EXPECT_TRUE(hints_counted("2"));
  EXPECT_FLOAT_EQ(s->lens().level(), 1.0f);
}

// A get that a grid has filled (its grid-filled flag, set by the grid that put it) is no hint:
// with the cabin's crank standing in a grid the lens finds nothing; out of it, the crank again.
TEST_F(StatsBoard, TheHelpLensPassesOverAGetAGridHasFilled) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  stat_tirel5* s = Stats();
  object* crank = b->get_current_scene()->find("crank_get");
  ASSERT_TRUE(crank);
  crank->set_placed(true);
  s->lens().set_fill(1.0f);
  s->lens().use();
  EXPECT_EQ(Description(), Text("stats_noget"));
  EXPECT_EQ(s->hints_used(), 0);
  EXPECT_FALSE(s->lens().find_effect_running());
  crank->set_placed(false);
  s->lens().use();
  EXPECT_EQ(Description(), Text("stats_help_ok"));
  EXPECT_EQ(s->hints_used(), 1);
  float x = 0.0f, y = 0.0f;
  crank->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(s->lens().find_x(), x);
  EXPECT_FLOAT_EQ(s->lens().find_y(), y);
}

TEST_F(StatsBoard, AClickOnTheFullLensGivesAHintAndLeavingKeepsTheCountsInTheProfile) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  stat_tirel5* s = Stats();
  float x = 0.0f, y = 0.0f;
  s->layout_entity("help_fill")->get_pos(&x, &y);
  auto click = [&] {
    mouse_state::instance().move(x, y);
    mouse_state::instance().press(0, x, y);
    mouse_state::instance().release(0);
    Frame();
  };
  // Filling, the lens only says so; full, its button over it takes the click.
  click();
  EXPECT_EQ(Description(), Text("stats_refilling"));
  s->lens().set_fill(1.0f);
  click();
  EXPECT_EQ(Description(), Text("stats_help_ok"));
  EXPECT_EQ(s->hints_used(), 1);
  Stats()->add_stat("lantern", false);
  Stats()->add_mana();
  b->end_game();
  EXPECT_EQ(mStore->get_user_int("tirel_pieces", -1), 1);
  EXPECT_EQ(mStore->get_user_int("help_tips", -1), 1);
}

TEST_F(StatsBoard, TheSavedTableRestoresTheOwnedAndArmedPowersInCatalogueOrder) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  stat_tirel5* s = Stats();
  // Acquired out of catalogue order; only the lantern armed.
  s->add_stat("gust", true);
  s->add_stat("lantern", true);
  s->activate_stat("lantern", false);
  s->set_mana(1);
  s->set_hints_used(2);
  s->lens().set_fill(0.5f);
  Save();
  const std::string saved = Entry("game_stat");
  EXPECT_NE(saved.find("got_powers"), std::string::npos) << saved;
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1"));
  s = Stats();
  ASSERT_EQ(s->acquisition_order().size(), 2u);
  EXPECT_EQ(std::string(s->acquisition_order()[0].c_str()), "lantern") << "catalogue order after a load";
  EXPECT_EQ(std::string(s->acquisition_order()[1].c_str()), "gust");
  EXPECT_TRUE(s->find_stat("lantern")->armed);
  EXPECT_FALSE(s->find_stat("gust")->armed);
  EXPECT_EQ(s->mana_pool(), 1);
  EXPECT_EQ(s->hints_used(), 2);
  EXPECT_NEAR(s->lens().level(), 0.5f, 0.15f);
}

// A game saved on the deck with the lantern armed and resumed: the resume enters the deck
// without its on_enter, and the deck's binding comes back by its function's name from the saved
// table, so the lantern used after the resume runs the deck's callback. A saved name that is
// no function is logged and binds nothing.
TEST_F(StatsBoard, TheDecksLanternArmedInASavedGameWorksAfterTheResume) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  stat_tirel5* s = Stats();
  s->add_stat("lantern", true);
  s->add_mana();
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship2"));
  ASSERT_TRUE(s->find_stat("lantern")->armed);
  ASSERT_EQ(s->bindings().count("airship2"), 1u) << "the deck's on_enter binds for the deck";
  EXPECT_EQ(s->bindings().count("airship1"), 0u);
  Save();
  const std::string saved = Entry("game_stat");
  EXPECT_NE(saved.find("airship2_lantern_used"), std::string::npos) << saved;

  ASSERT_NO_FATAL_FAILURE(StartGame("airship1"));
  EXPECT_EQ(std::string(b->current_scene_name().c_str()), "airship2") << "the saved scene";
  s = Stats();
  stat_info* lantern = s->find_stat("lantern");
  ASSERT_TRUE(lantern);
  EXPECT_TRUE(lantern->armed);
  EXPECT_TRUE(lantern->callback) << "bound again";
  Frame();
  ASSERT_TRUE(lantern->full);
  s->icon_button(0)->click(0, 0);
  ASSERT_TRUE(s->power_in_use());
  EXPECT_EQ(s->mana_pool(), 0);
  ASSERT_TRUE(FramesUntil([&] { return !s->power_in_use(); }, 100, 0.05f));
  EXPECT_EQ(Description(), Text("airship2_lantern_used")) << "the deck's callback ran";

  std::string damaged = saved;
  damaged.replace(damaged.find("airship2_lantern_used"), 21, "airship2_no_such_thing");
  PutEntry("game_stat", damaged);
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1"));
  lantern = Stats()->find_stat("lantern");
  ASSERT_TRUE(lantern);
  EXPECT_FALSE(lantern->callback);
  EXPECT_TRUE(Logged("the saved binding of lantern in airship2 names airship2_no_such_thing, which is no function"))
      << LogText();
}

TEST_F(StatsBoard, DamagedMasksAndALongCatalogueAreRefusedWithALogLine) {
  // A catalogue of 40: only the first 32 take part (the masks hold 32 bits).
  std::string names;
  std::string infos;
  for (int i = 0; i < 40; ++i) {
    names += "'s" + std::to_string(i) + "', ";
    infos += "s" + std::to_string(i) + " = {mana = 1}, ";
  }
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1", "stats_conf.all_stats = {" + names + "}\nstats_conf.stat_info = {" + infos + "}"));
  EXPECT_EQ(Stats()->catalogue().size(), stat_manager::kMaxCatalogue);
  EXPECT_TRUE(Logged("only the first 32 are taken"));
  // Saved masks that are no 32-bit number give no power.
  struct mask_case {
    const char* text;
  } cases[] = {{"game_stat = {mana = 0, got_powers = 2^40, active_powers = 0}"},
               {"game_stat = {mana = 0, got_powers = 1.5, active_powers = 1}"}};
  for (const mask_case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_NO_FATAL_FAILURE(StartGame());
    Save();
    PutEntry("game_stat", c.text);
    ASSERT_NO_FATAL_FAILURE(StartGame());
    EXPECT_TRUE(Stats()->acquisition_order().empty());
    EXPECT_TRUE(Logged("is no 32-bit mask"));
  }
}

TEST_F(StatsBoard, TheLuaFunctionsDoNothingOnceTheBoardHasGone) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  Stats()->add_stat("lantern", false);
  EXPECT_EQ(LuaNumber("stat_get_mana_max('lantern')"), 1);
  b.reset();
  for (const char* call : {"stat_get_mana_cur('lantern')", "stat_get_mana_max('lantern')", "stat_bind({stat = 'lantern'})",
                           "stat_activate('lantern')", "task_step('find_crank')",
                           "task_step_free('find_crank', 'x')", "task_enable('set_sail')"}) {
    SCOPED_TRACE(call);
    Lua("stats_probe = 1");
    EXPECT_EQ(LuaString(std::string("(") + call + ")"), "nil") << "a function that does nothing";
  }
  EXPECT_EQ(LuaString("skip_set_w_table"), "nil");
  EXPECT_EQ(LuaString("skip_unset"), "nil");
}

TEST_F(StatsBoard, ThePanelOnScreen) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  stat_tirel5* s = Stats();
  s->add_stat("lantern", true);
  s->add_stat("gust", true);
  s->add_mana();
  s->activate_stat("lantern", false);
  s->lens().set_fill(1.0f);
  // The panel slides out in acc_time (0.5 s).
  for (int i = 0; i < 12; ++i) Frame(0.05f);
  float px = 0.0f;
  s->layout_entity("pos_and_sep")->get_pos(&px, nullptr);
  EXPECT_NEAR(s->panel_x(), px, 0.5f);
  const std::vector<uint32_t> shot = Shot("stats_panel.png");
  EXPECT_FALSE(Logged("could not be loaded")) << "every picture and particle system of the panel loads";
  // The full lantern's icon shows its flame; the gust, still filling, the dim off icon. The
  // flame's particles are random, so its colour is the mean over a patch about the icon's centre.
  auto patch = [&](int n) {
    float x = 0.0f, y = 0.0f;
    s->icon_position(&x, &y, n);
    int sum[3] = {0, 0, 0}, count = 0;
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const uint32_t p = shot[size_t(int(y) + dy) * kW + size_t(int(x) + dx)];
        for (int c = 0; c < 3; ++c) sum[c] += int((p >> (16 - 8 * c)) & 0xFF);
        ++count;
      }
    return std::array<int, 3>{sum[0] / count, sum[1] / count, sum[2] / count};
  };
  const std::array<int, 3> flame = patch(0), off = patch(1);
  EXPECT_GT(flame[0], 150) << "red " << flame[0];
  EXPECT_GT(flame[0] - flame[2], 60) << "red " << flame[0] << " blue " << flame[2];
  EXPECT_LT(off[0], 120) << "red " << off[0];
  // Jewels fly to the icon being filled: the second.
  float x = 0.0f, y = 0.0f, second_x = 0.0f, second_y = 0.0f, first_x = 0.0f, first_y = 0.0f;
  s->icon_position(&x, &y, -1);
  EXPECT_EQ(s->displayed_current_index(), 1);
  s->icon_position(&second_x, &second_y, 1);
  s->icon_position(&first_x, &first_y, 0);
  EXPECT_EQ(x, second_x);
  EXPECT_EQ(y, second_y);
  EXPECT_NE(y, first_y);
}

// The panel is findable: the pointer at the screen's left edge beside the icons brings it out
// and keeps it out past its shown time; away from there it goes in, and it comes back when the
// pointer returns. Nowhere near the edge, and with no power owned, nothing happens.
TEST_F(StatsBoard, ThePointerAtThePanelsEdgeBringsItOutKeepsItAndBringsItBack) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  stat_tirel5* s = Stats();
  ASSERT_TRUE(s && s->configured());
  float out_x = 0.0f, first_y = 0.0f, second_y = 0.0f;
  s->icon_position(&out_x, &first_y, 0);
  s->icon_position(nullptr, &second_y, 1);
  set_game_mouse_pos(4.0f, first_y);
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  EXPECT_LE(s->shown_countdown(), 0.0f) << "no power owned: no panel to bring out";
  s->add_stat("lantern", true);
  s->add_stat("gust", true);
  struct pointer_case {
    const char* what;
    float x, y;
    bool near;
  } cases[] = {
      {"at the edge beside the first icon", 4.0f, first_y, true},
      {"beside the second icon", 30.0f, second_y, true},
      {"just past the panel's reach", out_x + 60.0f, first_y, false},
      {"above the icons", 4.0f, first_y - 90.0f, false},
      {"below the icons", 4.0f, second_y + 90.0f, false},
      {"over the middle of the scene", 512.0f, 384.0f, false},
  };
  for (const pointer_case& c : cases) {
    SCOPED_TRACE(c.what);
    set_game_mouse_pos(c.x, c.y);
    EXPECT_EQ(s->pointer_near_panel(), c.near);
  }
  // Away: in. At the edge: out, and out still after twice the shown time (4 s).
  set_game_mouse_pos(512.0f, 384.0f);
  EXPECT_TRUE(FramesUntil([&] { return s->shown_countdown() <= 0.0f && s->panel_x() < 0.0f; }, 200, 0.1f));
  set_game_mouse_pos(4.0f, first_y);
  for (int i = 0; i < 80; ++i) Frame(0.1f);
  EXPECT_GT(s->shown_countdown(), 0.0f);
  EXPECT_NEAR(s->panel_x(), out_x, 0.5f) << "out, and staying";
  set_game_mouse_pos(512.0f, 384.0f);
  EXPECT_TRUE(FramesUntil([&] { return s->shown_countdown() <= 0.0f && s->panel_x() < 0.0f; }, 200, 0.1f));
  set_game_mouse_pos(10.0f, second_y);
  EXPECT_TRUE(FramesUntil([&] { return s->panel_x() > out_x - 0.5f; }, 40, 0.1f)) << "back when the pointer returns";
  // Out of free play (a conversation, a drag) the edge does nothing (the panel all the way in,
  // so that its icons are not under the pointer).
  set_game_mouse_pos(512.0f, 384.0f);
  EXPECT_TRUE(FramesUntil([&] { return s->shown_countdown() <= 0.0f && s->panel_x() < -40.0f; }, 200, 0.1f));
  b->set_game_running(false);
  set_game_mouse_pos(4.0f, first_y);
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  EXPECT_LE(s->shown_countdown(), 0.0f);
  b->set_game_running(true);
  set_game_mouse_pos(0.0f, 0.0f);
}

}  // namespace
}  // namespace stats_test
