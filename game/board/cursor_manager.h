#pragma once

// The mouse pointer: nothing (0), the system pointer (1) or one of the game's pointer images
// (2 and up, in the order of "misc/pointers/cursor_conf.lua"), drawn by the game at the pointer
// position. tirel_cursor also follows the pointer id wanted by the entity under the mouse.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/base/str.h"

namespace QM50 {
class TTexture;
}

class cursor_manager {
 public:
  // One image pointer: the image (null when it did not load: it draws nothing) and its offsets.
  struct pointer_image {
    std::shared_ptr<QM50::TTexture> texture;
    int32_t cx = 0;
    int32_t cy = 0;
    // Shows nothing ("hides = true"): the pointer is hidden whatever the player's choice of
    // pointers.
    bool hides = false;
  };

  cursor_manager();
  virtual ~cursor_manager();
  cursor_manager(const cursor_manager&) = delete;
  cursor_manager& operator=(const cursor_manager&) = delete;

  // Runs the configuration file, loads its images and selects the system pointer.
  void load_config();
  // Ids past the last loaded pointer are refused (nothing changes), as are the image ids while
  // the player's custom-cursor option is off, except a pointer that hides: that one is taken,
  // and an image id refused while it is selected brings the system pointer back.
  void set_pointer(int32_t id);
  // A name the configuration lacks selects the system pointer instead, with one log line the
  // first time it is asked for.
  void set_pointer_by_name(const QM50::str& name);
  // Hides the pointer, or restores the one applied before hiding.
  void hide(bool hide);
  bool has_pointer() const { return mSelected != 0; }
  // Applies the selected id to the system pointer's visibility.
  virtual void update();
  // Draws the selected image pointer at the game's pointer position.
  void draw() const;

  int32_t selected_id() const { return mSelected; }
  int32_t applied_id() const { return mApplied; }
  int32_t hot_x() const { return mHotX; }
  int32_t hot_y() const { return mHotY; }
  // Ids 0 and 1 and one per configured image.
  int32_t pointer_count() const { return mImages.size() < 2 ? 2 : int32_t(mImages.size()); }
  int32_t id_of(const QM50::str& name) const;
  const pointer_image* image(int32_t id) const;

 protected:
  // Draws the image (which has a texture) at the game's pointer position, by its offsets.
  static void draw_at_mouse(const pointer_image& p);

  std::map<QM50::str, int32_t> mNames;
  std::vector<pointer_image> mImages;
  int32_t mApplied = 0;
  const pointer_image* mCurrent = nullptr;
  int32_t mHotX = 0;
  int32_t mHotY = 0;
  int32_t mSelected = 0;
};

class tirel_cursor : public cursor_manager {
 public:
  // The game's own pointer of free play in a scene: the first image pointer.
  static constexpr int32_t kGamePointer = 2;

  // The pointer id the entity under the mouse wants, or -1 when there is none; the board gives
  // it its entity handler's answer.
  using hover_source = std::function<int32_t()>;
  void set_hover_source(hover_source source) { mHover = std::move(source); }

  // The pointer shown over nothing and over entities that want the plain pointer (1): the
  // board sets the game's pointer while the player moves freely in a scene, 0 otherwise (then
  // nothing under the mouse leaves the pointer as it is). A change takes effect at the next
  // update.
  void set_default_pointer(int32_t id);
  int32_t default_pointer() const { return mDefault; }
  // The pointer to go back to when a puzzle gives up its own: the default one, else the system
  // pointer.
  int32_t rest_pointer() const { return mDefault != 0 ? mDefault : 1; }

  // While a pointer is selected and the pointer moves onto something that wants another one
  // (an entity, or nothing: the default pointer), switches to it; then applies. A pointer a
  // state or puzzle selected stays until the pointer moves onto something else.
  void update() override;

  // Draws the pointer over every window, once a frame after all of them. Over the scene (its
  // window not lying under another) the selected pointer shows as update applied it; over any
  // other window (a message box, a hint, a page, the pause window, the menus) the game's own
  // arrow is drawn, or the system pointer shows when the player chose it. The system pointer is
  // shown exactly where the game draws none, so there is always one pointer, never two; also
  // before the first mouse event, while the game does not know where the pointer is.
  void draw_over_windows(bool over_scene) const;

 private:
  static constexpr int32_t kUnknown = -2;
  hover_source mHover;
  int32_t mDefault = 0;
  // What the pointer was over at the last update: the pointer it wanted (-1 none, kUnknown
  // before the first update and after a change of the default).
  int32_t mLastWanted = kUnknown;
};

// The game's pointer; null before the game manager made it. Setting takes ownership.
tirel_cursor* game_cursor();
void set_game_cursor(tirel_cursor* cursor);
