/*
 * Carries what game objects share: bound properties, script callbacks, sounds, effects, fading and
 * the rejection of items. Binding fills the fields, init then loads the appearing and disappearing
 * sounds and sets up the fade, and from there update advances the effects while print advances the
 * fade and decides visibility. Script callbacks go through run_function to the board, or to a
 * shared default board when the object has none. The object owns its callbacks, rejects and
 * effects, while a sound may be owned or borrowed from the board's defaults.
 */
#include "objects/object.h"

#include "base/game_random.h"
#include "core/script/luafunction.h"
#include "effects/fx.h"
#include "entities/prim_painter.h"
#include "objects/object_board.h"
#include "objects/object_registry.h"
#include "properties/datatype.h"
#include "properties/var_bind_callback.h"
#include "base/game_sound.h"

using QM50::str;

namespace {

// Objects made without a board (tests, tools) use one with the defaults.
object_board& fallback_board() {
  static object_board board;
  return board;
}

}  // namespace

void bind_owned_callback(var_bind_callback& cb, QM50::TLuaFunction*& slot, const char* description, const char* key) {
  // The slot owns its function, and binding may put a new one in it. The old one is deleted only
  // if the slot really changed; otherwise a binding that leaves the value alone would leave a
  // dangling pointer.
  QM50::TLuaFunction* before = slot;
  cb.bind(var_bind_info(&slot, VT_FUNCTION, description), key);
  if (before && before != slot) delete before;
}

object_reject::~object_reject() { delete on_reject; }

void object_sound::reset() {
  sound = nullptr;
  owned.reset();
}

void object_sound::own(std::unique_ptr<game_sound> s) {
  owned = std::move(s);
  sound = owned.get();
}

// For a borrowed sound: owned stays empty, so the sound is not freed with this object. own() does
// the opposite and points sound at what it now holds.
void object_sound::share(game_sound* s) {
  owned.reset();
  sound = s;
}

// The handle is a shared pointer to this object's address. Others keep weak copies and find them
// expired once the destructor resets it.
object::object() : mAlive(std::make_shared<object*>(this)) {
  mKind = kKindObject;
  mClassName = "object";
  mKindPrefix = "obj";
}

object::~object() {
  // References see the handle expire first, so none of them gives this object out again.
  mAlive.reset();
  mRejects.clear();
  mEffects.clear();
  for (QM50::TLuaFunction** f : {&mOnInit, &mOnActivate, &mOnDeactivate, &mOnPrint, &mOnClick, &mOnHover,
                                 &mOnHoverEnd, &mOnSimpleDrag}) {
    delete *f;
    *f = nullptr;
  }
  if (mRegistry) mRegistry->remove_object(this);
  object_board& board = mBoard ? *mBoard : fallback_board();
  // Otherwise the board would keep a pointer to a destroyed object as its current one.
  if (board.current_object() == this) board.set_current_object(nullptr);
}

object* object::create_dummy() { return new object(); }

void object::bind_vars(var_bind_callback& cb) {
  ent_2d::bind_vars(cb);
  object_board& board = mBoard ? *mBoard : fallback_board();
  var_bind_info kind(&mKindName, VT_STRING,
                     "Kind of the object. Handled automatically; don't touch unless you wear glasses.", "");
  cb.bind(kind, "kind");
  cb.bind(var_bind_info(&mActive, VT_BOOL, "Object active or not. If inactive it's not shown until activated.", "false"),
          "active");
  cb.bind(var_bind_info(&mNoShine, VT_BOOL, "This object will not emit a helping shine.", "false"), "no_shine");
  cb.bind(var_bind_info(&mFadeTime, VT_FLOAT, "How long a fade effect lasts.", "0"), "fade_time");
  bind_owned_callback(cb, mOnClick, "Function executed when the object is clicked.", "on_click");
  bind_owned_callback(cb, mOnActivate, "Function executed when the object is activated.", "on_activate");
  bind_owned_callback(cb, mOnDeactivate, "Function executed when the object is deactivated.", "on_deactivate");
  bind_owned_callback(cb, mOnPrint, "Function executed on every frame.", "on_print");
  bind_owned_callback(cb, mOnInit, "Function executed when the object is initialized.", "on_init");
  bind_owned_callback(cb, mOnHover, "Function executed when the object pointed.", "on_hover");
  bind_owned_callback(cb, mOnHoverEnd, "Function executed when the object just left being pointed.", "on_hover_end");
  bind_owned_callback(cb, mOnSimpleDrag, "Function executed when the user drags holding mouse on object.", "on_simple_drag");
  board.bind_sound_property(cb, mClickSound, board.default_click_sound(), "Played when the object is clicked.",
                            "click_sound");
  board.bind_sound_property(cb, mRejectSound, board.default_reject_sound(),
                            "Played when the object refuses to be used.", "reject_sound");
  cb.bind(var_bind_info(&mAppearSound.name, VT_STRING,
                        "Sound when appearing. Could be a material name, a sound file, or leave empty to use the "
                        "default sound. Check assets/scenes/mats.lua",
                        ""),
          "activating_snd");
  cb.bind(var_bind_info(&mDisappearSound.name, VT_STRING,
                        "Sound when disappearing. Could be a material name, a sound file, or leave empty to use the "
                        "default sound. Check assets/scenes/mats.lua",
                        ""),
          "deactivating_snd");
  cb.bind(var_bind_info(&mFreeText, VT_STRING, "Free text used from scripts.", ""), "free_text");
  bind_rejects(cb);
}

void object::bind_rejects(var_bind_callback& cb) {
  if (!cb.enter("rejects")) return;
  if (!cb.is_forced()) {
    // Indices are probed from 1 up to the first gap: with entries 1, 2 and 4 only 1 and 2 are
    // bound. The probe leaves the entry again because bind_reject enters it itself.
    for (int n = 1;; ++n) {
      if (!cb.enter_index(n)) break;
      cb.leave();
      bind_reject(n, cb);
    }
  }
  cb.leave();
}

void object::bind_reject(int n, var_bind_callback& cb) {
  // n counts from 1. Binding entry 3 on an empty list creates three rejects and fills the one at
  // position 2. Each is allocated separately, so growing the list does not move fields already
  // bound.
  if (!cb.enter_index(n)) return;
  while (mRejects.size() < size_t(n)) mRejects.push_back(std::make_unique<object_reject>());
  object_reject& r = *mRejects[size_t(n) - 1];
  cb.bind(var_bind_info(&r.item_name, VT_STRING, "Name of the item that is rejected.", ""), "item_name");
  cb.bind(var_bind_info(&r.text, VT_GAME_STRING, "String that is displayed.", ""), "text");
  bind_owned_callback(cb, r.on_reject, "Function executed when the item is rejected.", "on_reject");
  cb.leave();
}

void object::bind_center_vars(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mX, VT_FLOAT, "x pos for the center.", "0"), "x");
  cb.bind(var_bind_info(&mY, VT_FLOAT, "y pos for the center.", "0"), "y");
}

void object::bind_effects(var_bind_callback& cb) {
  if (!cb.enter("effects")) return;
  for (auto& e : mEffects) {
    if (!cb.enter(e->get_name())) continue;
    e->declare_properties(cb);
    cb.leave();
  }
  cb.leave();
}

void object::load_sound(object_sound& out, const str& name, game_sound* default_sound) {
  object_board& board = mBoard ? *mBoard : fallback_board();
  if (name.IsEmpty()) {
    // An empty name borrows the default, which may be null; a given name opens a sound that this
    // object owns.
    out.share(default_sound);
  } else {
    out.own(board.open_object_sound(name));
  }
  out.resolved_name = name;
  // Set even when no sound was obtained, so resolved means the name was dealt with, not that there
  // is something to play.
  out.resolved = true;
  if (out.sound) board.list_sound(mRealm, out.sound);
}

void object::init() {
  // mActive comes straight from the bound data here, without set_active, so an object that starts
  // active plays no sound and runs no on_activate.
  mClickable = mActive;
  mFade.set_duration(mFadeTime);
  mFade.set_target(this);
  object_board& board = mBoard ? *mBoard : fallback_board();
  load_sound(mAppearSound, mAppearSound.name, board.default_appearing_sound());
  load_sound(mDisappearSound, mDisappearSound.name, board.default_disappearing_sound());
}

void object::run_function(QM50::TLuaFunction* callback) {
  if (!callback) return;
  (mBoard ? *mBoard : fallback_board()).call_object_callback(this, callback);
}

void object::update() {
  (mBoard ? *mBoard : fallback_board()).set_current_object(this);
  // An effect's script may attach another effect to this object (the list grows under the
  // walk): effects attached now start with the next update.
  const size_t count = mEffects.size();
  for (size_t i = 0; i < count && i < mEffects.size(); ++i) mEffects[i]->advance();
}

void object::print() {
  mFade.advance();
  // An inactive object stays visible while its fade or an effect is unfinished. With a fade time
  // of 0.5, a deactivated object is shown for another half second, and on_print keeps running
  // until then.
  mVisible = mActive;
  if (!mFade.is_completed()) mVisible = true;
  for (size_t i = 0; i < mEffects.size(); ++i) {
    mEffects[i]->on_print();
    if (!mEffects[i]->is_completed()) mVisible = true;
  }
  if (mVisible) run_function(mOnPrint);
}

void object::print_at(float, float) { mVisible = mActive; }

void object::on_hover() { run_function(mOnHover); }

void object::on_hover_end() { run_function(mOnHoverEnd); }

void object::click(float dx, float dy) {
  float x = 0.0f, y = 0.0f;
  get_pos(&x, &y);
  // dx and dy are offsets from the object's position: at (100, 50) a click of (5, -3) is stored as
  // (105, 47). It is stored before on_click runs so that the script can use it.
  mClickX = x + dx;
  mClickY = y + dy;
  run_function(mOnClick);
  if (game_sound* s = mClickSound.get()) s->play();
}

void object::set_active(bool active) {
  // Fade, sounds and clickability change only on a real change of state; the callback at the end
  // runs on every call, even one that repeats the current state.
  if (active != mActive) {
    if (active) {
      mFade.set_direction(1);
      if (game_sound* s = mAppearSound.get()) s->play();
    } else {
      mFade.set_direction(-1);
      if (game_sound* s = mDisappearSound.get()) s->play();
      // An appearing sound still playing is cut off, so it does not run on over the disappearing
      // one.
      if (game_sound* s = mAppearSound.get(); s && s->is_playing()) s->stop();
    }
    mFade.restart();
    mClickable = active;
  }
  mActive = active;
  run_function(mActive ? mOnActivate : mOnDeactivate);
}

const std::vector<str>& object::item_reject_texts() const {
  static const std::vector<str> none;
  return none;
}

str object::reject(object* item) {
  if (game_sound* s = mRejectSound.get()) s->play();
  str text;
  const str item_name = item ? item->get_name() : str();
  for (auto& r : mRejects) {
    // The first match wins, and "*" matches every item, so entries after a "*" are not reached. A
    // null item has an empty name.
    if (r->item_name == item_name || r->item_name == "*") {
      text = r->text;
      run_function(r->on_reject);
      break;
    }
  }
  object_board& board = mBoard ? *mBoard : fallback_board();
  // The text comes from the matching reject, else at random from the item's own texts, else from
  // the board. A match with an empty text has still run its callback.
  if (text.IsEmpty()) {
    const std::vector<str>* own = item ? &item->item_reject_texts() : nullptr;
    if (own && !own->empty())
      text = dt_lookup_game_text((*own)[size_t(random_int(int32_t(own->size())))]);
    else
      text = board.random_reject_text();
  }
  board.show_description(text);
  return text;
}

bool object::use_item(object* item, float, float) {
  reject(item);
  return false;
}

// Realms are compared by address, so equal names in two realms do not match.
bool object::matches(const object_realm* realm, const str& name) const { return realm == mRealm && name == mName; }

void object::simple_drag(float dx, float dy, bool finished) {
  // Without a callback or while not clickable, nothing is stored, and get_drag keeps giving the
  // values of the last drag that was accepted.
  if (!mOnSimpleDrag || !mClickable) return;
  mDragDx = dx;
  mDragDy = dy;
  mDragFinished = finished ? 1 : 0;
  run_function(mOnSimpleDrag);
}

void object::get_drag(float* dx, float* dy, bool* finished) const {
  if (dx) *dx = mDragDx;
  if (dy) *dy = mDragDy;
  if (finished) *finished = mDragFinished != 0;
}

void object::attach_effect(std::unique_ptr<fx> effect) {
  if (!effect) return;
  // The effect is given its target before it joins the list, because update and print may call it
  // from then on.
  effect->set_target(this);
  mEffects.push_back(std::move(effect));
}

void object::draw_debug_outline(bool, bool, bool c) {
  float x = 0.0f, y = 0.0f;
  int32_t w = 0, h = 0;
  get_pos(&x, &y);
  get_size(&w, &h);
  const float hw = float(w) / 2.0f, hh = float(h) / 2.0f;
  prim_painter painter;
  painter.begin();
  // The position is the center: a 40 by 20 object at (100, 50) gets corners from (80, 40) to (120,
  // 60). Rotation is not taken into account.
  painter.polygon({{x - hw, y - hh}, {x + hw, y - hh}, {x + hw, y + hh}, {x - hw, y + hh}}, 0.0f, 0.0f, c ? 6 : 9);
}
