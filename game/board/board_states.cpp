// What the game states ask of the board that lies outside the scene change itself: the sound
// manager's group volumes, which the fade-out before a scene change lowers and restores, and
// the game's pointer, which the states select (the system pointer, the dragging pointer).

#include "board/board.h"
#include "board/cursor_manager.h"
#include "board/scene.h"
#include "core/sound/soundmanager.h"
#include "objects/object.h"
#include "sound/music_manager.h"

float board::sound_group_volume(int group) const {
  QM50::TSoundManager* sounds = QM50::TSoundManager::Instance();
  if (!sounds) return 1.0f;
  // The manager answers master x group; the state remembers and sets the group's own share.
  const float master = sounds->GetVolume(-1);
  return master > 0.0f ? sounds->GetVolume(group) / master : 1.0f;
}

void board::set_sound_group_volume(int group, float volume) {
  if (QM50::TSoundManager* sounds = QM50::TSoundManager::Instance()) sounds->SetGroupVolume(group, volume);
}

void board::set_pointer(int pointer) {
  if (tirel_cursor* cursor = game_cursor()) cursor->set_pointer(pointer);
}

void board::restore_cursor_pointer() {
  if (tirel_cursor* cursor = game_cursor()) cursor->hide(false);
}

bool board::music_playing() const {
  music_manager* music = game_music();
  return mMusicEnabled && music && music->is_playing();
}

void board::stop_music() {
  if (music_manager* music = game_music()) music->stop(false);
}

void board::pause_music() {
  if (music_manager* music = game_music()) music->music_pause(true, false);
}

void board::resume_music() {
  if (music_manager* music = game_music()) music->music_pause(false, false);
}

bool board::break_object_pauses_music(const QM50::str& name) const {
  if (name.IsEmpty()) return false;
  const object* found = mRegistry.find(mCurrent, name);
  return found && found->pauses_music();
}
