#pragma once

// A song of the music programme: an effect whose position is the song's volume, so fading in
// and out is the effect running forward or backward over the fade time. A song also ends by
// itself: after its play duration it fades out and stops.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/base/str.h"
#include "effects/fx.h"

// What a song plays through: one sound and the instance started last.
class song_sound {
 public:
  virtual ~song_sound() = default;
  // Plays from the beginning, once; false when no instance came back.
  virtual bool start() = 0;
  // Stops the instance started last.
  virtual void stop() = 0;
  virtual void set_volume_scale(float scale) = 0;
  // Length in seconds.
  virtual float duration() = 0;
};

// Opens the sound of a song file in a sound group; null when it cannot be opened.
using song_sound_opener = std::function<std::unique_ptr<song_sound>(const QM50::str& name, int32_t sound_group)>;
// Replaces how songs open their sounds (null: the SDK's streamed sounds).
void set_song_sound_opener(song_sound_opener opener);

// Seconds added to a song's sound length when it has no play time of its own.
float music_default_pause();
void set_music_default_pause(float seconds);
// The player's music level, 0 while the sound is muted.
float music_volume();

class fx_snd_fade : public fx {
 public:
  fx_snd_fade();
  ~fx_snd_fade() override;

  // Opens the file in the sound group and sets the fade time; the play duration is the play
  // time, or the sound's length plus the default pause when the play time is 0.
  void load(const QM50::str& name, float play_time, float fade, int32_t sound_group);
  // Plays from the beginning: at full volume at once, or fading in.
  void start(bool immediate);
  // Fades out (held silent, its play clock standing still) or back in from where it is.
  void fade(bool out, bool immediate);
  // Fades out and stops once silent; at once when immediate.
  void stop(bool immediate);
  void stop_sound();
  // One frame: the fade, the instance's volume and the play clock.
  void update();
  void apply() override;

  float get_volume() const { return mVolume; }
  bool is_stopped() const { return mStopped; }
  bool is_fading_out() const { return mFadingOut; }
  bool has_sound() const { return mSound != nullptr; }
  bool has_instance() const { return mHasInstance; }
  float get_play_duration() const { return mPlayDuration; }
  const QM50::str& get_song_name() const { return mSongName; }

 private:
  float mVolume = 0.0f;
  std::unique_ptr<song_sound> mSound;
  bool mHasInstance = false;
  bool mStopWhenFaded = false;
  bool mFadingOut = false;
  float mPlayDuration = 0.0f;
  float mElapsed = 0.0f;
  QM50::str mSongName;
  bool mStopped = true;
};
