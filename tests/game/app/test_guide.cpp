// The extras guide: its volume fades in game time around the page, the volume levels the page
// reads and sets, and the wallpaper bitmap's bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/guide.h"
#include "base/game_frame_time.h"
#include "base/game_host.h"
#include "base/profile_options.h"
#include "core/script/script.h"
#include "core/sound/soundmanager.h"
#include "support/pers_fixture.h"
#include "support/script_util.h"

using namespace QM50;

namespace {

class Guide : public PersTest {
 protected:
  void TearDown() override {
    set_game_frame_time(0.0f);
    *game_options() = profile_options();
    PersTest::TearDown();
  }
  // One frame of the game: the frame time, then the guide's update.
  void Frame(guide& g, float seconds) {
    set_game_frame_time(seconds);
    g.update();
  }
  TSoundManager sound;
};

}  // namespace

// With the fade: 1 to 0 over one second before the page opens (the groups paused as it opens),
// then 0 to 1 over one second after it, the groups resumed; a frame that brings the time left
// exactly to 0 ends the fade in that frame.
TEST_F(Guide, FadesOutBeforeThePageAndInAfterIt) {
  guide g;
  sound.SetMasterVolume(1.0f);
  g.launch(true);
  EXPECT_TRUE(g.pending_open());
  const float out[] = {0.75f, 0.5f, 0.25f};
  for (float expected : out) {
    Frame(g, 0.25f);
    EXPECT_FLOAT_EQ(sound.GetVolume(-1), expected);
    EXPECT_TRUE(g.pending_open());
  }
  Frame(g, 0.25f);  // exactly 0 left: the page opens in this frame
  EXPECT_FALSE(g.pending_open());
  EXPECT_TRUE(g.fading_in());
  EXPECT_FLOAT_EQ(g.fade_left(), 1.0f);
  EXPECT_FLOAT_EQ(sound.GetVolume(-1), 0.25f);  // last value of the fade-out

  const float in[] = {0.5f, 0.75f};
  for (float expected : in) {
    Frame(g, 0.25f);
    EXPECT_NEAR(sound.GetVolume(-1), expected - 0.25f, 1e-5f);
  }
  Frame(g, 0.25f);
  Frame(g, 0.25f);
  EXPECT_FALSE(g.fading_in());
  EXPECT_FLOAT_EQ(sound.GetVolume(-1), 1.0f);
}

// Without the fade the page opens at once and the sounds still come back after it, with the
// volume left as it was.
TEST_F(Guide, WithoutTheFadeTheSoundsComeBackAndTheVolumeStays) {
  guide g;
  sound.SetMasterVolume(0.6f);
  g.launch(false);
  EXPECT_FALSE(g.pending_open());
  EXPECT_TRUE(g.fading_in());
  Frame(g, 0.016f);
  EXPECT_FALSE(g.fading_in());
  EXPECT_FLOAT_EQ(sound.GetVolume(-1), 0.6f);
}

TEST_F(Guide, VolumeLevelsInPercentClampedAndStored) {
  struct Case {
    int group;
    const char* key;
    int32_t set;
    int32_t reads;
    int stored;
  } cases[] = {{0, "sfxlevel", 55, 55, 550},    {1, "musiclevel", 100, 100, 1000}, {2, "voicelevel", 0, 0, 0},
               {0, "sfxlevel", 150, 100, 1000}, {1, "musiclevel", -5, 0, 0},       {2, "voicelevel", 33, 33, 330}};
  for (const Case& c : cases) {
    guide_set_volume(c.group, c.set);
    EXPECT_EQ(guide_get_volume(c.group), c.reads) << c.key << " " << c.set;
    EXPECT_EQ(store->get_user_int(c.key, -1), c.stored) << c.key << " " << c.set;
  }
  EXPECT_FLOAT_EQ(game_options()->sfx_level, 1.0f);
  EXPECT_FLOAT_EQ(game_options()->voice_level, 0.33f);
}

// A 3 x 2 image: rows of 12 bytes (9 of pixels, 3 zero), the last row first, blue green red.
TEST_F(Guide, WallpaperBitmapBytes) {
  const uint32_t pixels[] = {0x00112233, 0x00445566, 0x00778899, 0xFFFFFFFF,  // row 0, pitch 4
                             0xAA010203, 0x00040506, 0x00070809, 0xFFFFFFFF};
  const std::string path = Path("user/w.bmp").c_str();
  ASSERT_TRUE(write_bmp_file(path.c_str(), pixels, 3, 2, 4));
  const std::string bytes = Get("user/w.bmp");
  ASSERT_EQ(bytes.size(), 78u);
  const unsigned char header[54] = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                                    24, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0x12, 0x0B, 0, 0, 0x12, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes.substr(0, 54), std::string(reinterpret_cast<const char*>(header), 54));
  const unsigned char rows[24] = {0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0, 0, 0,
                                  0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0x99, 0x88, 0x77, 0, 0, 0};
  EXPECT_EQ(bytes.substr(54), std::string(reinterpret_cast<const char*>(rows), 24));

  EXPECT_FALSE(write_bmp_file(Path("missing/folder/w.bmp").c_str(), pixels, 3, 2, 4));
  EXPECT_FALSE(write_bmp_file(path.c_str(), pixels, 3, 2, 2));  // a pitch shorter than a row
  EXPECT_FALSE(set_desktop_wallpaper(path.c_str()));
  EXPECT_FALSE(install_screensaver());
}

// A page script that kept "launch_guide" calls it after the guide has gone: it does nothing and
// says so once in the log.
TEST_F(Guide, LaunchGuideKeptByAScriptDoesNothingOnceTheGuideHasGone) {
  script_test::TScratch scratch;
  TScript host;
  set_game_script(&host);
  auto g = std::make_unique<guide>();
  g->register_lua();
  host.DoLuaString("kept = { launch_guide }");
  g.reset();
  host.DoLuaString("kept[1](true); kept[1](false)");
  EXPECT_EQ(scratch.CountLines("launch_guide was called after what it works on had gone"), 1) << scratch.Log();
  set_game_script(nullptr);
}
