#include "entities/ent_handler.h"

#include "base/game_mouse.h"
#include "entities/ent_2d.h"
#include "entities/mouse_state.h"

ent_handler::ent_handler() = default;
ent_handler::~ent_handler() = default;

int ent_handler::add_layer(enth_validator* v) {
  if (!v) {
    mOwnedValidators.push_back(std::make_unique<enth_validator>());
    v = mOwnedValidators.back().get();
  }
  mLayers.push_back(layer{{}, v});
  return int(mLayers.size()) - 1;
}

int ent_handler::add(int l, ent_2d* e) {
  if (l < 0 || l >= int(mLayers.size())) return -1;
  mLayers[size_t(l)].entities.push_back(e);
  return int(mLayers[size_t(l)].entities.size()) - 1;
}

void ent_handler::clear_layer(int l) {
  if (l < 0 || l >= int(mLayers.size())) return;
  for (ent_2d* e : mLayers[size_t(l)].entities) {
    if (e == mHovered) mHovered = nullptr;
    mDrag.forget(e);
  }
  mLayers[size_t(l)].entities.clear();
}

bool ent_handler::validate(int l, ent_2d* e) {
  if (l < 0 || l >= int(mLayers.size())) return false;
  return mLayers[size_t(l)].validator->accept(e);
}

void ent_handler::set_disabled(bool d) {
  mDisabled = d;
  if (d) mHovered = nullptr;
}

void ent_handler::update() {
  if (mDisabled) return;
  mDrag.update();
  ent_2d* previous = mHovered;
  mHovered = nullptr;
  const float mx = game_mouse_x(), my = game_mouse_y();
  for (auto l = mLayers.rbegin(); l != mLayers.rend() && !mHovered; ++l) {
    for (ent_2d* e : l->entities) {
      if (e->is_clickable() && e->hit_test(mx, my) && l->validator->accept(e)) {
        mHovered = e;
        break;
      }
    }
  }
  if (previous && previous != mHovered) previous->on_hover_end();
  if (mHovered) mHovered->on_hover();
  if (mouse_state::instance().take_click(0, nullptr, nullptr) && mHovered) {
    float x = 0.0f, y = 0.0f;
    mHovered->get_pos(&x, &y);
    mHovered->click(mx - x, my - y);
  }
}
