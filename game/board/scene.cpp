/*
 * Carries one scene's objects from its Lua level array through loading, per-frame updates and
 * drawing. mList and mEntries grow in step: object n was made from element mEntries[n], and both
 * binding passes use that number to reach the right element and its mirror in the diff table.
 * load_with_diff declares the callbacks that finish_load and the later frames run. The scene owns
 * its objects, callbacks and diff table, but only borrows the board, factory and registry, which
 * set_board must supply before objects are created.
 */
#include "board/scene.h"

#include <lua.hpp>

#include <set>
#include <string>

#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "objects/object.h"
#include "objects/object_board.h"
#include "objects/object_factory.h"
#include "objects/object_loader.h"
#include "objects/object_registry.h"
#include "properties/dt_table.h"
#include "properties/var_bind_callback_table.h"

using QM50::str;
using QM50::TLuaFunction;
using QM50::TLuaTable;

namespace {

// Binds a callback; a function the binding replaces is the scene's own and is deleted.
void bind_callback(var_bind_callback& cb, TLuaFunction*& slot, const char* description, const char* key) {
  TLuaFunction* before = slot;
  cb.bind(var_bind_info(&slot, VT_FUNCTION, description), key);
  // An unchanged pointer means the binding left the old function in the slot, so deleting it would
  // leave the slot dangling.
  if (before && before != slot) delete before;
}

// Keys of an element that the object's kind does not read are mistakes of the content ("on_click"
// for "on_click_fnc"): each is logged once per run.
void log_unread_key_once(const str& scene_name, int index, const str& object_name, const str& key) {
  static std::set<std::string> logged;
  // Element 3 of scene "hall" with the key "on_click" gives "hall/3/on_click". The set is static,
  // so loading the scene again does not repeat the message.
  const std::string id = str::Format("%s/%d/%s", scene_name, index, key).c_str();
  if (!logged.insert(id).second) return;
  DebugLog(str::Format("scene %s: scenes/%s/scene.lua, element %d (\"%s\"): no property of its kind reads the key \"%s\"",
                       scene_name, scene_name, index, object_name, key));
}

}  // namespace

void scene::report_unread_keys(const var_bind_callback_table& cb, const TLuaTable& entry, int index,
                               const str& object_name) const {
  // The effects are bound once the scene has loaded (finish_load).
  static const std::set<std::string> kReadElsewhere = {"effects"};
  for (const str& key : cb.unread_keys(entry, kReadElsewhere)) log_unread_key_once(mName, index, object_name, key);
}

scene::scene(const str& name) {
  mKind = kKindScene;
  mClassName = "scene";
  mName = name;
}

scene::~scene() {
  // A pass of its own before any delete, so the registry holds no pointer to an object already
  // freed while the others are still being destroyed.
  if (mRegistry)
    for (object* o : mList) mRegistry->remove_object(o);
  mSimpleDrag = nullptr;
  for (object* o : mList) delete o;
  mList.clear();
  delete mOnLoad;
  delete mOnEnter;
  delete mOnExit;
  delete mOnPrint;
  mDiff.reset();
}

void scene::set_board(object_board* board, const object_factory* factory, object_registry* registry) {
  // None of the three is owned. The registry must outlive the scene, because the destructor still
  // calls it.
  mBoard = board;
  mFactory = factory;
  mRegistry = registry;
}

void scene::create_objects(TLuaTable& level) {
  // Lua arrays count from 1, and the first missing element ends the loop: with element 3 absent,
  // element 4 is not reached.
  for (int n = 1;; ++n) {
    std::unique_ptr<TLuaTable> entry(level.GetTableAt(n));
    if (!entry) break;
    // A name that is no text (a table, a function) reads as none: the object is made without
    // one, and the content's mistake is named.
    if (lua_State* L = entry->GetState(); L && entry->PushField("name")) {
      // The type code is taken before the pop, and lua_typename needs only that code, so the
      // message can name the type afterwards.
      const int type = lua_type(L, -1);
      lua_pop(L, 1);
      if (type != LUA_TSTRING && type != LUA_TNUMBER)
        DebugLog(str::Format("scene %s: scenes/%s/scene.lua, element %d: its name is a %s, not a text; the object has "
                             "no name",
                             mName, mName, n, lua_typename(L, type)));
    }
    create_object(entry->GetString("kind", str()), entry->GetString("name", str()), n);
  }
}

object* scene::create_object(const str& kind, const str& name, int index) {
  // A second object of a listed name would take the first one's registry entry and read the
  // wrong saved differences: it is refused before it is made and registered.
  if (!name.IsEmpty() && find(name)) {
    DebugLog(str::Format("scene %s: a second object named \"%s\" (element %d) is refused.", mName, name, index));
    return nullptr;
  }
  std::unique_ptr<object> obj = mFactory ? object_loader(*mFactory, mRegistry, mBoard).make(kind, name, this) : nullptr;
  // A scene without a factory also lands here and logs the element as an unknown kind.
  if (!obj) {
    DebugLog(str::Format("scene %s: unknown object kind \"%s\" of \"%s\" (scenes/%s/scene.lua, element %d); the element "
                         "is skipped.",
                         mName, kind, name, mName, index));
    return nullptr;
  }
  // From here the raw pointer in mList is the owning one, freed by the destructor. If element 2 of
  // three was skipped, mEntries ends as 1, 3.
  mList.push_back(obj.release());
  mEntries.push_back(index);
  return mList.back();
}

object* scene::find(const str& name) const {
  for (object* o : mList)
    if (o->get_name() == name) return o;
  return nullptr;
}

void scene::load_with_diff(TLuaTable& level, TLuaTable* diff) {
  mDiff = std::make_unique<dt_table>();
  mDiff->mName = "diff";
  if (mRegistry) mRegistry->set_lookup_realm(this);
  // The next free place in the diff table. With entries 1 and 3, the first round adds mirror 1,
  // and the second adds an empty table for 2 before mirror 3. This works only while mEntries
  // rises.
  int next = 1;
  for (size_t n = 0; n < mList.size(); ++n) {
    const int index = mEntries[n];
    // Elements that made no object keep their places in the diff table.
    for (; next < index; ++next) mDiff->add(new dt_table());
    std::unique_ptr<TLuaTable> entry(level.GetTableAt(index));
    // Stays null without a diff table or without a saved element at this index; the object is then
    // bound from its level element alone.
    std::unique_ptr<TLuaTable> saved(diff ? diff->GetTableAt(index) : nullptr);
    auto* mirror = new dt_table();
    mDiff->add(mirror);
    ++next;
    var_bind_callback_table cb;
    cb.set_primary(entry.get());
    cb.set_secondary(saved.get());
    cb.set_mirror(mirror);
    cb.set_creator(&global_datatype_creator());
    mList[n]->bind_vars(cb);
    if (entry) report_unread_keys(cb, *entry, index, mList[n]->get_name());
  }
  // The callbacks are bound from the level table itself, with no secondary table and no mirror, so
  // they neither come from a save nor enter the diff table.
  var_bind_callback_table cb;
  cb.set_primary(&level);
  cb.set_creator(&global_datatype_creator());
  declare_callbacks(cb);
}

void scene::declare_callbacks(var_bind_callback& cb) {
  bind_callback(cb, mOnLoad,
                "Function executed when the scene is loaded after all the sublevels and their objects have been loaded.",
                "on_load");
  bind_callback(cb, mOnEnter, "Function executed each time you enter this scene.", "on_enter");
  bind_callback(cb, mOnExit, "Function executed each time you exit this scene.", "on_exit");
  bind_callback(cb, mOnPrint, "Function executed on every frame.", "on_print");
}

void scene::finish_load(TLuaTable& level, const std::function<void(scene*)>& make_current) {
  for (object* o : mList) object_loader::start(*o);
  // Comes before on_load because script functions such as attach_fx look object names up in the
  // board's current scene.
  if (make_current) make_current(this);
  run(mOnLoad);
  // Effects attached in the scene file, bound from each object's own element.
  for (size_t n = 0; n < mList.size(); ++n) {
    std::unique_ptr<TLuaTable> entry(level.GetTableAt(mEntries[n]));
    // The same mirror load_with_diff filled for this element, so the effects join the object's
    // other values there. It is null if that step was not run.
    dt_table* mirror = mDiff ? dynamic_cast<dt_table*>(mDiff->get_index(mEntries[n])) : nullptr;
    object_loader::bind_effects(*mList[n], entry.get(), mirror);
  }
}

void scene::finish_object_effects() {
  for (object* o : mList) o->get_fade().finish();
}

void scene::run(TLuaFunction* callback) {
  // A callback the scene file does not define is null and is passed over, so callers need no test
  // of their own.
  if (callback && mBoard) mBoard->call_object_callback(nullptr, callback);
}

void scene::call_on_enter() { run(mOnEnter); }

void scene::call_on_exit() { run(mOnExit); }

void scene::update() {
  // The detector goes first, so the hit tests below work with this frame's drag state.
  mDrag.update();
  for (object* o : mList) {
    o->update();
    // The point tested is where the drag began, not where the pointer is now, so a fast move still
    // picks the object that was pressed. The first match in list order wins and is kept until
    // release.
    if (!mSimpleDrag && mDrag.mDragging && o->is_active() && o->hit_test(mDrag.mStartX, mDrag.mStartY))
      mSimpleDrag = o;
  }
  // While clicks are blocked the chosen object is kept but gets no simple_drag call.
  if (mSimpleDrag && !(mClicksBlocked && mClicksBlocked())) {
    const bool finished = mDrag.mReleased;
    mSimpleDrag->simple_drag(mDrag.mOffsetX, mDrag.mOffsetY, finished);
    // Let go only after simple_drag has received the final offsets with finished set to true.
    if (finished) mSimpleDrag = nullptr;
  }
  if (!mOnPrint) return;
  if (mPrintRunner)
    mPrintRunner([this] { run(mOnPrint); });
  else
    run(mOnPrint);
}

void scene::draw(const std::function<void()>& between) {
  for (object* o : mList) {
    o->print();
    if (mDebugOutlines) o->draw_debug_outline(true, true, false);
  }
  if (between) between();
  // A second pass, so that whatever post_print paints lies above every object's print and above
  // what between drew.
  for (object* o : mList) o->post_print();
}
