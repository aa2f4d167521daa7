// The note made by the real factory from a scene table over the demo's pictures, opened and
// closed as the break manager drives a break object: it grows and fades in on its way to the
// reading position (in a spiral or straight), a click during the opening starts the closing at
// once, a click during the closing does nothing, and once closed on_note_read runs and the note
// is entered in the diary and leaves the scene, or, not to be annotated, stays to be read again.
// With voices off no voice is loaded.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "core/app/platform.h"
#include "core/file/fileindex.h"
#include "persist/diary_progress.h"
#include "puzzles/obj_note.h"
#include "puzzles/puzzle_kinds.h"
#include "support/play_fixture.h"
#include "support/temp_folder.h"

using play_test::play_scene;

namespace {

class Note : public ::testing::Test {
 protected:
  void SetUp() override {
    mCwd = std::filesystem::current_path();
    std::filesystem::current_path(KS_SOURCE_DIR);
    QM50::FileIndexBuild();
    get_path_helper() = path_helper();
    get_path_helper().init();
    get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str("::") + KS_ASSETS_DIR + "/");
    set_game_script(&scene.script());
    scene.add_kinds(puzzle_kinds());
    scene.run("obj_note_settings = { zoom_time = 0.5, shadow_alpha = 0.5 }; read = 0");
    // The diary keeps a note in its chapter, once the chapter is enabled.
    scene.run("chapters = { crossing = { {'captain_note', 'windows/diary/note_1.png', 650, 300, 'note_captain_note', 0} } }");
    diary.init();
    diary.enable_chapter("crossing", false);
    set_game_frame_time(0.05f);
  }
  void TearDown() override {
    QM50::TPlatform::SetSetting("voiceoveractive", "1");
    set_game_frame_time(0.0f);
    set_game_script(nullptr);
    get_path_helper() = path_helper();
    QM50::FileIndexClear();
    std::filesystem::current_path(mCwd);
  }
  void make(const std::string& props) {
    scene.load(R"(level = { { kind = "note", name = "captain_note", active = true,
        sprites = { { filename = "scenes/airship1/note_scrap.png", x_rational = 100, y_rational = 600 } },
        image_file = "scenes/airship1/note_paper.png", x_note_rational = 512, y_note_rational = 346,
        on_note_read_fnc = function() read = read + 1 end, )" +
               props + " } }");
    note = scene.get<obj_note>("captain_note");
    ASSERT_NE(note, nullptr);
  }
  // Frames until the animation has ended (at most n).
  int settle(int n = 100) {
    int i = 0;
    for (; i < n && note->animating(); ++i) note->update();
    return i;
  }

  std::filesystem::path mCwd;
  play_scene scene;
  diary_progress diary;
  obj_note* note = nullptr;
};

TEST_F(Note, ItOpensGrowingToItsScaleAndClosesIntoTheDiary) {
  make("image_scale_rational = 2");
  EXPECT_EQ(note->get_kind(), obj_note::kKindNote);
  EXPECT_FALSE(note->resizable());
  int32_t w = 0, h = 0;
  const_cast<ent_texture&>(note->background()).get_size(&w, &h);
  EXPECT_EQ(w, 440) << "the static page";
  ASSERT_NE(note->voice(), nullptr) << "sounds/notes/captain_note.ogg";
  note->break_start();
  EXPECT_TRUE(note->is_running());
  EXPECT_TRUE(note->animating());
  note->update();
  float sx = 0, sy = 0;
  const_cast<ent_texture&>(note->background()).get_scale(&sx, &sy);
  EXPECT_GT(sx, 0.0f);
  EXPECT_LT(sx, 2.0f) << "growing";
  settle();
  const_cast<ent_texture&>(note->background()).get_scale(&sx, &sy);
  EXPECT_FLOAT_EQ(sx, 2.0f) << "twice its size at the end of the open";
  EXPECT_FLOAT_EQ(const_cast<ent_texture&>(note->background()).get_alpha(), 1.0f);
  float x = 0, y = 0;
  note->move_position(&x, &y);
  EXPECT_NEAR(x, 512.0f, 0.5f);
  EXPECT_NEAR(y, 346.0f, 0.5f);
  // A click closes it; the closing's end hands the break its last click.
  EXPECT_FALSE(note->break_click(0, 0));
  EXPECT_TRUE(note->closing());
  EXPECT_FALSE(note->break_click(0, 0)) << "a second click while closing does nothing";
  EXPECT_TRUE(note->closing());
  settle();
  EXPECT_FALSE(note->is_running());
  EXPECT_EQ(scene.number("read"), 1);
  EXPECT_TRUE(diary.note_enabled("captain_note"));
  EXPECT_FALSE(note->is_active());
}

TEST_F(Note, AClickDuringTheOpeningClosesAtOnce) {
  make("");
  note->break_start();
  note->update();
  ASSERT_TRUE(note->animating());
  EXPECT_FALSE(note->break_click(0, 0));
  EXPECT_TRUE(note->closing());
  settle();
  EXPECT_EQ(scene.number("read"), 1);
}

TEST_F(Note, NotAnnotatedItStaysToBeReadAgain) {
  make("annotate_and_deactivate = false");
  for (int reading = 1; reading <= 2; ++reading) {
    note->break_start();
    settle();
    note->break_click(0, 0);
    settle();
    EXPECT_EQ(scene.number("read"), reading);
    EXPECT_TRUE(note->is_active());
    EXPECT_FALSE(note->is_running());
  }
  EXPECT_FALSE(diary.note_enabled("captain_note"));
}

TEST_F(Note, StraightItDecelerates) {
  make("spiral = false");
  note->break_start();
  float last = 0.0f, x = 0, y = 0;
  note->move_position(&x, &y);
  const float x0 = x, y0 = y;
  std::vector<float> steps;
  while (note->animating()) {
    note->update();
    note->move_position(&x, &y);
    const float d = std::hypot(x - x0, y - y0);
    steps.push_back(d - last);
    last = d;
    // On the line from its place to the reading position.
    EXPECT_NEAR((x - 100.0f) * (346.0f - 600.0f) - (y - 600.0f) * (512.0f - 100.0f), 0.0f, 1.0f);
  }
  ASSERT_GE(steps.size(), 3u);
  EXPECT_GT(steps.front(), steps[steps.size() - 2]) << "faster at first";
}

// A background whose name is a window picture ("windows/paper" here) is a nine-piece frame of
// "windows/common/paper_*": placed with its top left corner at the reading position at the
// note's size, fading in with the opening.
TEST_F(Note, AWindowPictureBackgroundIsANinePieceFrame) {
  namespace fs = std::filesystem;
  const TempFolder scratch("note_frame_");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path dir = scratch.path();
  fs::create_directories(dir / "windows" / "common");
  { std::ofstream(dir / "windows" / "paper") << "frame"; }
  for (const char* piece : {"_tl", "_t", "_tr", "_l", "_c", "_r", "_bl", "_b", "_br"})
    fs::copy_file(fs::path(KS_ASSETS_DIR) / "windows" / "common" / (std::string("frame") + piece + ".png"),
                  dir / "windows" / "common" / (std::string("paper") + piece + ".png"));
  QM50::FileIndexMountFolder(QM50::str((dir / "windows").c_str()), QM50::str("windows/"));
  make("image_file = 'paper', dx_note = 300, dy_note = 200, x_note_rational = 200, y_note_rational = 150");
  ASSERT_TRUE(note->resizable());
  const resizable& frame = note->frame();
  for (int i = 0; i < resizable::kSlices; ++i) EXPECT_NE(frame.slice_texture(i), nullptr) << "piece " << i;
  EXPECT_EQ(frame.width(), 300);
  EXPECT_EQ(frame.height(), 200);
  EXPECT_GT(frame.centre_width(), 0);
  EXPECT_LT(frame.centre_width(), 300) << "the borders take their part";
  note->break_start();
  EXPECT_FLOAT_EQ(frame.alpha(), 0.0f);
  settle();
  EXPECT_FLOAT_EQ(frame.alpha(), 1.0f) << "opened";
  note->post_print();  // no renderer here: drawing does nothing, and does not fail
  note->break_click(0, 0);
  settle();
  EXPECT_FALSE(note->is_running());
  EXPECT_TRUE(diary.note_enabled("captain_note"));
}

TEST_F(Note, WithVoicesOffNoVoiceIsLoaded) {
  QM50::TPlatform::SetSetting("voiceoveractive", "0");
  make("");
  EXPECT_EQ(note->voice(), nullptr);
}

}  // namespace
