#pragma once

// The base of every game object a scene file places on a scene: an ent_2d with a kind name, an
// active state with a fade, eight Lua callbacks run with the object as the script's current
// object, attached effects, four sounds, rejections for wrong items, a free text slot and a
// debug outline. Objects are made by the object factory from their kind name, entered into the
// object registry under their name and realm (the scene), and bound from the scene's Lua table.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "effects/fx_alpha.h"
#include "entities/ent_2d.h"
#include "objects/object_registry.h"

namespace QM50 {
class TLuaFunction;
}

class fx;
class game_sound;
class object_board;

// Binds a callback member the object owns: a function the binding replaces is deleted here, and
// only here (binding again over a saved game, for one, reads every callback anew).
void bind_owned_callback(var_bind_callback& cb, QM50::TLuaFunction*& slot, const char* description, const char* key);

// The realm of an object: the scene that owns it (scenes are entities).
using object_realm = entity;

// One answer to a wrong item: for the item of that name ("*" for every item).
struct object_reject {
  object_reject() = default;
  object_reject(const object_reject&) = delete;
  object_reject& operator=(const object_reject&) = delete;
  ~object_reject();

  QM50::str item_name;
  QM50::str text;  // localised text
  QM50::TLuaFunction* on_reject = nullptr;
};

// A sound named by a property: the board's shared default, none, or one the object owns.
struct object_sound {
  game_sound* get() const { return sound; }
  // Drops an owned sound; a shared default is only forgotten.
  void reset();
  // Makes the sound the object's own.
  void own(std::unique_ptr<game_sound> s);
  void share(game_sound* s);

  game_sound* sound = nullptr;
  std::unique_ptr<game_sound> owned;
  QM50::str name;
  // The name the sound was last resolved from (resolved again only when the name changes).
  QM50::str resolved_name;
  bool resolved = false;
};

class object : public ent_2d {
 public:
  // Kind ids of the game object kinds (see the kind-parent table of the message manager).
  enum : int32_t {
    kKindAnimationObj = 11,
    kKindParticles = 12,
    kKindSprite = 13,
    kKindBreak = 14,
    kKindStory = 15,
    kKindSpeaker = 16,
    kKindDraggable = 17,
    kKindGrid = 18,
    kKindDoor = 19,
    kKindItem = 20,
    kKindTextObj = 21,
    kKindGet = 22,
    kKindSwitch = 23,
    kKindUsable = 24,
    kKindButtonObj = 25,
  };

  object();
  object(const object&) = delete;
  object& operator=(const object&) = delete;
  // Deletes rejections, effects, callbacks and owned sounds and leaves the registry.
  ~object() override;

  // The factory function of kind "dummy".
  static object* create_dummy();

  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  void update() override;
  void print() override;
  void print_at(float x, float y) override;
  void on_hover() override;
  void on_hover_end() override;
  void click(float dx, float dy) override;

  // Called for every object of a scene after all were printed and the darkener was drawn.
  virtual void post_print() {}
  // Outline of the bounding rectangle in palette colour 6 when c, else 9.
  virtual void draw_debug_outline(bool a, bool b, bool c);
  virtual void print_extra() {}
  virtual void draw_debug_links() {}
  // An item dropped on the object at the absolute point (x, y); the base rejects it.
  virtual bool use_item(object* item, float x, float y);
  // Activates or deactivates with the fade and the sounds; runs on_activate or on_deactivate.
  virtual void set_active(bool active);
  virtual void set_text(const QM50::str&) {}
  virtual QM50::str get_text() { return QM50::str(); }
  // Plays the reject sound, finds the text for the item, shows and returns it.
  virtual QM50::str reject(object* item);
  // Whether the object is the one called name in realm.
  virtual bool matches(const object_realm* realm, const QM50::str& name) const;
  // An item arrived in the inventory.
  virtual void on_collected() {}
  // Runs on_simple_drag with the drag offsets, when set and the object is clickable.
  virtual void simple_drag(float dx, float dy, bool finished);
  // Rejection texts an item holds of its own; none on other kinds.
  virtual const std::vector<QM50::str>& item_reject_texts() const;
  // Whether the music pauses while the object runs as a break object; break kinds that ask for
  // it answer true.
  virtual bool pauses_music() const { return false; }

  // Runs a Lua callback with this object as the script's current object (through the board).
  void run_function(QM50::TLuaFunction* callback);
  void run_on_init() { run_function(mOnInit); }
  // Declares the properties of the attached effects under the sub-table "effects".
  void bind_effects(var_bind_callback& cb);
  // Declares "x" and "y" (the centre) for kinds that are not sprite based.
  void bind_center_vars(var_bind_callback& cb);
  void bind_rejects(var_bind_callback& cb);
  void bind_reject(int n, var_bind_callback& cb);
  // Resolves a sound named by a property: empty gives the default (shared), otherwise a sound of
  // the object's own from the material map or the search folders; listed with the board.
  void load_sound(object_sound& out, const QM50::str& name, game_sound* default_sound);
  // Appends an effect and targets it at the object.
  void attach_effect(std::unique_ptr<fx> effect);
  const std::vector<std::unique_ptr<fx>>& get_effects() const { return mEffects; }

  // Placement in the world of a scene (the scene loader sets them before registering).
  void set_board(object_board* b) { mBoard = b; }
  object_board* get_board() const { return mBoard; }
  void set_realm(object_realm* r) { mRealm = r; }
  object_realm* get_realm() const { return mRealm; }
  void set_registry(object_registry* r) { mRegistry = r; }
  object_registry* get_registry() const { return mRegistry; }
  void set_kind_name(const QM50::str& k) { mKindName = k; }
  const QM50::str& get_kind_name() const { return mKindName; }

  bool is_active() const { return mActive; }
  bool is_visible() const { return mVisible; }
  bool get_no_shine() const { return mNoShine; }
  float get_fade_time() const { return mFadeTime; }
  const QM50::str& get_free_text() const { return mFreeText; }
  void set_free_text(const QM50::str& t) { mFreeText = t; }
  void get_click_pos(float* x, float* y) const {
    if (x) *x = mClickX;
    if (y) *y = mClickY;
  }
  void set_click_pos(float x, float y) {
    mClickX = x;
    mClickY = y;
  }
  bool is_placed() const { return mPlaced; }
  void set_placed(bool p) { mPlaced = p; }
  void get_drag(float* dx, float* dy, bool* finished) const;
  const std::vector<std::unique_ptr<object_reject>>& get_rejects() const { return mRejects; }
  fx_alpha& get_fade() { return mFade; }
  const object_sound& click_sound() const { return mClickSound; }
  const object_sound& reject_sound() const { return mRejectSound; }
  const object_sound& appearing_sound() const { return mAppearSound; }
  const object_sound& disappearing_sound() const { return mDisappearSound; }

  // A handle that expires when the object is destroyed: references hold it instead of a raw
  // pointer so that they never give out a deleted object.
  std::weak_ptr<object*> handle() const { return mAlive; }
  // The same handle for the Lua functions bound to the object (core/script/luaowner.h).
  std::weak_ptr<const void> GetLuaAlive() const { return mAlive; }

 protected:
  // The eight callbacks (owned; null when not set).
  QM50::TLuaFunction* mOnInit = nullptr;
  QM50::TLuaFunction* mOnActivate = nullptr;
  QM50::TLuaFunction* mOnDeactivate = nullptr;
  QM50::TLuaFunction* mOnPrint = nullptr;
  QM50::TLuaFunction* mOnClick = nullptr;
  QM50::TLuaFunction* mOnHover = nullptr;
  QM50::TLuaFunction* mOnHoverEnd = nullptr;
  QM50::TLuaFunction* mOnSimpleDrag = nullptr;
  float mDragDx = 0.0f, mDragDy = 0.0f;
  int32_t mDragFinished = 0;
  std::vector<std::unique_ptr<object_reject>> mRejects;
  float mFadeTime = 0.0f;
  bool mVisible = false;
  object_sound mClickSound;
  object_sound mRejectSound;
  object_sound mAppearSound;
  object_sound mDisappearSound;
  object_board* mBoard = nullptr;
  object_realm* mRealm = nullptr;
  object_registry* mRegistry = nullptr;
  QM50::str mKindName;
  bool mActive = false;
  bool mNoShine = false;
  fx_alpha mFade;
  std::vector<std::unique_ptr<fx>> mEffects;
  QM50::str mFreeText;
  float mClickX = 0.0f, mClickY = 0.0f;
  bool mPlaced = false;

 private:
  std::shared_ptr<object*> mAlive;
};
