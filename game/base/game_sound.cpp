/*
 * Collects a sound's numbered variant files on load and starts a random one on each play. Only the
 * newest instance is kept, so stop, pause and the destructor reach that one alone, while
 * stop_all_instances goes through the sound manager for every variant. Until a load has found a
 * variant, play does nothing.
 */
#include "base/game_sound.h"

#include "base/game_random.h"
#include "base/path_helper.h"
#include "core/file/file.h"
#include "core/sound/sound.h"
#include "core/sound/soundinstance.h"
#include "core/sound/soundmanager.h"

using QM50::str;

std::shared_ptr<QM50::TSound> open_grouped_sound(const str& name, bool in_memory, int32_t sound_group) {
  str full = name + str::Printf("?group=%d", sound_group);
  if (in_memory) full += ",inmemory";
  return QM50::TSound::Get(full, false);
}

game_sound::~game_sound() {
  if (mLoop && mInstance) mInstance->Stop(0.0f);
}

bool game_sound::load(const str& name, bool loop, int32_t sound_group) {
  mLoop = loop;
  mName = name;
  str file = name;
  const int at = file.Find(" loop");
  if (at >= 0) {
    mLoop = true;
    // Only the file name loses the five characters of the marker, mName keeps them: "door.ogg
    // loop" opens "door.ogg".
    file.Erase(at, 5);
  }
  file = get_path_helper().resolve(file);
  if (file.IsEmpty()) return false;
  const int ext = file.Find(".ogg");
  const str base = ext >= 0 ? file.Substr(0, ext) : file;
  for (int k = 1;; ++k) {
    const str variant = k == 1 ? file : str::Printf("%s%i.ogg", base.c_str(), k);
    // The first missing number ends the search: with door.ogg, door2.ogg and door4.ogg present,
    // door4.ogg is not reached.
    if (!QM50::FileExists(variant)) break;
    if (auto sound = open_grouped_sound(variant, true, sound_group)) mVariants.push_back(sound);
  }
  return !mVariants.empty();
}

void game_sound::play() {
  if (mVariants.empty()) return;
  const int32_t pick = random_int(static_cast<int32_t>(mVariants.size()));
  const std::shared_ptr<QM50::TSound>& sound = mVariants[static_cast<size_t>(pick)];
  mInstance = sound->Play(mLoop, 0.0f);
  mInstanceSound = mInstance ? sound : nullptr;
  // Set for loops only, so is_playing tells nothing about one-shots.
  if (mLoop) mPlaying = true;
}

void game_sound::stop() {
  if (mInstance) mInstance->Stop(0.0f);
  mPlaying = false;
}

void game_sound::pause(bool pause) {
  if (mInstance) mInstance->Pause(pause, 0.0f);
}

void game_sound::stop_all_instances() {
  QM50::TSoundManager* manager = QM50::TSoundManager::Instance();
  if (!manager) return;
  for (const auto& sound : mVariants) manager->StopSound(sound);
}

float game_sound::last_duration() { return mInstanceSound ? mInstanceSound->GetDuration() : 0.0f; }
