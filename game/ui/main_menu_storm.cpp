/*
 * Builds the storm scene from a style table and plays it frame by frame. load_background loads
 * what the first frame needs, queues the strike-only pictures as closures and starts the pause
 * timer. From then on draw drives everything: the pause timer's firing calls strike and starts the
 * strike timer, whose firing starts the next pause. One flicker value per frame scales the alpha
 * of the lightning picture, the lit clouds, the bolt and the glows. load_background must run once
 * before draw, since the timers, the clouds and the bolt get their settings there.
 */
#include "ui/main_menu_storm.h"

#include "base/checked_number.h"
#include "base/game_frame_time.h"
#include "base/game_random.h"
#include "base/screen_size.h"
#include "core/render/imageprefetch.h"
#include "core/render/renderer.h"
#include "core/script/luatable.h"
#include "core/window/windowdescriptions.h"
#include "core/window/windowstyle.h"
#include "effects/ent_texture_tirel.h"
#include "entities/ent_collection.h"
#include "entities/ent_part.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

// [lo, hi], both included.
int32_t random_int_range(int32_t lo, int32_t hi) { return hi > lo ? random_int_between(hi + 1, lo) : lo; }

// Lua positions are passed as doubles and start at 1; a missing entry reads as 0.
double number_at(const TLuaTable& t, double index) { return t.GetNumberAt(index, 0.0); }

// The pictures the storm loads before its first frame, in the order it loads them: the menu
// decodes them ahead on worker threads while it loads them one by one. What only a strike
// shows (the lightning frames, the glows, the lit clouds) is loaded after the first frame.
std::vector<str> storm_pictures(const QM50::TWindowStyle& style) {
  auto s = [&style](const char* key) { return style.GetString(key, str()); };
  std::vector<str> files;
  auto add = [&files](const str& file) {
    if (!file.IsEmpty()) files.push_back(file);
  };
  add(s("background"));
  for (const str& frame : ent_collection::frame_files(s("water_anim"), s("water_anim_ext"))) add(frame);
  add(s("logo"));
  // The tables returned by GetTable and GetTableAt belong to the caller, so each one is deleted on
  // its way out, here and in load_background.
  if (TLuaTable* conf = style.GetTable("lightning_conf")) {
    add(conf->GetString("image_file", str()));
    delete conf;
  }
  // The counter runs on across the layers, as mCloudImages does in load_background. Both must
  // agree on which pictures are even, or the batch would decode lit clouds and miss dark ones.
  size_t cloud = 0;
  if (TLuaTable* layers = style.GetTable("clouds")) {
    for (double l = 1;; ++l) {
      TLuaTable* layer = layers->GetTableAt(l);
      if (!layer) break;
      if (TLuaTable* graphics = layer->GetTable("graphics")) {
        for (double g = 1;; ++g) {
          const str file = graphics->GetStringAt(g, str());
          // A list ends at its first missing or empty name; names after a gap are not read.
          // load_background stops at the same place.
          if (file.IsEmpty()) break;
          if (cloud++ % 2 == 0) add(file);  // the dark cloud of each pair
        }
        delete graphics;
      }
      delete layer;
    }
    delete layers;
  }
  return files;
}

}  // namespace

// All picture and particle entities exist from here on, so draw calls them without null checks
// even when the style names no file for some of them.
main_menu_storm::main_menu_storm()
    : mBackground(std::make_unique<ent_texture_tirel>()),
      mWater(std::make_unique<ent_animation>()),
      mLightningPicture(std::make_unique<ent_animation>()),
      mLogo(std::make_unique<ent_texture_tirel>()),
      mRain(std::make_unique<ent_part>()),
      mSplash(std::make_unique<ent_part>()) {}

main_menu_storm::~main_menu_storm() { mStormSound.stop(); }

std::unique_ptr<QM50::TImagePrefetch> main_menu_storm::prefetch_pictures(const char* dialog_file) {
  const auto menus = QM50::ReadWindowDescriptions(dialog_file, "win_main_menu");
  if (menus.empty()) return nullptr;
  // Only the first description is used when the file holds several.
  const QM50::TWindowStyle style(menus.front().get());
  return std::make_unique<QM50::TImagePrefetch>(storm_pictures(style));
}

void main_menu_storm::load_background(const QM50::TWindowStyle& style) {
  // A missing number reads as 0 and a missing text as empty, so a picture whose scale key is
  // absent gets scale 0, while an empty file name skips its load.
  auto f = [&style](const char* key) { return float(style.GetFloat(key, 0.0)); };
  auto s = [&style](const char* key) { return style.GetString(key, str()); };
  // Decoded ahead on worker threads; each load below takes its picture from there.
  const QM50::TImagePrefetch prefetch(storm_pictures(style));

  const str background = s("background");
  if (!background.IsEmpty()) mBackground->load(background);
  mBackground->set_scale_xy(f("background_scale_x"), f("background_scale_y"));
  mBackground->set_pos(f("background_x"), f("background_y"));

  mWater->load_frames(s("water_anim"), s("water_anim_ext"));
  mWater->set_pos(f("water_anim_x"), f("water_anim_y"));
  mWater->mAnimation.mLooping = true;
  mWater->set_scale(f("water_anim_scale"));

  // The queue and its counter are reset together: strike_pictures_left subtracts one from the
  // other as unsigned numbers, and a counter beyond the queue's size would wrap to a huge count.
  mStrikePictures.clear();
  mStrikePicturesLoaded = 0;
  // The strings are read from the style now and captured by value, because the closure runs frames
  // later, when the style may be gone.
  mStrikePictures.push_back(
      [this, base = s("lightning_anim"), ext = s("lightning_anim_ext")] { mLightningPicture->load_frames(base, ext); });
  mLightningPicture->set_pos(f("lightning_anim_x"), f("lightning_anim_y"));
  mLightningPicture->mAnimation.mLooping = true;
  mLightningPicture->set_scale(f("lightning_anim_scale"));
  mLightningPictureAlpha = f("lightning_anim_alpha");

  const str rain = s("rain_parts");
  // Position and activation are set only after a successful load; a system that fails to load
  // stays inactive as far as this function is concerned.
  if (!rain.IsEmpty() && mRain->load_system(rain)) {
    mRain->set_pos(f("rain_parts_x"), f("rain_parts_y"));
    mRain->set_active(true);
  }
  const str splash = s("splash_parts");
  if (!splash.IsEmpty() && mSplash->load_system(splash)) {
    mSplash->set_pos(f("splash_parts_x"), f("splash_parts_y"));
    mSplash->set_active(true);
  }

  const str logo = s("logo");
  if (!logo.IsEmpty()) mLogo->load(logo);
  mLogo->set_pos(f("logo_x"), f("logo_y"));

  // The pause has a variation, the strike a fixed length. Only the pause timer is started here, at
  // the very end; draw starts the strike timer.
  mPauseTimer.set(f("wait_lightning_time"), f("wait_lightning_var"));
  mStrikeTimer.set(f("on_lightning_time"), 0.0f);

  if (TLuaTable* glows = style.GetTable("lightning")) {
    for (double i = 1;; ++i) {
      TLuaTable* entry = glows->GetTableAt(i);
      if (!entry) break;
      auto glow = std::make_unique<ent_texture_tirel>();
      const str file = entry->GetStringAt(1, str());
      // The closure keeps a plain pointer. It stays valid when the unique_ptr moves into mGlows
      // and when that vector grows, since the picture itself does not move, but mGlows must not
      // drop the glow before the closure has run. The lit clouds below rely on the same thing.
      if (!file.IsEmpty()) mStrikePictures.push_back([image = glow.get(), file] { image->load(file); });
      glow->set_pos(float(number_at(*entry, 2)), float(number_at(*entry, 3)));
      mGlows.push_back(std::move(glow));
      delete entry;
    }
    delete glows;
  }

  // Without a lightning_conf table the bolt is set up from these values; superposition and
  // image_name then keep the struct's own defaults.
  lightning_bolt_params p;
  p.jag = p.min_step = p.max_step = p.max_scale = 0.0f;
  p.branches = 0;
  p.min_radius = p.max_radius = p.branch_angle = p.time_to_live = 0.0f;
  p.recalculate = false;
  p.variations = 0;
  if (TLuaTable* conf = style.GetTable("lightning_conf")) {
    mBoltStartY = float(conf->GetNumber("start_y", 0.0));
    mBoltStartYSpread = int32_t(conf->GetNumber("start_y_var", 0.0));
    mBoltEndY = float(conf->GetNumber("end_y", 0.0));
    mBoltEndYSpread = int32_t(conf->GetNumber("end_y_var", 0.0));
    mExcludeStartX = float(conf->GetNumber("exclude_start_x", 0.0));
    mExcludeEndX = float(conf->GetNumber("exclude_end_x", 0.0));
    p.jag = float(conf->GetNumber("jag", 0.0));
    p.min_step = float(conf->GetNumber("min_step_length", 0.0));
    p.max_step = float(conf->GetNumber("max_step_length", 0.0));
    p.max_scale = float(conf->GetNumber("max_scale", 0.0));
    p.superposition = float(conf->GetNumber("superposition", 0.0));
    p.branches = int32_t(conf->GetNumber("num_branches", 0.0));
    p.min_radius = float(conf->GetNumber("min_r", 0.0));
    p.max_radius = float(conf->GetNumber("max_r", 0.0));
    p.branch_angle = float(conf->GetNumber("branch_angle", 0.0));
    p.image_name = conf->GetString("image_file", str());
    p.time_to_live = float(conf->GetNumber("time_to_live", 0.0));
    p.recalculate = conf->GetBool("recalculate", false);
    p.variations = int32_t(conf->GetNumber("variations", 0.0));
    delete conf;
  }
  mBolt.setup(p);

  // Clouds: each layer's image pairs (a cloud, then its lit version) in turn over its clouds,
  // spread evenly over the travel width centred on the screen.
  const float w2 = half_screen_width();
  const int32_t spread = checked_int(style.GetFloat("cloud_y_var", 0.0f), 0, 768, "storm: cloud_y_var");
  int32_t first = 0;
  if (TLuaTable* layers = style.GetTable("clouds")) {
    for (double l = 1;; ++l) {
      TLuaTable* layer = layers->GetTableAt(l);
      if (!layer) break;
      if (TLuaTable* graphics = layer->GetTable("graphics")) {
        for (double g = 1;; ++g) {
          const str file = graphics->GetStringAt(g, str());
          if (file.IsEmpty()) break;
          auto image = std::make_unique<ent_texture_tirel>();
          // The second of each pair is the lit cloud, shown only by a strike.
          if (mCloudImages.size() % 2 == 1)
            mStrikePictures.push_back([image = image.get(), file] { image->load(file); });
          else
            image->load(file);
          mCloudImages.push_back(std::move(image));
        }
        delete graphics;
      }
      // mCloudImages is shared by all layers, so first and last count image pairs over the whole
      // list. If layer one has four images it owns pairs 0 and 1; two images in layer two make
      // last = 6 / 2 - 1 = 2, so that layer owns pair 2 alone.
      const int32_t last = int32_t(mCloudImages.size() / 2) - 1;
      const int32_t pairs = last - first + 1;
      const int32_t count = checked_int(layer->GetNumber("num_clouds", 0.0), 0, 256, "storm: num_clouds");
      const float travel = float(layer->GetNumber("travel", 0.0));
      // A layer without an image pair of its own has nothing to show.
      for (int32_t i = 0; pairs > 0 && i < count; ++i) {
        // The clouds start at both ends of the travel and evenly between. With w2 512, travel 1000
        // and five clouds, x is 12, 262, 512, 762 and 1012. The test for more than one cloud also
        // keeps count - 1 from being a zero divisor.
        cloud c;
        // One cloud sits in the middle of its travel.
        c.x = count > 1 ? w2 - travel / 2.0f + travel / float(count - 1) * float(i) : w2;
        c.y = float(layer->GetNumber("y", 0.0)) + float(random_int_range(-spread, spread));
        c.speed = float(layer->GetNumber("speed", 0.0));
        c.alpha = float(layer->GetNumber("alpha", 0.0));
        c.travel = travel;
        c.scale = float(layer->GetNumber("scale", 0.0));
        // This is a pair number, not an image index: with first 2 and three pairs, clouds 0 to 4
        // get 2, 3, 4, 2, 3. draw turns it into an index by doubling it.
        c.graphic = first + i % pairs;
        mClouds.push_back(c);
      }
      first = last + 1;
      delete layer;
    }
    delete layers;
  }

  mFlicker.mMinValue = 0.3f;
  mFlicker.mAmplitude = 0.7f;
  mFlicker.set_intervals(5, 0.8f);

  const str storm = s("snd_storm");
  if (!storm.IsEmpty()) {
    mStormSound.load(storm, true, 0);
    mStormSound.play();
  }
  const str thunder = s("snd_thunder");
  if (!thunder.IsEmpty()) mThunderSound.load(thunder, false, 0);

  mPauseTimer.restart();
}

void main_menu_storm::load_strike_pictures(size_t most) {
  // The counter moves instead of the queue being erased, so the remaining entries keep their
  // places. Moving the closure out lets its captured strings go as soon as the load is done.
  for (; most > 0 && mStrikePicturesLoaded < mStrikePictures.size(); --most) {
    // Counted before the call: a load that fails is not tried again.
    std::function<void()> load = std::move(mStrikePictures[mStrikePicturesLoaded++]);
    load();
  }
}

void main_menu_storm::strike() {
  // The one-per-frame loading may not have finished when the first strike comes, so the rest is
  // loaded at once, before the strike is shown. That frame can take longer.
  load_strike_pictures();
  const float sy = mBoltStartY + float(random_int_range(-(mBoltStartYSpread / 2), mBoltStartYSpread));
  const float ey = mBoltEndY + float(random_int_range(-(mBoltEndYSpread / 2), mBoltEndYSpread));
  // The roll covers the screen without the band, and values beyond the band's start are shifted
  // over it. On a 1024 wide screen with the band 300 to 500 the roll is 0 to 824: 300 stays, 301
  // becomes 501 and 824 becomes 1024. When the band is as wide as the screen or wider, the roll is
  // 0.
  const float band = mExcludeEndX - mExcludeStartX;
  const float span = float(screen_width()) - band;
  float x = float(random_int_range(0, span > 0.0f ? int32_t(span) : 0));
  if (x > mExcludeStartX) x += band;
  // Start and end share one x, so the bolt runs down a single column and keeping its start out of
  // the band keeps its end out too.
  mBolt.mStartX = x;
  mBolt.mStartY = sy;
  mBolt.mEndX = x;
  mBolt.mEndY = ey;
  mBolt.restart();
  mThunderSound.play();
}

void main_menu_storm::move_clouds() {
  const float w2 = half_screen_width();
  for (cloud& c : mClouds) {
    c.x += game_frame_time() * c.speed;
    // The wrap goes exactly to the left end and drops the overshoot. With w2 512 and travel 1000,
    // a cloud at 1015 continues at 12, not at 15.
    if (c.x > w2 + c.travel / 2.0f) c.x = w2 - c.travel / 2.0f;
  }
}

void main_menu_storm::draw(QM50::TRenderer* renderer) {
  // The first frame loads nothing extra, so it appears sooner; each later one loads a single
  // picture, which spreads the cost over many frames.
  if (mDrawn) load_strike_pictures(1);
  mDrawn = true;
  // Both timers are asked before they are updated, so one that runs out in this frame's update is
  // acted on in the next frame. The strike timer is restarted before striking is read below, so
  // the bolt and its lights can show in the frame that calls strike.
  if (mPauseTimer.take_fired()) {
    strike();
    mStrikeTimer.restart();
  }
  if (mStrikeTimer.take_fired()) mPauseTimer.restart();
  mPauseTimer.update();
  mStrikeTimer.update();

  const bool striking = mStrikeTimer.is_running();
  const float flicker = striking ? mFlicker.value(mStrikeTimer.fraction_left()) : 0.0f;
  // When the pass cannot begin, the frame ends here without End2d: the timers have advanced, but
  // clouds, bolt and particles stand still. A null renderer does not stop the frame; it is drawn
  // without opening or closing a pass.
  if (renderer && !renderer->Begin2d()) return;
  mBackground->print();
  mWater->print();
  mLightningPicture->set_alpha(striking ? flicker * mLightningPictureAlpha : 0.0f);
  // Between strikes the picture is invisible: its animation runs on without a draw.
  if (striking)
    mLightningPicture->print();
  else
    mLightningPicture->mAnimation.update();
  move_clouds();
  for (const cloud& c : mClouds) {
    // Even entries are the dark clouds and odd ones their lit versions, so pair 2 uses image 4
    // normally and image 5 during a strike.
    const size_t index = size_t(2 * c.graphic + (striking ? 1 : 0));
    if (index >= mCloudImages.size()) continue;  // an odd list lacks the last lit image
    ent_texture_tirel& image = *mCloudImages[index];
    // Several clouds can share one image, so alpha and scale are set anew before each print; a
    // value left from the previous cloud would show on this one.
    image.set_alpha(striking ? c.alpha * flicker : c.alpha);
    image.set_scale(c.scale);
    image.print_at(c.x, c.y);
  }
  // The bolt steps only while a strike lasts; strike restarts it for the next one.
  if (striking) {
    mBolt.mAlphaFactor = flicker;
    mBolt.step();
    mBolt.draw();
  }
  // Later prints lie on top: the logo covers the bolt, the glows light the logo, and rain and
  // splashes fall in front of everything.
  mLogo->print();
  if (striking) {
    for (auto& glow : mGlows) {
      glow->set_alpha(flicker);
      glow->print();
    }
  }
  mRain->update();
  mRain->print();
  mSplash->update();
  mSplash->print();
  if (renderer) renderer->End2d();
}
