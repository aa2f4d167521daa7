/*
 * Finds which entity the mouse is over and sends it hover and click calls, layer by layer from the
 * top down. Each update first lets an open popup take an outside click, then runs dragging, then
 * settles the hover, and delivers a click last. The hover and drag state hold plain pointers to
 * entities, so a layer has to be cleared before its entities are deleted.
 */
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
    // The validator lives on the heap, so this pointer stays good when the layer is moved into the
    // vector or the vector grows.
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
  // Clearing comes first because it needs to find the layer in order to drop hover and drag
  // pointers into it.
  clear_layer(number);
  close_popup(number);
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

void ent_handler::open_popup(int layer, std::function<void()> close) {
  mPopupLayer = layer;
  mPopupClose = std::move(close);
}

void ent_handler::close_popup(int layer) {
  if (layer != mPopupLayer) return;
  mPopupLayer = -1;
  mPopupClose = nullptr;
}

ent_2d* ent_handler::entity_at(float x, float y, int* layer_number) {
  *layer_number = -1;
  for (auto l = mLayers.rbegin(); l != mLayers.rend(); ++l) {
    for (ent_2d* e : l->entities) {
      if (e->is_clickable() && e->hit_test(x, y) && l->validator->accept(e)) {
        *layer_number = l->number;
        return e;
      }
    }
  }
  return nullptr;
}

bool ent_handler::close_popup_by_click() {
  mouse_state& mouse = mouse_state::instance();
  float x = 0.0f, y = 0.0f;
  if (mPopupLayer < 0 || !mouse.clicked(0, &x, &y)) return false;
  int layer_number = -1;
  entity_at(x, y, &layer_number);
  // A click on empty space leaves -1 here, which differs from any open popup's number and so
  // closes it too.
  if (layer_number == mPopupLayer) return false;
  // Swallowed before update reaches the drag controller and take_click, so that the same click
  // does not also act on the scene.
  mouse.swallow(0);
  // The closing may open another popup: the one closed is forgotten first.
  std::function<void()> close = std::move(mPopupClose);
  mPopupLayer = -1;
  mPopupClose = nullptr;
  if (close) close();
  return true;
}

bool ent_handler::shows_hover(const ent_2d* e, int layer_number) const {
  if (!e || mCovered) return false;
  if (mPopupLayer >= 0 && layer_number != mPopupLayer) return false;
  for (auto l = mLayers.rbegin(); l != mLayers.rend(); ++l) {
    for (const ent_2d* other : l->entities)
      if (other != e && other->is_open_panel()) return false;
    // Layers below the entity's own cannot cover it, so the walk from the top stops here, after
    // its own layer has been checked.
    if (l->number == layer_number) break;
  }
  return true;
}

void ent_handler::update() {
  if (mDisabled) return;
  close_popup_by_click();
  mDrag.update();
  // Read only after the popup and drag steps: a close callback may clear a layer and reset
  // mHovered, and a copy taken earlier could point to a deleted entity.
  ent_2d* previous = mHovered;
  int layer_number = -1;
  const float mx = game_mouse_x(), my = game_mouse_y();
  // The click goes to the entity under the pointer; its hover shows only where nothing open
  // lies over it.
  ent_2d* under = mCovered ? nullptr : entity_at(mx, my, &layer_number);
  mHovered = shows_hover(under, layer_number) ? under : nullptr;
  if (previous && previous != mHovered) previous->on_hover_end();
  if (mHovered) mHovered->on_hover();
  // take_click comes first in the condition, so it is called even when no entity is under the
  // pointer.
  if (mouse_state::instance().take_click(0, nullptr, nullptr) && under) {
    float x = 0.0f, y = 0.0f;
    under->get_pos(&x, &y);
    under->click(mx - x, my - y);
  }
}
