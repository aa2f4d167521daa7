/*
 * Keeps the running mark of a break while the board does the queueing. A click asks for a place in
 * the queue, break_start sets the mark, and break_click or break_abandon clears it so the object
 * can be queued again.
 */
#include "objects/obj_break.h"

#include "core/app/platform.h"
#include "objects/object_board.h"
#include "properties/var_bind_callback.h"

bool voiceover_active() { return QM50::TPlatform::GetSetting("voiceoveractive", "1") == "1"; }

obj_break::obj_break() {
  mKind = kKindBreak;
  mClassName = "obj_break";
}

void obj_break::bind_vars(var_bind_callback& cb) {
  obj_sprite::bind_vars(cb);
  cb.bind(var_bind_info(&mPausesMusic, VT_BOOL, "true (default) and music will be paused, false then not.", "true"),
          "pauses_music");
}

void obj_break::click(float, float) {
  if (!mBoard) return;
  // A running break is not queued again, but the click still counts.
  if (!mRunning) mBoard->queue_break(this);
  mBoard->count_useful_click();
}

void obj_break::break_start() { mRunning = true; }

void obj_break::break_abandon() { mRunning = false; }

bool obj_break::break_click(float, float) {
  mRunning = false;
  return true;
}
