#pragma once

// The mouse dispatcher a game window owns: layers of entities, each with a validator. Once per
// frame it finds the topmost clickable entity under the game mouse position (later layers
// first, within a layer the first added), sends hover-end, hover and click, and runs the drag
// controller first. What is open over the scene keeps the scene's hover (its tooltip, pointer
// and highlight) to itself: while the owner's window lies under another (a message box), while
// a popup is open, or beneath an open panel (ent_2d::is_open_panel), the entity under the
// pointer shows no hover; a click still reaches it where the popup or the window over it lets
// the click through.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "entities/drag_controller.h"

class entity;
class ent_2d;

class enth_validator {
 public:
  virtual ~enth_validator() = default;
  virtual bool accept(entity*) { return true; }
};

// Accepts only while the watched counter is 0 (the board's allow-click counter).
class allow_click_enth_val : public enth_validator {
 public:
  explicit allow_click_enth_val(const int32_t* counter) : mCounter(counter) {}
  bool accept(entity*) override { return !mCounter || *mCounter == 0; }

 private:
  const int32_t* mCounter;
};

class ent_handler {
 public:
  ent_handler();
  ~ent_handler();
  ent_handler(const ent_handler&) = delete;
  ent_handler& operator=(const ent_handler&) = delete;

  // Appends a layer on top and returns its number; a null validator is replaced by an
  // accept-all one the handler owns. Numbers are never given twice.
  int add_layer(enth_validator* v);
  // Appends the entity to the layer; returns its position there, -1 for a layer that does not exist.
  int add(int layer, ent_2d* e);
  // Empties the layer. Hover and drag state that points into it are dropped without calls
  // into the entities, so the owner may delete them right after.
  void clear_layer(int layer);
  // Empties the layer and takes it out; the other layers keep their numbers and order. An owner
  // that goes before the handler removes its layer, so layers do not pile up.
  void remove_layer(int layer);
  bool validate(int layer, ent_2d* e);
  // Disabling forgets the hovered entity without sending it on_hover_end.
  void set_disabled(bool d);
  bool is_disabled() const { return mDisabled; }
  // Set by the owner's window each frame: another window lies over it (a message box).
  void set_covered(bool c) { mCovered = c; }
  // Once per draw pass of the owning window.
  void update();

  // An open panel over the scene (the objectives chart): while it is open, a click on anything
  // but the entities of its layer closes it through close and does nothing else (no click, no
  // drag). A later open replaces it; close_popup forgets the layer's.
  void open_popup(int layer, std::function<void()> close);
  void close_popup(int layer);
  bool popup_open() const { return mPopupLayer >= 0; }

  // The entity whose hover shows (null where what is open over it hides it).
  ent_2d* get_hovered() const { return mHovered; }
  // The layers there are now.
  int layer_count() const { return int(mLayers.size()); }
  drag_controller& get_drag_controller() { return mDrag; }

 private:
  struct layer {
    int number = 0;
    std::vector<ent_2d*> entities;
    enth_validator* validator = nullptr;
    std::unique_ptr<enth_validator> owned;
  };
  layer* find_layer(int number);
  // The topmost clickable entity under the point, and the number of its layer (-1 for none).
  ent_2d* entity_at(float x, float y, int* layer_number);
  // An open popup's outside click: taken and closes it. True when so.
  bool close_popup_by_click();
  // Whether the entity found under the pointer on the layer shows its hover: not beneath an open
  // panel (one on a layer above, or another one on its own layer) nor outside an open popup.
  bool shows_hover(const ent_2d* e, int layer_number) const;

  // Bottom to top.
  std::vector<layer> mLayers;
  int mNextNumber = 0;
  bool mDisabled = false;
  bool mCovered = false;
  ent_2d* mHovered = nullptr;
  drag_controller mDrag;
  int mPopupLayer = -1;
  std::function<void()> mPopupClose;
};
