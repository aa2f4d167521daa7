#include "objects/object_board.h"

#include "core/app/gamestate.h"
#include "core/script/luafunction.h"
#include "objects/object.h"
#include "objects/sprite_manager.h"
#include "properties/var_bind_callback.h"
#include "base/game_sound.h"

using QM50::str;

object_board::~object_board() = default;

void object_board::call_object_callback(object* obj, QM50::TLuaFunction* callback) {
  if (!callback || !mCallbacksEnabled) return;
  object* previous = mCurrentObject;
  // The callback may delete objects (the previous one too): restore it only by its handle.
  std::weak_ptr<object*> previous_handle = previous ? previous->handle() : std::weak_ptr<object*>();
  mCurrentObject = obj;
  callback->Call(0);
  mCurrentObject = previous && !previous_handle.expired() ? previous : nullptr;
}

void object_board::bind_sound_property(var_bind_callback& cb, object_sound& sound, game_sound* default_sound,
                                       const char* description, const char* key) {
  // A material name or a sound file; a sound that cannot be opened is logged and stays silent.
  cb.bind(content_file_info(&sound.name, description, false), key);
  // A later binding (a saved game, a save pass) with the same name keeps the sound loaded.
  if (sound.resolved && sound.resolved_name == sound.name) return;
  sound.resolved_name = sound.name;
  sound.resolved = true;
  if (sound.name.IsEmpty()) {
    sound.share(default_sound);
  } else if (sound.name == "none") {
    sound.reset();
  } else {
    sound.own(open_object_sound(sound.name));
    if (sound.sound) list_sound(current_scene(), sound.sound);
  }
}

std::unique_ptr<game_sound> object_board::open_object_sound(const str& name) {
  auto s = std::make_unique<game_sound>();
  const str material = material_sound(name);
  // What cannot be opened is logged by the sound loader; the object keeps the silent sound.
  s->load(material.IsEmpty() ? name : material, false, 0);
  return s;
}

void object_board::count_useful_click() {
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) bus->SetStateInt("++SceneUsefulClicks", 0);
}

std::unique_ptr<sprite_manager> object_board::create_sprite_manager() { return std::make_unique<sprite_manager_2d>(); }
