#pragma once

// A named sound effect of the game: the file named and its numbered variants ("base.ogg",
// "base2.ogg", "base3.ogg" ...), of which each play picks one at random. A " loop" in the name
// makes it loop.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/str.h"

namespace QM50 {
class TSound;
class TSoundInstance;
}  // namespace QM50

class game_sound {
 public:
  game_sound() : mAlive(std::make_shared<game_sound*>(this)) {}
  game_sound(const game_sound&) = delete;
  game_sound& operator=(const game_sound&) = delete;
  // A looping sound stops; a one-shot plays on to its end.
  ~game_sound();

  // True when at least one variant was opened.
  bool load(const QM50::str& name, bool loop, int32_t sound_group);
  void play();
  void stop();
  void pause(bool pause);
  // Stops every playing instance of every variant, earlier plays included.
  void stop_all_instances();
  // Length in seconds of the sound the last play started; 0 before the first play.
  float last_duration();

  const QM50::str& get_name() const { return mName; }
  bool is_loop() const { return mLoop; }
  bool is_playing() const { return mPlaying; }
  size_t variant_count() const { return mVariants.size(); }
  const std::vector<std::shared_ptr<QM50::TSound>>& variants() const { return mVariants; }
  const std::shared_ptr<QM50::TSoundInstance>& instance() const { return mInstance; }
  // A handle that expires when the sound is destroyed: lists that do not own the sound keep it
  // instead of a bare pointer.
  std::weak_ptr<game_sound*> handle() const { return mAlive; }

 private:
  std::shared_ptr<game_sound*> mAlive;
  std::vector<std::shared_ptr<QM50::TSound>> mVariants;
  std::shared_ptr<QM50::TSoundInstance> mInstance;
  std::shared_ptr<QM50::TSound> mInstanceSound;
  bool mLoop = false;
  QM50::str mName;
  bool mPlaying = false;
};

// The SDK sound of name + "?group=<n>" (+ ",inmemory"); null when it cannot be had.
std::shared_ptr<QM50::TSound> open_grouped_sound(const QM50::str& name, bool in_memory, int32_t sound_group);
