#pragma once

// What game objects need of the board that created them: running their Lua callbacks with the
// script's current object set, the shared default sounds, the material map, the sounds save
// module, the description box, the generic rejection texts, the random-sprite switch and the
// sprite manager kind. The game's board derives from it; every operation has a working default
// so that objects can live without a board (tests, tools).

#include <cstdint>
#include <memory>

#include "core/base/str.h"

namespace QM50 {
class TLuaFunction;
}

class entity;
class game_sound;
class object;
class object_registry;
struct object_sound;
class sprite_manager;
class var_bind_callback;

class object_board {
 public:
  object_board() = default;
  object_board(const object_board&) = delete;
  object_board& operator=(const object_board&) = delete;
  virtual ~object_board();

  // Runs callback with obj as the script's current object; nothing when the callback is null or
  // callbacks are switched off. The previous current object is restored afterwards.
  virtual void call_object_callback(object* obj, QM50::TLuaFunction* callback);
  void set_callbacks_enabled(bool on) { mCallbacksEnabled = on; }
  bool callbacks_enabled() const { return mCallbacksEnabled; }
  // The object the game's Lua functions act on when they are given none.
  void set_current_object(object* obj) { mCurrentObject = obj; }
  object* current_object() const { return mCurrentObject; }

  // The shared default sounds (not owned by the objects; null when the board has none).
  virtual game_sound* default_click_sound() { return nullptr; }
  virtual game_sound* default_reject_sound() { return nullptr; }
  virtual game_sound* default_appearing_sound() { return nullptr; }
  virtual game_sound* default_disappearing_sound() { return nullptr; }
  // The sound file the material map gives for a name; empty when the name is no material.
  virtual QM50::str material_sound(const QM50::str&) { return QM50::str(); }
  // Lists a sound of an object with the sounds save module under a realm (a scene).
  virtual void list_sound(const entity*, game_sound*) {}
  // The scene being loaded or shown; sounds of properties are listed under it.
  virtual entity* current_scene() { return nullptr; }

  // Declares a sound property: an empty name keeps the default, "none" gives no sound, any
  // other name a sound of the object's own, loaded at once and listed under the current scene.
  void bind_sound_property(var_bind_callback& cb, object_sound& sound, game_sound* default_sound,
                           const char* description, const char* key);
  // Loads a sound by name for an object: a material's file, or the name through the search
  // folders. Null when nothing could be opened.
  virtual std::unique_ptr<game_sound> open_object_sound(const QM50::str& name);

  // The description box (an empty text is ignored by the box).
  virtual void set_description_text(const QM50::str&) {}
  virtual void show_description(const QM50::str& text) { set_description_text(text); }
  // One of the generic rejection texts, at random; empty when there are none.
  virtual QM50::str random_reject_text() { return QM50::str(); }
  // Game-state bus counter of useful clicks on scene objects.
  virtual void count_useful_click();

  // Whether sprite objects pick a random sprite on their first init (the finished-before flag).
  void set_random_sprites(bool on) { mRandomSprites = on; }
  bool random_sprites() const { return mRandomSprites; }
  // The sprite manager kind of this board's sprite objects.
  virtual std::unique_ptr<sprite_manager> create_sprite_manager();

  // Items, gets and usables.
  virtual game_sound* default_use_sound() { return nullptr; }
  virtual game_sound* default_item_pick_sound() { return nullptr; }
  // A get hands its item over: the board activates it and flies it into the inventory (or adds
  // a use to a held copy); false when refused.
  virtual bool add_item_to_inventory(object*, float, float) { return false; }
  // Whether the inventory has a free slot (its number in slot); a full bar tells the player.
  virtual bool has_inventory_room(int32_t* /*slot*/) { return true; }
  virtual void inventory_add_item(object*) {}
  virtual void inventory_remove_item(object*) {}
  // Requests a change of the state machine (1 = game).
  virtual void request_state(int32_t) {}
  // A door asks for another scene.
  virtual void request_scene_change(const QM50::str&, bool /*free_current*/, bool /*discard_current*/,
                                    bool /*no_save*/) {}
  // The registry the board's objects are entered in (null when the board keeps none).
  virtual object_registry* registry() { return nullptr; }

  // Break objects (stories, speakers, notes): the board's break manager queues the object and
  // runs it when it reaches the front; without a board nothing is queued.
  virtual void queue_break(object*) {}
  // The story darkener: shown with its hole image (kind 0) or plain (kind 1) around (x, y).
  virtual void show_story_darkener(int32_t /*kind*/, float /*x*/, float /*y*/) {}
  virtual void hide_story_darkener() {}
  // The default sound of a story appearing (shared, not owned).
  virtual game_sound* default_story_sound() { return nullptr; }
  // A game-state bus update of the usage metrics, sent only while the board's metrics are on.
  virtual void send_metric(const char* /*key*/, int32_t /*value*/) {}
  // While set, stories play no sound of their own in developer mode.
  virtual bool do_not_disturb() const { return false; }

 private:
  bool mCallbacksEnabled = true;
  bool mRandomSprites = false;
  object* mCurrentObject = nullptr;
};
