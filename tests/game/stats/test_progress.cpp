// Progress tasks and the objectives panel on the game's board with the demo content: the tasks
// of settings.lua, the completion percentage, tasks of several steps, enabling, the saved table
// "progress" (an unknown task in it skipped with a warning), the panel's text, bursts and
// closing, and the panel on the offscreen device.

#include <gtest/gtest.h>

#include <string>

#include "objects/obj_get.h"
#include "stats_board_fixture.h"

namespace stats_test {
namespace {

// The demo's task ids (their texts exist) with weights and kinds of the tests.
constexpr const char* kThreeTasks =
    "progress = { tasks = { g = { { t = 'find_crank', w = 1 }, { t = 'set_sail', w = 1 }, { t = 'set_course', w = 2 },"
    " { t = 'diary_pages', w = 2, steps = 3 }, { t = 'meet_harbour_master', w = 4, auto = false } } } }\n";

TEST_F(StatsBoard, TheDemoTasksAndTheCrank) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  progress_manager* p = Progress();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->tasks().size(), 6u);
  EXPECT_FLOAT_EQ(p->total_weight(), 11.0f);
  EXPECT_TRUE(p->task("find_crank")->enabled()) << "automatic";
  EXPECT_FALSE(p->task("set_sail")->enabled());
  auto* get = dynamic_cast<obj_get*>(b->get_current_scene()->find("crank_get"));
  ASSERT_TRUE(get);
  get->click(0, 0);
  EXPECT_TRUE(p->task("find_crank")->completed());
  EXPECT_EQ(p->completion_percent(), 9);
  // What the crank is for is next: the panel names it before the deck is reached.
  EXPECT_TRUE(p->task("set_sail")->enabled());
  std::string text = p->panel_text().c_str();
  EXPECT_NE(text.find("<B>" + Text("task_set_sail") + "</B>"), std::string::npos) << text;
  EXPECT_EQ(text.find(Text("task_find_crank")), std::string::npos) << "done tasks leave the list";
  // The deck makes the course known; the sail stays named.
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship2"));
  EXPECT_TRUE(p->task("set_course")->enabled());
  EXPECT_TRUE(p->bursting());
  text = p->panel_text().c_str();
  EXPECT_NE(text.find("<B>" + Text("task_set_course") + "</B>"), std::string::npos) << text;
  EXPECT_NE(text.find(Text("task_set_sail")), std::string::npos) << text;
  // With the course set the take-off is left, and the captain's pages while none was found.
  EXPECT_FALSE(p->task("take_off")->enabled());
  Lua("airship2_course_set()");
  EXPECT_TRUE(p->task("set_course")->completed());
  EXPECT_TRUE(p->task("take_off")->enabled());
  EXPECT_TRUE(p->task("diary_pages")->enabled());
  text = p->panel_text().c_str();
  EXPECT_NE(text.find(Text("task_take_off")), std::string::npos) << text;
  Lua("airship2_take_off()");
  EXPECT_TRUE(p->task("take_off")->completed());
}

TEST_F(StatsBoard, CompletionPercentage) {
  struct percent_case {
    const char* tasks;
    const char* steps;
    int percent;
  } cases[] = {
      {kThreeTasks, "task_step('set_course')", 20},                                    // 2 of 10
      {"progress = { tasks = { g = { {t='a'}, {t='b'}, {t='c', w=2} } } }", "task_step('c')", 50},
      {"progress = { tasks = { g = { {t='a', w=0} } } }", "task_step('a')", 0},  // no weight: 0 %
      {"progress = { tasks = {} }", "", 0},
      {"progress = { tasks = { g = { {t='a'}, {t='a', w=5} } } }", "task_step('a'); task_step('a')", 100},
      {"progress = { tasks = { g = { {t='a'}, {t='b'}, {t='c', w=2} } } }", "task_step_free('c', 'by the wheel')", 50},
  };
  for (const percent_case& c : cases) {
    SCOPED_TRACE(c.tasks);
    ASSERT_NO_FATAL_FAILURE(StartGame("airship1", c.tasks));
    Lua(c.steps);
    EXPECT_EQ(Progress()->completion_percent(), c.percent);
  }
}

// A script naming a task the content does not declare cannot be played on: the game ends and
// says which.
TEST_F(StatsBoard, AnUnknownTaskEndsTheGameNamingIt) {
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1", kThreeTasks));
  for (const char* call : {"task_step('lost_anchor')", "task_step_free('lost_anchor', 'x')", "task_enable('lost_anchor')"}) {
    SCOPED_TRACE(call);
    EXPECT_EXIT(Lua(call), ::testing::ExitedWithCode(1), "progress: Task lost_anchor doesn't exist!");
  }
}

TEST_F(StatsBoard, ATaskOfThreeStepsCountsAtItsThirdStep) {
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1", kThreeTasks));
  progress_manager* p = Progress();
  for (int step = 1; step <= 3; ++step) {
    Lua("task_step('diary_pages')");
    const std::string text = p->panel_text().c_str();
    if (step < 3) {
      EXPECT_NE(text.find(Text("task_diary_pages") + ": " + std::to_string(step) + " / 3"), std::string::npos) << text;
      EXPECT_FLOAT_EQ(p->completed_weight(), 0.0f);
    } else {
      EXPECT_EQ(text.find(Text("task_diary_pages")), std::string::npos) << "done, it leaves the list";
      EXPECT_FLOAT_EQ(p->completed_weight(), 2.0f);
    }
  }
  Lua("task_step('diary_pages')");
  EXPECT_EQ(p->completed_count(), 1) << "stepping a done task changes nothing";
}

TEST_F(StatsBoard, ThePanelShowsNewObjectivesBoldOnceClosesByItselfAndBursts) {
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1", kThreeTasks));
  progress_manager* p = Progress();
  float hidden_y = 0.0f;
  p->layout_entity("hidden_pos")->get_pos(nullptr, &hidden_y);
  Frame(0.1f);
  EXPECT_NEAR(p->panel_y(), hidden_y, 0.5f) << "the panel starts hidden";
  Lua("task_enable('meet_harbour_master')");
  EXPECT_TRUE(p->bursting());
  p->toggle_panel();
  EXPECT_TRUE(p->panel_open());
  EXPECT_NE(std::string(p->panel_text().c_str()).find("<B>"), std::string::npos) << "new objectives in bold";
  EXPECT_EQ(mStore->get_user_int("help_requested", 0), 1);
  // The burst lasts 3 seconds, also while the panel is open.
  EXPECT_TRUE(FramesUntil([&] { return !p->bursting(); }, 40, 0.1f));
  // Without a click the panel closes 10 seconds after opening.
  EXPECT_TRUE(FramesUntil([&] { return !p->panel_open(); }, 120, 0.1f));
  EXPECT_TRUE(FramesUntil([&] { return p->panel_y() <= hidden_y + 0.5f; }, 40, 0.1f));
  // Opened again: plain.
  p->open_panel();
  EXPECT_EQ(std::string(p->panel_text().c_str()).find("<B>"), std::string::npos) << p->panel_text().c_str();
  // Enabling a read task makes it bold again.
  Lua("task_enable('find_crank')");
  EXPECT_NE(std::string(p->panel_text().c_str()).find("<B>" + Text("task_find_crank") + "</B>"), std::string::npos);
  // A click on the panel closes it; the button opens it again from where it is.
  for (int i = 0; i < 12; ++i) Frame(0.1f);
  p->layout_entity("progress_grp")->click(0, 0);
  EXPECT_FALSE(p->panel_open());
  Frame(0.2f);
  const float sliding = p->panel_y();
  EXPECT_GT(sliding, hidden_y + 20.0f) << "still on its way in";
  p->layout_entity("open_close")->click(0, 0);
  EXPECT_TRUE(p->panel_open());
  Frame(0.0f);
  EXPECT_NEAR(p->panel_y(), sliding, 0.5f) << "from its current place";
  Frame(0.1f);
  EXPECT_GT(p->panel_y(), sliding) << "and back out";
  // The button again while it is open closes it at once.
  p->layout_entity("open_close")->click(0, 0);
  EXPECT_FALSE(p->panel_open());
}

TEST_F(StatsBoard, TheSavedTableKeepsTheTasksAndSkipsAnUnknownOne) {
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1", kThreeTasks));
  Lua("task_step('set_course'); task_step('diary_pages'); task_enable('set_sail')");
  Progress()->open_panel();
  Save();
  const std::string saved = Entry("game_progress");
  EXPECT_EQ(saved.find("meet_harbour_master"), std::string::npos) << "a task never enabled is not saved";
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1", kThreeTasks));
  progress_manager* p = Progress();
  EXPECT_TRUE(p->task("set_course")->completed());
  EXPECT_FALSE(p->task("set_course")->read()) << "done before the panel opened";
  EXPECT_TRUE(p->task("set_sail")->read());
  EXPECT_EQ(static_cast<p_task_multistep*>(p->task("diary_pages"))->current_step(), 1);
  EXPECT_TRUE(p->task("set_sail")->enabled());
  EXPECT_FALSE(p->task("meet_harbour_master")->enabled());
  EXPECT_EQ(p->completed_count(), 1);
  EXPECT_FLOAT_EQ(p->completed_weight(), 2.0f);
  // An old save naming a task the content no longer has, with totals past the whole.
  PutEntry("game_progress",
           "game_progress = {tasks_completed = 9, tasks_weight_completed = 99, {id = 'gone', complete = true},"
           " {id = 'find_crank', complete = true, read = true, mod_free = {}}}");
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1", kThreeTasks));
  p = Progress();
  EXPECT_TRUE(Logged("the saved game names the task \"gone\""));
  EXPECT_TRUE(p->task("find_crank")->completed());
  EXPECT_EQ(p->completed_count(), 1);
  EXPECT_EQ(p->completion_percent(), 10);
}

TEST_F(StatsBoard, TheObjectivesPanelOnScreen) {
  ASSERT_NO_FATAL_FAILURE(StartGame("airship2"));
  progress_manager* p = Progress();
  p->open_panel();
  for (int i = 0; i < 12; ++i) Frame(0.1f);
  const std::vector<uint32_t> shot = Shot("objectives_panel.png");
  float x = 0.0f, y = 0.0f;
  p->layout_entity("progress_grp")->get_pos(&x, &y);
  const uint32_t paper = shot[size_t(y + 120) * kW + size_t(x + 150)];
  EXPECT_GT((paper >> 16) & 0xFF, 170u) << std::hex << paper;
}

}  // namespace
}  // namespace stats_test
