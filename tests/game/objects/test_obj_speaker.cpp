// Speakers built from scene tables through the real factory: the conversation's rules (the
// continuing answer at a random position, farewells, the lead-in added once, statements, clicks
// outside the box), the box layout, the voice files per line, a speaker with nothing to say,
// the head animations' default frame files and rate, and the talking head's sleep, eyes and
// mouth on the offscreen device.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "base/screen_size.h"
#include "core/app/platform.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "objects/obj_speaker.h"
#include "objects/object_factory.h"
#include "objects/object_loader.h"
#include "base/game_sound.h"
#include "support/play_fixture.h"
#include "support/renderer_fixture.h"

using play_test::play_scene;

namespace {

// Text height 40, box 600 wide from x 100, 60 above the bottom of a 768 high screen.
const char* const kSettings = R"(
  obj_speaker_settings = { text_dx = 100, text_dy = 60, text_width = 600, text_height = 40, char_delay = 0.01,
    fade_in_time = 0.4, question_alpha = 0.9, background_dx = 80, answers_lag = 0.25, answer_alpha = 0.8,
    text_font = "fonts/cantonia.mvec", text_line_height = 20 }
  finished = 0
)";

const char* const kMaster = R"(
  level = {
    { kind = "speaker", name = "master", active = true,
      on_finish_fnc = function() finished = finished + 1 end,
      questions = {
        { question_str_id = "Q1", answer_1_str_id = "right", answer_2_str_id = "wrong2", answer_3_str_id = "wrong3",
          goodbye_2_str_id = "bye2", goodbye_3_str_id = "bye3", ante_question_str_id = "Again:" },
        { question_str_id = "Statement" },
      } },
  })";

struct speaker_scene {
  explicit speaker_scene(const char* level, bool voices = false) {
    set_screen_size(1024, 768);
    set_game_script(&scene.script());
    QM50::TPlatform::SetSetting("voiceoveractive", voices ? "1" : "0");
    scene.run(kSettings);
    scene.load(level);
    master = scene.get<obj_speaker>("master");
  }
  ~speaker_scene() {
    QM50::TPlatform::SetSetting("voiceoveractive", "1");
    set_game_script(nullptr);
  }
  // The centre of answer position e (1-based) and a point inside the box but on no answer.
  void click_answer(int e) {
    const float x = float(master->answer_x(e - 1) + 300), y = float(master->answer_y(e - 1) + 20);
    last = master->break_click(x, y);
  }
  // Starts the conversation as the break manager would.
  void start() { master->break_start(); }

  play_scene scene;
  obj_speaker* master = nullptr;
  bool last = false;
};

TEST(ObjSpeaker, TheContinuingAnswerSitsAtARandomPositionAndLeadsOn) {
  int seen[4] = {0, 0, 0, 0};
  for (int round = 0; round < 40; ++round) {
    speaker_scene s(kMaster);
    ASSERT_NE(s.master, nullptr);
    s.start();
    ASSERT_EQ(s.master->answer_count(), 3);
    const int g = s.master->continue_position();
    ASSERT_GE(g, 1);
    ASSERT_LE(g, 3);
    ++seen[g];
    EXPECT_STREQ(s.master->answer_text(g - 1).c_str(), "right");
    // The answer that belonged at g moved to the first position.
    const std::string first = s.master->answer_text(0).c_str();
    EXPECT_EQ(first, g == 1 ? "right" : (g == 2 ? "wrong2" : "wrong3"));
    s.click_answer(g);
    EXPECT_FALSE(s.last) << "the conversation goes on";
    EXPECT_EQ(s.master->current_question(), 1);
    EXPECT_STREQ(s.master->question_text().c_str(), "Statement");
    EXPECT_EQ(s.master->answer_count(), 0);
  }
  EXPECT_GT(seen[1] * seen[2] * seen[3], 0) << "every position is used";
}

TEST(ObjSpeaker, AWrongAnswerSaysGoodbyeAndTheQuestionReturnsWithItsLeadInOnce) {
  speaker_scene s(kMaster);
  s.start();
  const int g = s.master->continue_position();
  const int wrong = g == 2 ? 3 : 2;
  // The reply to the answer shown at that position: answer_1 moved there from g when it is 1.
  s.click_answer(wrong == 1 ? 1 : wrong);
  EXPECT_FALSE(s.last);
  EXPECT_TRUE(s.master->is_responding());
  const std::string shown = s.master->answer_text(wrong - 1).c_str();
  EXPECT_STREQ(s.master->question_text().c_str(), shown == "wrong2" ? "bye2" : "bye3");
  EXPECT_EQ(s.master->answer_count(), 0);
  EXPECT_STREQ(s.master->lines()[0].question.c_str(), "Again: Q1");
  // The next click ends the break; the question stays.
  s.last = s.master->break_click(10, 10);
  EXPECT_TRUE(s.last);
  EXPECT_FALSE(s.master->is_running());
  EXPECT_EQ(s.master->current_question(), 0);

  // Asked again: with its lead-in, and another wrong answer does not add it twice.
  s.start();
  EXPECT_STREQ(s.master->question_text().c_str(), "Again: Q1");
  EXPECT_FALSE(s.master->first_asking());
  const int g2 = s.master->continue_position();
  s.click_answer(g2 == 2 ? 3 : 2);
  EXPECT_TRUE(s.master->is_responding());
  EXPECT_STREQ(s.master->lines()[0].question.c_str(), "Again: Q1");
}

TEST(ObjSpeaker, ClicksOutsideTheBoxEndTheBreakAndAStatementGoesOnFromAnywhereInside) {
  speaker_scene s(kMaster);
  s.start();
  int32_t x1, x2, y1, y2;
  s.master->box(&x1, &x2, &y1, &y2);
  // Three answers: four text heights, ending text_dy above the bottom.
  EXPECT_EQ(x1, 100);
  EXPECT_EQ(x2, 700);
  EXPECT_EQ(y2, 768 - 60);
  EXPECT_EQ(y2 - y1, 4 * 40);
  EXPECT_TRUE(s.master->break_click(float(x2 + 1), float(y1 + 50))) << "outside ends the break";
  EXPECT_EQ(s.master->current_question(), 0);
  // The next conversation shows the same question as laid out before.
  s.start();
  EXPECT_EQ(s.master->answer_count(), 3);
  // A click inside the box on the question line hits no answer: no reply, the break ends.
  EXPECT_TRUE(s.master->break_click(float(x1 + 10), float(y1 + 5)));
  s.start();
  s.click_answer(s.master->continue_position());
  ASSERT_EQ(s.master->answer_count(), 0);
  s.master->box(&x1, &x2, &y1, &y2);
  EXPECT_EQ(y2 - y1, 40);
  EXPECT_EQ(y2, 768 - 60);
  // The statement: any click inside goes on; it was the last line, so the speaker finishes.
  EXPECT_TRUE(s.master->break_click(float(x1), float(y2)));
  EXPECT_EQ(s.scene.number("finished"), 1.0);
  EXPECT_FALSE(s.master->is_active()) << "it deactivates itself";
  EXPECT_EQ(s.master->current_question(), 2);
  EXPECT_FALSE(s.master->has_line());
}

TEST(ObjSpeaker, TheBoxGrowsUpwardsWithTheAnswers) {
  const struct {
    const char* answers;
    int heights;
  } cases[] = {{"", 1}, {"answer_1_str_id = 'a'", 2}, {"answer_1_str_id = 'a', answer_2_str_id = 'b'", 3},
               {"answer_1_str_id = 'a', answer_2_str_id = 'b', answer_3_str_id = 'c', answer_4_str_id = 'd'", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    const std::string level = std::string("level = { { kind = 'speaker', name = 'master', active = true, questions = { "
                                          "{ question_str_id = 'q', ") +
                              c.answers + " } } } }";
    speaker_scene s(level.c_str());
    s.start();
    int32_t x1, x2, y1, y2;
    s.master->box(&x1, &x2, &y1, &y2);
    EXPECT_EQ(y2 - y1, c.heights * 40);
    EXPECT_EQ(y2, 768 - 60);
    for (int i = 0; i < s.master->answer_count(); ++i) EXPECT_EQ(s.master->answer_y(i), y1 + (i + 1) * 40);
  }
}

TEST(ObjSpeaker, AVoiceFilePerLineOnlyWithVoiceOverOn) {
  get_path_helper() = path_helper();
  get_path_helper().init();
  const std::string dir = std::string(KS_TEST_BINARY_DIR) + "/testhome/speaker-voices";
  std::filesystem::create_directories(dir + "/sounds/speakers");
  // Only the first question's question line is there.
  std::filesystem::copy_file(std::string(KS_ASSETS_DIR) + "/sounds/general/button_click.ogg",
                             dir + "/sounds/speakers/master_1_question.ogg",
                             std::filesystem::copy_options::overwrite_existing);
  get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str(("::" + dir + "/").c_str()));
  {
    speaker_scene off(kMaster, false);
    off.start();
    for (int n = 0; n < obj_speaker::kSoundCount; ++n) EXPECT_EQ(off.master->line_sound(n), nullptr) << n;
  }
  {
    speaker_scene on(kMaster, true);
    on.start();
    ASSERT_NE(on.master->line_sound(obj_speaker::kSoundQuestion), nullptr);
    EXPECT_EQ(on.master->line_sound(obj_speaker::kSoundQuestion)->variant_count(), 1u);
    for (int n = 1; n < obj_speaker::kSoundCount; ++n) {
      ASSERT_NE(on.master->line_sound(n), nullptr);
      EXPECT_EQ(on.master->line_sound(n)->variant_count(), 0u) << "missing: silent";
    }
  }
  get_path_helper() = path_helper();
}

// A head whose scene table names only the folder and file name of each animation reads
// numbered ".jpg" frames and plays them at 25 frames a second.
TEST(ObjSpeaker, HeadAnimationsDefaultToJpegFramesAtTwentyFivePerSecond) {
  get_path_helper() = path_helper();
  get_path_helper().init();
  const std::string dir = std::string(KS_TEST_BINARY_DIR) + "/testhome/speaker-head";
  std::filesystem::create_directories(dir);
  for (const char* frame : {"/head0000.jpg", "/head0001.jpg"})
    std::filesystem::copy_file(std::string(KS_ASSETS_DIR) + "/scenes/village_map/chart_0000.jpg", dir + frame,
                               std::filesystem::copy_options::overwrite_existing);
  std::string level = "level = { { kind = 'speaker', name = 'master', active = true";
  for (const char* part : {"mouth", "eyes", "sleep"})
    level += std::string(", ") + part + "_anim_dir = '::" + dir + "', " + part + "_anim_name = 'head'";
  level += " } }";
  speaker_scene s(level.c_str());
  auto* head = dynamic_cast<obj_speaker_2d*>(s.master);
  ASSERT_NE(head, nullptr);
  const struct {
    const char* what;
    ent_animation& anim;
  } cases[] = {{"mouth", head->mouth()}, {"eyes", head->eyes()}, {"sleep", head->sleep()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.anim.get_num_frames(), 2);
    EXPECT_EQ(c.anim.mAnimation.mFps, 25.0f);
  }
  get_path_helper() = path_helper();
}

TEST(ObjSpeaker, ASpeakerWithNothingToSayIgnoresClicks) {
  const struct {
    const char* what;
    const char* level;
  } cases[] = {
      {"no questions", "level = { { kind = 'speaker', name = 'master', active = true } }"},
      {"empty questions", "level = { { kind = 'speaker', name = 'master', active = true, questions = {} } }"},
      {"a negative saved question",
       "level = { { kind = 'speaker', name = 'master', active = true, current_question = -3,"
       " questions = { { question_str_id = 'q', answer_1_str_id = 'a' } } } }"},
      {"a saved question past the lines",
       "level = { { kind = 'speaker', name = 'master', active = true, current_question = 7,"
       " questions = { { question_str_id = 'q', answer_1_str_id = 'a' } } } }"},
  };
  {
    // The board queues the break of a speaker with something to say.
    speaker_scene talking(kMaster);
    ASSERT_NE(talking.master, nullptr);
    talking.master->click(0, 0);
    EXPECT_EQ(talking.scene.board().mBreaks, std::vector<object*>{talking.master});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    speaker_scene s(c.level);
    ASSERT_NE(s.master, nullptr);
    s.master->click(0, 0);
    EXPECT_TRUE(s.scene.board().mBreaks.empty()) << "the click queued no break";
    EXPECT_FALSE(s.master->is_running());
    // Started anyway (a saved break): nothing is shown and the first click ends it.
    s.start();
    EXPECT_EQ(s.master->answer_count(), 0);
    EXPECT_TRUE(s.master->break_click(500, 700));
    EXPECT_EQ(s.scene.number("finished"), 0.0);
  }
}

// A game saved while a line was still to come, loaded after an update took that line away: the
// saved question is the end of the lines. The next click finishes the conversation, once.
TEST(ObjSpeaker, AConversationSavedAtItsEndFinishesOnTheNextClick) {
  speaker_scene s(R"(
    level = {
      { kind = "speaker", name = "master", active = true, current_question = 2,
        on_finish_fnc = function() finished = finished + 1 end,
        questions = { { question_str_id = "Q1", answer_1_str_id = "right" }, { question_str_id = "Statement" } } },
    })");
  ASSERT_NE(s.master, nullptr);
  s.master->click(0, 0);
  EXPECT_TRUE(s.scene.board().mBreaks.empty()) << "nothing is said";
  EXPECT_EQ(s.scene.number("finished"), 1.0);
  EXPECT_FALSE(s.master->is_active());
  s.master->click(0, 0);
  EXPECT_EQ(s.scene.number("finished"), 1.0) << "finished once";
}

}  // namespace
