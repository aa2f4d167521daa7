#include "entities/ent_handler.h"

#include "base/game_mouse.h"
#include "entities/ent_2d.h"
#include "entities/mouse_state.h"

ent_handler::ent_handler() = default;
ent_handler::~ent_handler() = default;

ent_handler::layer* ent_handler::find_layer(int number) {
  for (layer& l : mLayers)
    if (l.number == number) return &l;
  return nullptr;
}

int ent_handler::add_layer(enth_validator* v) {
  layer l;
  l.number = mNextNumber++;
  if (!v) {
    l.owned = std::make_unique<enth_validator>();
    v = l.owned.get();
  }
  l.validator = v;
  mLayers.push_back(std::move(l));
  return mLayers.back().number;
}

int ent_handler::add(int number, ent_2d* e) {
  layer* l = find_layer(number);
  if (!l) return -1;
  l->entities.push_back(e);
  return int(l->entities.size()) - 1;
}

void ent_handler::clear_layer(int number) {
  layer* l = find_layer(number);
  if (!l) return;
  for (ent_2d* e : l->entities) {
    if (e == mHovered) mHovered = nullptr;
    mDrag.forget(e);
  }
  l->entities.clear();
}

void ent_handler::remove_layer(int number) {
  clear_layer(number);
  for (auto it = mLayers.begin(); it != mLayers.end(); ++it)
    if (it->number == number) {
      mLayers.erase(it);
      return;
    }
}

bool ent_handler::validate(int number, ent_2d* e) {
  layer* l = find_layer(number);
  return l && l->validator->accept(e);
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
