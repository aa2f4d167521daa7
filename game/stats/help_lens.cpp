/*
 * Fills a gauge by the frame's time and spends part of it on a hint that points at an object in
 * the current scene. After configure and attach the gauge starts empty, and draw raises it.
 * Changes of level go through set_fill, which keeps the ready flag, the button and the lens frame
 * in step with it. A click on the button runs use, which pays only when find_hint has found
 * something.
 */
#include "stats/help_lens.h"

#include <algorithm>

#include "base/game_text.h"
#include "board/board_services.h"
#include "board/scene.h"
#include "core/app/gamestate.h"
#include "core/base/debuglog.h"
#include "core/render/renderer.h"
#include "core/script/luatable.h"
#include "entities/ent_clock.h"
#include "entities/ent_collection.h"
#include "entities/ent_handler.h"
#include "objects/obj_get.h"
#include "objects/obj_item.h"
#include "objects/object.h"
#include "stats/stat_tirel5.h"
#include "stats/stats_conf.h"

using QM50::str;
using QM50::TLuaTable;

void help_lens_click::on_click(float, float) { (mLens->*mAct)(); }

help_lens::help_lens(stat_tirel5* panel) : mPanel(panel) { mButtonBurst.set(3.0f, 0.0f); }

// Without a table the use cost and the pointing time stay 0, as only the rate is set.
void help_lens::configure(const TLuaTable* help, bool hard) {
  if (!help) {
    QM50::DebugLog(str("stat_tirel5: stats_conf has no help table; the help gauge fills in one second"));
    mRate = 1.0f;
    return;
  }
  const float time = conf_number(*help, hard ? "time_hard" : "time");
  // The rate is gauge per second: a time of 20 gives 0.05. A time of 0 or less falls back to one
  // second, which also avoids the division by 0.
  mRate = time > 0.0f ? 1.0f / time : 1.0f;
  mUseVal = conf_number(*help, "use_val");
  mCompletion.set(conf_number(*help, "complete_time"), 0.0f);
  load_conf_sound(mCompleteSnd, help->GetString("complete_snd", str()));
  mPointingTime = conf_number(*help, "pointing_time");
}

void help_lens::attach(ent_collection* fill, ent_clock* clock, ent_2d* button, ent_part* complete_parts,
                       const TLuaTable* find_effect, ent_handler* handler, int layer) {
  mFill = fill;
  mClock = clock;
  if (mClock) mClockFace.load(kClockFace);
  mButton = button;
  mCompleteParts = complete_parts;
  add_to(handler, layer);
  if (mFill) {
    mFill->set_clickable(true);
    mFill->set_on_click(&mRefillCb);
  }
  if (mButton) mButton->set_on_click(&mButtonCb);

  if (find_effect) mFind.load(*find_effect);
  if (mButton) {
    float bx = 0.0f, by = 0.0f;
    mButton->get_pos(&bx, &by);
    if (mButtonParticles.load_system(kButtonParticles)) mButtonParticles.set_pos(bx, by);
  }
  // Goes last, once the entities are set: it makes the button unclickable and puts the lens on its
  // first frame.
  set_fill(0.0f);
}

void help_lens::add_to(ent_handler* handler, int layer) {
  if (!handler || layer < 0) return;
  if (mButton) handler->add(layer, mButton);
  if (mFill) handler->add(layer, mFill);
}

// Reaching 1 plays the sound and restarts the completion timer on each such call; draw calls this
// only below 1, so a filling gauge sets them off once.
void help_lens::set_fill(float level) {
  if (level >= 1.0f) {
    level = 1.0f;
    mReady = true;
    if (mCompleteParts) mCompleteParts->set_active(true);
    if (mCompleteSnd.variant_count() > 0) mCompleteSnd.play();
    mCompletion.restart();
    if (mButton) mButton->set_clickable(true);
  } else {
    mReady = false;
    if (mButton) mButton->set_clickable(false);
  }
  // Frames count from 1: with 11 frames, level 0.5 gives int(10 * 0.5) + 1 = 6, and the last frame
  // shows only at level 1.
  if (mFill && mFill->get_num_frames() > 0)
    mFill->set_frame(int(float(mFill->get_num_frames() - 1) * std::max(level, 0.0f)) + 1);
  mLevel = level;
}

void help_lens::use() {
  board_services* b = mPanel->services();
  if (mLevel < mUseVal) {
    if (b) b->show_description(game_text("stats_refilling"));
    return;
  }
  // The cost is taken after a successful search, so a scene with nothing useful leaves the gauge
  // full. At a cost of 0.25 the level drops from 1 to 0.75, and the button stays unclickable until
  // it is full again.
  if (find_hint()) {
    set_fill(mLevel - mUseVal);
    if (b) b->show_description(game_text("stats_help_ok"));
  } else if (b) {
    b->show_description(game_text("stats_noget"));
  }
}

void help_lens::refill_clicked() {
  if (board_services* b = mPanel->services()) b->show_description(game_text("stats_refilling"));
}

// These state writes come before the search and so happen for a failed one too; the panel's own
// count rises only with a hint found.
bool help_lens::find_hint() {
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) {
    bus->SetStateInt("++SceneHintsUsed", 0);
    bus->SetStateInt("++SessionHintsUsed", 0);
    bus->SetStateInt("++TaskHintsUsed", 0);
  }
  board_services* b = mPanel->services();
  scene* current = b ? b->get_current_scene() : nullptr;
  if (!current) return false;
  for (object* o : current->objects()) {
    if (!o || !o->is_active() || !o->is_clickable()) continue;
    const str& kind = o->get_kind_name();
    bool useful = kind == "mana" || kind == "note";
    // Both the kind name and the kind number must match before the cast to obj_get.
    if (kind == "get" && o->get_kind() == object::kKindGet) {
      object* item = static_cast<obj_get*>(o)->item().get();
      // A get a grid has filled is not there to be taken.
      useful = item && item->get_kind() == object::kKindItem && !static_cast<obj_item*>(item)->is_unique() &&
               !o->is_placed();
    }
    if (!useful) continue;
    // The first match in the scene's order wins. The services pointer is not null here, since
    // current came from it.
    point_at(o);
    mPanel->set_hints_used(mPanel->hints_used() + 1);
    if (game_sound* good = b->default_sound(14)) good->play();
    return true;
  }
  return false;
}

void help_lens::point_at(object* target) {
  float x = 0.0f, y = 0.0f;
  if (target) target->get_pos(&x, &y);
  mFind.set_offset(x, y);
  mFind.rewind();
  mFindRemaining = mPointingTime;
}

void help_lens::draw(float dt) {
  if (mLevel < 1.0f) {
    set_fill(mLevel + mRate * dt);
    if (mLevel >= 1.0f) {
      mButtonBurst.restart();
      mButtonParticles.set_active(true);
    }
  }
  if (mFill) mFill->print();
  // While the lens fills again, the clock's pie sweeps round over it with the level.
  if (mClock && !mReady) {
    mClock->set_fraction(mLevel);
    if (QM50::TRenderer* r = QM50::TRenderer::Instance()) r->SetTexture(mClockFace.get_texture());
    mClock->print();
  }
  if (mReady && mButton) mButton->print();
  // The time is taken off first, so the effect is not updated in the frame its time runs out.
  if (mFindRemaining > 0.0f) {
    mFindRemaining -= dt;
    if (mFindRemaining > 0.0f) mFind.update();
  }
  if (mButtonBurst.update()) mButtonParticles.set_active(false);
  mButtonParticles.update();
  mButtonParticles.print();
}

// The timer decides whether the particles show; set_fill restarts it when the gauge is full.
void help_lens::draw_completion() {
  mCompletion.update();
  if (mCompletion.is_running() && mCompleteParts) {
    mCompleteParts->update();
    mCompleteParts->print();
  }
}
