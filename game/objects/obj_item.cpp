/*
 * Implements an inventory item with a limited number of uses and a counter drawn over its sprite.
 * Collecting puts it into the board's inventory; taking it plays the pick sound and runs on_take.
 * Using another item on it only checks whether the two go together, while make_use spends a use
 * and retires the item at zero. Binding has to come before init, which loads the sound named by
 * the bound material.
 */
#include "objects/obj_item.h"

#include "base/game_script.h"
#include "core/script/luafunction.h"
#include "core/script/script.h"
#include "core/text/textgraphic.h"
#include "objects/object_board.h"
#include "objects/sprite_manager.h"
#include "properties/var_bind_callback.h"
#include "base/game_sound.h"

using QM50::str;

namespace {

// Items without a board share this one static board, so the calls below need no null check.
object_board& board_of(object_board* b) {
  static object_board fallback;
  return b ? *b : fallback;
}

}  // namespace

obj_item::obj_item() {
  mKind = kKindItem;
  mClassName = "obj_item";
  mKindPrefix = "item";
  // The counter's look comes from the game script's globals (0 and empty when absent).
  text_params p;
  p.text = "1";
  p.flags = 2 + 8;  // right, bottom
  if (QM50::TScript* script = game_script()) {
    p.width = int32_t(script->GetGlobalNumber("uses_text_dx"));
    p.height = int32_t(script->GetGlobalNumber("uses_text_dy"));
    p.font = script->GetGlobalString("uses_text_font");
    p.size = int32_t(script->GetGlobalNumber("uses_text_size"));
  } else {
    p.width = p.height = p.size = 0;
  }
  // Kept as the base size, because drawing sets the graphic's font size each time and the reduced
  // size must not be reduced again.
  mCounterSize = p.size;
  mCounter.set_params(p);
}

obj_item::~obj_item() {
  delete mOnGet;
  delete mOnUse;
  delete mOnTake;
}

void obj_item::bind_vars(var_bind_callback& cb) {
  obj_sprite::bind_vars(cb);
  cb.bind(var_bind_info(&mUses, VT_INT, "How many times the item can be used.", "1"), "uses");
  // Defaults to the uses just read, so it is written back only when it differs.
  cb.bind(var_bind_info(&mCurrentUses, VT_INT,
                        "How many uses the item currently has. This has only something to do with persistence.",
                        str::Format("%i", mUses)),
          "current_uses");
  cb.bind(var_bind_info(&mMaxUses, VT_INT,
                        "Max uses. If this is set to a number greater than zero, uses will be shown a percentage "
                        "instead of an amount.",
                        ""),
          "max_uses");
  cb.bind(var_bind_info(&mUnique, VT_BOOL,
                        "If set to true you con only have one of those in the inventary. If it came from a get "
                        "object, the get object will not be deactivated.",
                        "false"),
          "unique");
  bind_owned_callback(cb, mOnGet,
                      "Called when uses clicks on the obj_get and \"spawn process\" begins to happen (animation).",
                      "on_get");
  bind_owned_callback(cb, mOnUse, "Called when the item is used successfully on an scene item.", "on_use");
  bind_owned_callback(cb, mOnTake, "Called when the item picked from the inventory.", "on_take");
  cb.bind(var_bind_info(&mUsedBy, VT_OBJLIST, "List of item objects that can be used with this item.", "", mRegistry),
          "used_by");
  cb.bind(var_bind_info(&mMat, VT_STRING,
                        "Sound when picking this item. Could be a material name, a sound file, or leave empty to use "
                        "the default sound. Check assets/scenes/mats.lua",
                        ""),
          "mat");
}

void obj_item::init() {
  obj_sprite::init();
  // The board's default pick sound is passed along for items that name none.
  load_sound(mPickSound, mMat, board_of(mBoard).default_item_pick_sound());
}

str obj_item::counter_text() const {
  if (mMaxUses < 1) return str::Format("%i", mCurrentUses);
  // Multiplies before dividing so the fraction is not lost, in 64 bits so that large counts do not
  // overflow: 1 of 3 uses shows 33%.
  return str::Format("%i%%", int32_t(int64_t(mCurrentUses) * 100 / mMaxUses));
}

int32_t obj_item::counter_font_size() const {
  // Percentages are longer than plain counts and get 70% of the base size, rounded down: 25
  // becomes 17.
  return mMaxUses < 1 ? mCounterSize : int32_t(float(mCounterSize) * 0.7f);
}

void obj_item::print_at(float x, float y) {
  if (sprite_manager* m = get_sprite_manager()) m->print_at(x, y);
  if (!shows_counter()) return;
  mCounterText = counter_text();
  if (QM50::TTextGraphic* g = mCounter.get_graphic()) g->SetFontSize(counter_font_size());
  mCounter.set_text(mCounterText);
  // Black copy one pixel right and down first, then the white text over it. Both colours are set
  // on every draw, so neither depends on the previous one.
  mCounter.set_color(0x000000);
  mCounter.print_at(x + 1.0f, y + 1.0f);
  mCounter.set_color(0xFFFFFF);
  mCounter.print_at(x, y);
}

bool obj_item::use_item(object* item, float, float) {
  auto* other = dynamic_cast<obj_item*>(item);
  // The list belongs to the item being used on, and the uses tested are those of the incoming one.
  // Nothing is spent here. A null or an object that is not an item goes to the rejection below.
  if (other && mUsedBy.contains(other) && other->mCurrentUses > 0) {
    board_of(mBoard).request_state(1);
    return true;
  }
  reject(item);
  return false;
}

bool obj_item::matches(const object_realm*, const str& name) const { return name == mName; }

void obj_item::on_collected() {
  // Added to the inventory before on_get runs, so the script finds the item already there.
  board_of(mBoard).inventory_add_item(this);
  run_function(mOnGet);
  mReturnSlot = -1;
  if (game_sound* s = mPickSound.get()) s->play();
}

void obj_item::take() {
  if (game_sound* s = mPickSound.get()) s->play();
  run_function(mOnTake);
}

void obj_item::make_use() {
  // The callback runs before the count drops: on the last use it still sees 1, and only then does
  // the item reach 0, leave the inventory and become inactive.
  run_function(mOnUse);
  spend_use();
  if (mCurrentUses <= 0) {
    board_of(mBoard).inventory_remove_item(this);
    set_active(false);
  }
}

void obj_item::spend_use() {
  // The count stops at zero, so a further make_use does not push it negative.
  if (mCurrentUses > 0) --mCurrentUses;
}
