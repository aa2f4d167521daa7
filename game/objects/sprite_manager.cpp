#include "objects/sprite_manager.h"

#include "base/path_helper.h"
#include "effects/ent_texture_tirel.h"
#include "entities/prim_painter.h"
#include "properties/var_bind_callback.h"

using QM50::str;
using QM50::TVec2;

sprite_manager_2d::sprite_manager_2d() { mFadeOut.set_direction(-1); }

sprite_manager_2d::~sprite_manager_2d() {
  // The fades drop their targets before the sprites go.
  mFadeIn.set_target(nullptr);
  mFadeOut.set_target(nullptr);
}

void sprite_manager_2d::bind_vars(var_bind_callback& cb) {
  if (!cb.enter("sprites")) return;
  if (cb.is_forced()) {
    // A forced pass (writing) declares the first sprite; it adds none to a manager without any.
    if (count() > 0) bind_sprite(1, cb);
  } else {
    for (int n = 1; bind_sprite(n, cb); ++n) {
    }
  }
  cb.leave();
}

bool sprite_manager_2d::bind_sprite(int n, var_bind_callback& cb) {
  if (n < 1 || !cb.enter_index(n)) return false;
  if (n <= count()) {
    mSprites[size_t(n) - 1]->bind_vars(cb);
  } else {
    auto sprite = std::make_unique<ent_masked_sprite>();
    sprite->bind_vars(cb);
    mSprites.push_back(std::move(sprite));
  }
  cb.leave();
  return true;
}

void sprite_manager_2d::load() {
  for (auto& s : mSprites) {
    // A sprite without an image (a hit area) has nothing to resolve.
    const str resolved = s->get_file_name().IsEmpty() ? str() : get_path_helper().resolve(s->get_file_name());
    // A name the search folders do not know is kept: the texture loader reports it.
    if (!resolved.IsEmpty()) s->set_file_name(resolved);
    s->init();
  }
  mFadeIn.set_target(nullptr);
  mFadeIn.set_direction(1);
  mFadeIn.set_duration(kFadeSeconds);
  mFadeIn.finish();
  mFadeOut.set_target(nullptr);
  mFadeOut.set_direction(-1);
  mFadeOut.set_duration(kFadeSeconds);
  mFadeOut.finish();
  mPrevious = -1;
}

ent_masked_sprite* sprite_manager_2d::sprite_at(int index) const {
  return index >= 0 && index < count() ? mSprites[size_t(index)].get() : nullptr;
}

void sprite_manager_2d::select(int index, bool instant) {
  ent_masked_sprite* next = sprite_at(index);
  if (!next) return;
  if (instant) {
    // A running cross-fade ends where it was going, and a sprite that was faded out earlier
    // shows again: an instant change must not leave the new sprite transparent.
    if (!mFadeIn.is_completed()) mFadeIn.finish();
    if (!mFadeOut.is_completed()) mFadeOut.finish();
    if (next->get_alpha() == 0.0f && next != current()) next->set_alpha(1.0f);
  }
  const int before = mCurrent;
  mPrevious = mCurrent;
  mCurrent = index;
  mIndex = index;
  if (!instant && mCurrent != before) {
    // A fade-out cut by this change ends where it was going: its sprite is no longer shown and
    // must not stay part-faded for the next time it is.
    if (!mFadeOut.is_completed()) mFadeOut.finish();
    mFadeIn.set_target(next);
    mFadeIn.restart();
    if (ent_masked_sprite* prev = sprite_at(before)) {
      mFadeOut.set_target(prev);
      mFadeOut.restart();
    }
  }
}

void sprite_manager_2d::print() {
  mFadeIn.advance();
  mFadeOut.advance();
  if (ent_masked_sprite* c = current()) c->print();
  if (!mFadeOut.is_completed())
    if (ent_masked_sprite* p = previous()) p->print();
}

void sprite_manager_2d::print_at(float x, float y) {
  if (ent_masked_sprite* c = current()) c->print_at(x, y);
}

void sprite_manager_2d::print_all() {
  for (auto& s : mSprites) s->print();
}

const std::deque<TVec2>& sprite_manager_2d::current_shape() const {
  static const std::deque<TVec2> none;
  ent_masked_sprite* c = current();
  return c ? c->mPolygon : none;
}

void sprite_manager_2d::draw_debug(bool boxes, bool shapes, bool highlight) {
  prim_painter painter;
  painter.begin();
  for (int i = 0; i < count(); ++i) {
    ent_masked_sprite& s = *mSprites[size_t(i)];
    const int colour = i == mCurrent ? (highlight ? 6 : 9) : 7;
    float x = 0.0f, y = 0.0f;
    int32_t w = 0, h = 0;
    s.get_pos(&x, &y);
    s.get_size(&w, &h);
    if (boxes) {
      const float hw = float(w) / 2.0f, hh = float(h) / 2.0f;
      std::vector<TVec2> corners = {{x - hw, y - hh}, {x + hw, y - hh}, {x + hw, y + hh}, {x - hw, y + hh}};
      for (TVec2& p : corners) s.to_local(&p.x, &p.y, false);
      painter.polygon(corners, 0.0f, 0.0f, colour);
    }
    if (shapes && s.mPolygon.size() > 2) {
      std::vector<TVec2> points;
      for (const TVec2& v : s.mPolygon) {
        TVec2 p(v.x + x, v.y + y);
        s.to_local(&p.x, &p.y, false);
        points.push_back(p);
      }
      painter.polygon(points, 0.0f, 0.0f, colour);
    }
  }
}
