#include "board/ent_break_mngr.h"

#include <algorithm>

#include "base/debug_output.h"
#include "board/board.h"
#include "board/game_states.h"
#include "entities/ent_handler.h"
#include "objects/obj_break.h"

ent_break_mngr::ent_break_mngr() {
  mClassName = "ent_break_mngr";
  // While a break runs (the manager is clickable), nothing beneath shows hover.
  set_panel(true);
}

ent_break_mngr::~ent_break_mngr() { stop(); }

void ent_break_mngr::start(board* b, float x, float y, int32_t width, int32_t height) {
  mBoard = b;
  set_pos(x, y);
  set_size(width, height);
  mClickable = !mQueue.empty();
  ent_handler* handler = b ? b->entity_handler() : nullptr;
  if (!handler || mLayer >= 0) return;
  mLayer = handler->add_layer(b->click_validator());
  handler->add(mLayer, this);
}

void ent_break_mngr::stop() {
  ent_handler* handler = mBoard ? mBoard->entity_handler() : nullptr;
  if (handler && mLayer >= 0) handler->remove_layer(mLayer);
  mLayer = -1;
  mQueue.clear();
  mClickable = false;
}

obj_break* ent_break_mngr::front() const {
  if (mQueue.empty() || mQueue.front().alive.expired()) return nullptr;
  return mQueue.front().obj;
}

void ent_break_mngr::queue(obj_break* o) {
  if (!o) return;
  for (const entry& e : mQueue)
    if (e.obj == o && !e.alive.expired()) return;
  mQueue.push_back({o, o->handle()});
  mClickable = true;
  if (mQueue.size() == 1) start_front(true);
}

void ent_break_mngr::start_front(bool request_state) {
  obj_break* o = front();
  if (!o) return;
  o->break_start();
  if (!mBoard) return;
  if (auto* brk = dynamic_cast<break_state*>(mBoard->states().get_state(kStateBreak)))
    brk->set_object_name(o->get_name());
  if (request_state) mBoard->states().request_change(-1, kStateBreak, false, 0);
}

void ent_break_mngr::end_break() {
  mClickable = false;
  // Only the break hands back to play: a scene change asked for meanwhile (end and start
  // requested, or still pending) leads back to play itself, and a request for the game state
  // now would cut it off before the change is made.
  if (!mBoard || mBoard->change_pending() || mBoard->get_state_value() != kStateBreak) return;
  mBoard->states().request_change(-1, kStateGame, false, 0);
}

void ent_break_mngr::click(float dx, float dy) { on_click(mX + dx, mY + dy); }

void ent_break_mngr::on_click(float x, float y) {
  drop_deleted();
  obj_break* o = front();
  if (!o) return;
  // The object may be deleted by its own callbacks (a script unloading its scene).
  std::weak_ptr<object*> alive = mQueue.front().alive;
  const bool finished = o->break_click(x, y);
  if (!finished && !alive.expired()) return;
  if (!mQueue.empty() && mQueue.front().obj == o) mQueue.pop_front();
  mQueue.erase(std::remove_if(mQueue.begin(), mQueue.end(), [](const entry& e) { return e.alive.expired(); }),
               mQueue.end());
  if (mQueue.empty())
    end_break();
  else
    start_front(false);
}

void ent_break_mngr::update() { drop_deleted(); }

void ent_break_mngr::scene_shown(const entity* s) {
  drop_deleted();
  // The scene on screen shown again (a script's move to it) took the game out of the break: every
  // queued object ends, since one kept would stay open over free play. A scene newly shown keeps
  // the objects queued in it (a break restored with a saved game); those of other scenes end.
  const QM50::str name = s ? s->get_name() : QM50::str();
  const bool again = s && !mShownScene.IsEmpty() && name == mShownScene;
  mShownScene = name;
  if (mQueue.empty()) return;
  obj_break* running = front();
  bool front_left = false;
  for (auto it = mQueue.begin(); it != mQueue.end();) {
    obj_break* o = it->alive.expired() ? nullptr : it->obj;
    if (o && o->get_realm() == s && !again) {
      ++it;
      continue;
    }
    if (o) {
      debug_log("break", "%s %s; its break ends", o->get_name().c_str(),
                o->get_realm() == s ? "is shown again with its scene" : "leaves the screen with its scene");
      if (o == running) {
        front_left = true;
        o->break_abandon();
      }
    }
    it = mQueue.erase(it);
  }
  if (front_left) front_went();
}

void ent_break_mngr::drop_deleted() {
  if (mQueue.empty()) return;
  const bool front_gone = mQueue.front().alive.expired();
  mQueue.erase(std::remove_if(mQueue.begin(), mQueue.end(), [](const entry& e) { return e.alive.expired(); }),
               mQueue.end());
  if (front_gone) front_went();
}

void ent_break_mngr::front_went() {
  // The darkener the object showed goes with it.
  if (mBoard) mBoard->hide_story_darkener();
  if (mQueue.empty())
    end_break();
  else
    start_front(false);
}
