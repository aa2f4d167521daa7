/*
 * Plays one song with a fading volume and ends it after its play duration. load() opens the sound
 * and fixes the durations, start() begins an instance, and update(), run once a frame, moves the
 * fade, passes the volume on and runs the play clock. When not immediate, fade() and stop() only
 * set a direction and flags, and update() carries the change out. Songs open through a replaceable
 * opener or, without one, through the SDK's sounds.
 */
#include "sound/fx_snd_fade.h"

#include "base/debug_output.h"
#include "base/game_frame_time.h"
#include "base/profile_options.h"
#include "core/sound/sound.h"
#include "core/sound/soundinstance.h"
#include "base/game_sound.h"

using QM50::str;

namespace {

// A song on the SDK's sounds: streamed, not held in memory.
class sdk_song_sound : public song_sound {
 public:
  explicit sdk_song_sound(std::shared_ptr<QM50::TSound> sound) : mSound(std::move(sound)) {}
  bool start() override {
    mInstance = mSound->Play(false, 0.0f);
    return mInstance != nullptr;
  }
  void stop() override {
    if (mInstance) mInstance->Stop(0.0f);
  }
  void set_volume_scale(float scale) override {
    if (mInstance) mInstance->SetVolumeScale(scale);
  }
  float duration() override { return mSound->GetDuration(); }

 private:
  std::shared_ptr<QM50::TSound> mSound;
  std::shared_ptr<QM50::TSoundInstance> mInstance;
};

song_sound_opener gOpener;
float gDefaultPause = 0.0f;

std::unique_ptr<song_sound> open_song_sound(const str& name, int32_t group) {
  if (gOpener) return gOpener(name, group);
  std::shared_ptr<QM50::TSound> sound = open_grouped_sound(name, false, group);
  if (!sound) return nullptr;
  return std::make_unique<sdk_song_sound>(std::move(sound));
}

}  // namespace

void set_song_sound_opener(song_sound_opener opener) { gOpener = std::move(opener); }
float music_default_pause() { return gDefaultPause; }
void set_music_default_pause(float seconds) { gDefaultPause = seconds; }

float music_volume() {
  const profile_options* options = game_options();
  if (!options) return 1.0f;
  return options->mute ? 0.0f : options->music_level;
}

fx_snd_fade::fx_snd_fade() = default;
fx_snd_fade::~fx_snd_fade() = default;

void fx_snd_fade::load(const str& name, float play_time, float fade, int32_t sound_group) {
  mSongName = name;
  mSound = open_song_sound(name, sound_group);
  set_duration(fade);
  // A 120 s sound with a default pause of 3 s gives 123 s. The pause is read here, so changing it
  // later leaves loaded songs as they are. With a result of 0 the song never ends by itself, as
  // update() asks for more than 0.
  if (play_time != 0.0f)
    mPlayDuration = play_time;
  else
    mPlayDuration = mSound ? mSound->duration() + gDefaultPause : 0.0f;
}

void fx_snd_fade::start(bool immediate) {
  // An instance still playing is stopped first, since starting again replaces the handle it could
  // be stopped by.
  if (!mStopped) stop(true);
  if (mSound) {
    mHasInstance = mSound->start();
    if (mHasInstance)
      debug_log("music", "Starting %s correctly", mSongName.c_str());
    else
      debug_log("music", "ERROR STARTING %s", mSongName.c_str());
  } else {
    debug_log("music", "ERROR !music with %s", mSongName.c_str());
  }
  mDir = 1;
  if (immediate) {
    finish();
    if (mHasInstance) mSound->set_volume_scale(music_volume());
  } else {
    restart();
    if (mHasInstance) mSound->set_volume_scale(0.0f);
  }
  mStopWhenFaded = false;
  mStopped = false;
  mFadingOut = false;
  mElapsed = 0.0f;
}

void fx_snd_fade::apply() { mVolume = mT; }

void fx_snd_fade::fade(bool out, bool immediate) {
  mDir = out ? -1 : 1;
  if (immediate)
    finish();
  else
    set_playing(true);
  mFadingOut = out;
}

void fx_snd_fade::stop(bool immediate) {
  mStopWhenFaded = true;
  mDir = -1;
  if (immediate) {
    finish();
    stop_sound();
  } else {
    // Only this fade-out's own completion counts as faded.
    mCompleted = false;
    set_playing(true);
  }
}

void fx_snd_fade::stop_sound() {
  if (mHasInstance) mSound->stop();
  mStopped = true;
}

void fx_snd_fade::update() {
  advance();
  // The direction is tested too, because fade(false) turns a stopping song round without clearing
  // mStopWhenFaded.
  if (mStopWhenFaded && mCompleted && mDir == -1) {
    if (!mStopped) stop_sound();
  } else if (mHasInstance) {
    mSound->set_volume_scale(mVolume * music_volume());
  }
  if (!mFadingOut && mPlayDuration > 0.0f) {
    const float dt = real_frame_time();
    // True only in the frame that crosses the end, so the fade-out begins once: with 10 s to play,
    // 9.99 elapsed and a frame of 0.02 it fires, and at 10.01 no more.
    if (mElapsed < mPlayDuration && mPlayDuration <= mElapsed + dt) stop(false);
    mElapsed += dt;
  }
}
