/*
 * Gives a sprite object its description: a click hands the text to the board and counts as useful
 * before object::click runs the script callback and plays the sound.
 */
#include "objects/obj_text.h"

#include "objects/object_board.h"
#include "properties/var_bind_callback.h"

obj_text::obj_text() {
  mKind = kKindTextObj;
  mClassName = "obj_text";
}

void obj_text::bind_vars(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mString, VT_GAME_STRING, "Text that appears in the scene screen when you click on it.", ""),
          "string");
  obj_sprite::bind_vars(cb);
}

void obj_text::click(float dx, float dy) {
  if (mBoard) {
    mBoard->set_description_text(mString);
    mBoard->count_useful_click();
  }
  object::click(dx, dy);
}

object* obj_text_2d::create() { return new obj_text_2d(); }
