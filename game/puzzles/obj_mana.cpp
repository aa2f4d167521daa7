#include "puzzles/obj_mana.h"

#include "base/game_text.h"
#include "board/board_services.h"
#include "core/app/gamestate.h"
#include "objects/object_board.h"
#include "properties/var_bind_callback.h"
#include "puzzles/obj_power.h"
#include "base/game_sound.h"
#include "stats/stat_tirel5.h"

using QM50::str;

namespace {
// The board's default sound of a jewel piece ("sounds/general/def_gem.ogg").
constexpr size_t kGemSound = 11;
}  // namespace

obj_mana::obj_mana() {
  mKind = kKindMana;
  mClassName = "obj_mana";
}

void obj_mana::bind_vars(var_bind_callback& cb) {
  obj_sprite::bind_vars(cb);
  if (mBoard) {
    auto* b = dynamic_cast<board_services*>(mBoard);
    mBoard->bind_sound_property(cb, mUseSound, b ? b->default_sound(kGemSound) : nullptr,
                                "Played when the object is being used.", "use_sound");
  } else {
    cb.bind(var_bind_info(&mUseSound.name, VT_STRING, "Played when the object is being used.", ""), "use_sound");
  }
}

void obj_mana::click(float, float) {
  // A piece in flight is not taken twice.
  mClickable = false;
  if (!fly_to_stat_icon(this)) on_collected();
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) {
    bus->SetStateInt("++SceneTirelPiecesCollected", 0);
    bus->SetStateInt("++SceneUsefulClicks", 0);
  }
}

void obj_mana::on_collected() {
  stat_tirel5* s = collectable_stat_manager(this);
  // The line first: the first piece's message box, which says the same, takes its place.
  if (s && s->acquisition_order().empty() && mBoard) mBoard->set_description_text(game_text(str(kNoStatsText)));
  mLastTaken = s && s->add_mana();
  if (mLastTaken)
    if (game_sound* snd = mUseSound.get()) snd->play();
  set_active(false);
}
