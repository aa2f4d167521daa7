#pragma once

// One painted location: the game objects its "scenes/<name>/scene.lua" places (the global
// array `level`, an element per object with its "kind" and "name"), its four callbacks
// ("on_load", "on_enter", "on_exit", "on_print", read from `level` as functions), a detector
// for simple drags of its objects, and the table of saved differences ("diff") whose element
// n is what object element n was bound from. A scene is the realm of its objects.
//
// Loading: create_objects (make and register the objects), load_with_diff (bind each object
// from its own element, and from the saved difference of the same element over it), then
// finish_load (init and on_init of each, on_load of the scene).

#include <functional>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "entities/dragging.h"
#include "entities/entity.h"

namespace QM50 {
class TLuaFunction;
class TLuaTable;
}  // namespace QM50

class dt_table;
class object;
class object_board;
class object_factory;
class object_registry;
class var_bind_callback_table;
class var_bind_callback;

class scene : public entity {
 public:
  explicit scene(const QM50::str& name);
  // Leaves the registry, then deletes the objects in list order, the callbacks and the diff table.
  ~scene() override;
  scene(const scene&) = delete;
  scene& operator=(const scene&) = delete;

  // What the scene's objects are made by, entered in and run through (board, factory, registry).
  void set_board(object_board* board, const object_factory* factory, object_registry* registry);

  // Makes an object for every element of the level array that names a known kind. An element
  // of unknown kind, or one repeating the non-empty name of an object made before, is logged
  // and left out (the repeated object is taken out of the registry again and freed).
  void create_objects(QM50::TLuaTable& level);
  // Makes, names, places and registers one object for element index of the level array; null
  // for an unknown kind or a name the scene lists already.
  object* create_object(const QM50::str& kind, const QM50::str& name, int index);

  // Binds every object from its own element of level and, when diff is given, from the element
  // of the same index in diff over it; declares the callbacks. The new diff table mirrors the
  // bound values by element index, so saving writes each object's differences where its
  // element stands.
  void load_with_diff(QM50::TLuaTable& level, QM50::TLuaTable* diff);
  // init and on_init of every object, make_current (the board's: the scene becomes current,
  // may be empty), on_load, and the attached effects of each object bound from its element.
  void finish_load(QM50::TLuaTable& level, const std::function<void(scene*)>& make_current = {});
  // The four callbacks read from the level table.
  void declare_callbacks(var_bind_callback& cb);

  // Completes every object's own fade at once (before a save).
  void finish_object_effects();

  void call_on_enter();
  void call_on_exit();
  // Per frame: the drag detector, every object's update, a simple drag of the object pressed,
  // then on_print.
  void update();
  // Every object's print (and debug outline when on), the between hook, then every post_print.
  void draw(const std::function<void()>& between = {});

  // The scene's simple-drag detector (press and move) and whether clicks are blocked now.
  dragging& drag_detector() { return mDrag; }
  void set_clicks_blocked(std::function<bool()> blocked) { mClicksBlocked = std::move(blocked); }
  // Runs the per-frame on_print given to it; the board's switches the message manager's send
  // logging off around it, so a send made every frame does not fill the message log.
  void set_print_runner(std::function<void(const std::function<void()>&)> runner) { mPrintRunner = std::move(runner); }
  void set_debug_outlines(bool on) { mDebugOutlines = on; }

  const QM50::str& name() const { return get_name(); }
  const std::vector<object*>& objects() const { return mList; }
  object* find(const QM50::str& name) const;
  dt_table* diff_table() const { return mDiff.get(); }
  // The element of the level array object n (0-based in the list) was made from.
  int entry_index(size_t n) const { return n < mEntries.size() ? mEntries[n] : 0; }
  object* simple_drag_object() const { return mSimpleDrag; }
  QM50::TLuaFunction* on_print_callback() const { return mOnPrint; }

 private:
  void run(QM50::TLuaFunction* callback);
  // Logs (once per run) each key of an object's element that no property of its kind read.
  void report_unread_keys(const var_bind_callback_table& cb, const QM50::TLuaTable& entry, int index,
                          const QM50::str& object_name) const;

  QM50::TLuaFunction* mOnLoad = nullptr;
  QM50::TLuaFunction* mOnEnter = nullptr;
  QM50::TLuaFunction* mOnExit = nullptr;
  QM50::TLuaFunction* mOnPrint = nullptr;
  object_board* mBoard = nullptr;
  const object_factory* mFactory = nullptr;
  object_registry* mRegistry = nullptr;
  std::unique_ptr<dt_table> mDiff;
  dragging mDrag;
  object* mSimpleDrag = nullptr;
  // The objects in creation order, each with the element it was made from.
  std::vector<object*> mList;
  std::vector<int> mEntries;
  std::function<bool()> mClicksBlocked;
  std::function<void(const std::function<void()>&)> mPrintRunner;
  bool mDebugOutlines = false;
};
