/*
 * Holds the diary's definitions, read from Lua tables, together with one player's progress,
 * mirrored in the profile's user texts. init fills the definitions first, since restoring chapters
 * and notes looks them up, and then reloads the progress. Stored areas, chapters and notes are
 * replayed through the enable methods with store off, so that reading writes nothing back.
 * Chapters must come before notes, because a note is accepted only when its chapter is already in
 * the index. Each ordered list has a look-up set or map beside it, and the two must change
 * together.
 */
#include "persist/diary_progress.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/game_host.h"
#include "base/game_script.h"
#include "core/base/debuglog.h"
#include "core/script/luaowner.h"
#include "core/script/script.h"
#include "persist/profiles.h"

using QM50::str;

namespace {

diary_progress* gInstance = nullptr;

// The text of the value on top of the stack; empty when it is no text or number.
str top_text(lua_State* L) { return lua_isstring(L, -1) ? str(lua_tostring(L, -1)) : str(); }

// The text of element n of the table at index t; empty when it is no text or number.
str text_at(lua_State* L, int t, int n) {
  // The value is pushed, read and popped again, so the stack keeps its height and the caller's
  // indices stay valid. The text is taken before the pop because Lua may free a string that is no
  // longer referenced.
  lua_rawgeti(L, t, n);
  str out = top_text(L);
  lua_pop(L, 1);
  return out;
}

// Element n as a float; 0 when it is no finite number within the float range.
float number_at(lua_State* L, int t, int n) {
  lua_rawgeti(L, t, n);
  const double v = lua_isnumber(L, -1) ? double(lua_tonumber(L, -1)) : 0.0;
  lua_pop(L, 1);
  // The bound lies well below the largest float (about 3.4e38), so the narrowing cannot overflow;
  // NaN fails the finite test.
  return std::isfinite(v) && std::fabs(v) < 1e30 ? float(v) : 0.0f;
}

// A table key as text (numbers are converted); empty for other keys.
str key_text(lua_State* L, int index) {
  // The type is asked first because lua_tostring turns a number into a string in place. Done to a
  // key during a lua_next traversal, that would confuse the next step.
  const int type = lua_type(L, index);
  if (type == LUA_TSTRING) return str(lua_tostring(L, index));
  if (type == LUA_TNUMBER) {
    const double v = lua_tonumber(L, index);
    // The bound keeps the conversion within a 32-bit int. The fraction is cut off, so the key 3.7
    // reads as "3".
    return std::isfinite(v) && std::fabs(v) < 2e9 ? str::FromInt(int(v)) : str();
  }
  return str();
}

diary_progress* bound(lua_State* L) { return QM50::LuaOwnedSelfAs<diary_progress>(L); }

str arg_text(lua_State* L) { return lua_isstring(L, 1) ? str(lua_tostring(L, 1)) : str(); }

int lua_enable_area(lua_State* L) {
  if (diary_progress* d = bound(L)) d->enable_area(arg_text(L), true);
  return 0;
}

int lua_enable_note(lua_State* L) {
  if (diary_progress* d = bound(L)) d->enable_note(arg_text(L), true);
  return 0;
}

int lua_is_area_enabled(lua_State* L) {
  diary_progress* d = bound(L);
  lua_pushboolean(L, d && d->is_area_enabled(arg_text(L)) ? 1 : 0);
  return 1;
}

int lua_get_current_area(lua_State* L) {
  diary_progress* d = bound(L);
  // A string is pushed even without a bound diary, so the script gets an empty text and not nil.
  lua_pushstring(L, d ? d->current_area().c_str() : "");
  return 1;
}

int lua_enable_addon(lua_State* L) {
  if (diary_progress* d = bound(L)) d->enable_addon(arg_text(L));
  return 0;
}

// The constructor and the destructor both walk this table, so a function added here is registered
// and released alike.
const std::pair<const char*, lua_CFunction> kGlobals[] = {{"enable_area", &lua_enable_area},
                                                          {"enable_note", &lua_enable_note},
                                                          {"is_area_enabled", &lua_is_area_enabled},
                                                          {"get_current_area", &lua_get_current_area},
                                                          {"enable_addon", &lua_enable_addon}};

// An empty name or one holding the separator would break the stored list it went into (an
// empty piece ends the list when it is read back): such names are refused with a log line.
bool usable_name(const str& name, const char* what) {
  if (name.NotEmpty() && name.View().find(diary_progress::kSeparator) == std::string_view::npos) return true;
  QM50::DebugLog(str::Format("diary_progress: the %s name '%s' cannot be kept; it is ignored", what, name.c_str()));
  return false;
}

bool contains(const std::vector<str>& list, const str& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

diary_progress::diary_progress() {
  gInstance = this;
  lua_State* L = game_lua_state();
  if (!L) return;
  for (const auto& [name, fn] : kGlobals) QM50::LuaSetOwnedGlobal(L, name, fn, this);
}

diary_progress::~diary_progress() {
  if (lua_State* L = game_lua_state()) {
    for (const auto& [name, fn] : kGlobals) QM50::LuaReleaseOwnedGlobal(L, name, this, QM50::TLuaReleased::kNil);
  }
  // A newer diary may have taken over the pointer: when A is created, then B, destroying A must
  // leave B as the instance.
  if (gInstance == this) gInstance = nullptr;
}

diary_progress* diary_progress::instance() { return gInstance; }

void diary_progress::init() {
  lua_State* L = game_lua_state();
  // The definitions are emptied first, so a second init replaces them and does not append to them.
  // Without a Lua state they stay empty, and the progress is still reloaded below.
  mAreas.clear();
  mChapterDefs.clear();
  if (L) {
    lua_getglobal(L, "chapters");
    if (lua_istable(L, -1)) {
      // The absolute index is kept because every push shifts the negative ones.
      const int t = lua_gettop(L);
      // A nil key starts the traversal. lua_next promises no order, so definitions may be listed
      // differently from the script; when two chapters list the same note, which one counts as
      // first depends on that order.
      lua_pushnil(L);
      while (lua_next(L, t) != 0) {
        diary_chapter_def def;
        def.name = key_text(L, -2);
        if (lua_istable(L, -1)) {
          const int e = lua_gettop(L);
          const int count = int(lua_objlen(L, e));
          for (int n = 1; n <= count; ++n) {
            lua_rawgeti(L, e, n);
            if (lua_istable(L, -1)) {
              const int k = lua_gettop(L);
              // The fields are taken by position. For {"n1", "a.png", 10, 20, "t1"} the sixth
              // element reads as nil, so the rotation becomes 0.
              diary_note_def note;
              note.name = text_at(L, k, 1);
              note.image = text_at(L, k, 2);
              note.x = number_at(L, k, 3);
              note.y = number_at(L, k, 4);
              note.text_id = text_at(L, k, 5);
              note.rotation = number_at(L, k, 6);
              def.notes.push_back(std::move(note));
            } else {
              QM50::DebugLog(str::Format("diary_progress: note %d of the chapter '%s' is no table; it is left out", n,
                                         def.name.c_str()));
            }
            lua_pop(L, 1);
          }
        } else {
          QM50::DebugLog(
              str::Format("diary_progress: the chapter '%s' is no table; it has no notes", def.name.c_str()));
        }
        mChapterDefs.push_back(std::move(def));
        // Only the value is popped; the key stays on the stack because lua_next needs it to find
        // the following entry.
        lua_pop(L, 1);
      }
    } else {
      QM50::DebugLog(str("diary_progress: no table 'chapters'; the diary has no chapters"));
    }
    lua_pop(L, 1);

    lua_getglobal(L, "areas");
    if (lua_istable(L, -1)) {
      const int t = lua_gettop(L);
      lua_pushnil(L);
      while (lua_next(L, t) != 0) {
        // key at -2, value at -1
        if (lua_istable(L, -1)) {
          const int e = lua_gettop(L);
          diary_area_def def;
          def.name = key_text(L, -2);
          def.x = number_at(L, e, 1);
          def.y = number_at(L, e, 2);
          def.picture = text_at(L, e, 3);
          def.weather = text_at(L, e, 4);
          lua_getfield(L, e, "permanent");
          def.permanent = lua_toboolean(L, -1) != 0;
          lua_pop(L, 1);
          lua_getfield(L, e, "chapters");
          if (lua_istable(L, -1)) {
            const int c = lua_gettop(L);
            const int count = int(lua_objlen(L, c));
            for (int n = 1; n <= count; ++n) {
              lua_rawgeti(L, c, n);
              // Numbers pass this test too and are kept as text; other values are skipped without
              // a log line.
              if (lua_isstring(L, -1)) def.chapters.emplace_back(lua_tostring(L, -1));
              lua_pop(L, 1);
            }
          }
          lua_pop(L, 1);
          mAreas.push_back(std::move(def));
        } else {
          QM50::DebugLog(str("diary_progress: an entry of the table 'areas' is no table; it is left out"));
        }
        lua_pop(L, 1);
      }
    } else {
      QM50::DebugLog(str("diary_progress: no table 'areas'; the diary has no areas"));
    }
    lua_pop(L, 1);
  }
  reload_user_data();
}

// "a|b|" gives "a" and "b": after the second piece start equals the size and the loop ends. "a||b"
// gives only "a", and a last piece without a separator is still taken.
std::vector<str> diary_progress::split_stored(const str& text) {
  std::vector<str> out;
  const std::string_view all = text.View();
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = all.find(kSeparator, start);
    const size_t stop = end == std::string_view::npos ? all.size() : end;
    if (stop == start) break;  // an empty piece ends the list
    out.emplace_back(all.data() + start, int(stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

str diary_progress::stored_text(const char* key) {
  profiles* store = game_profiles();
  return store ? store->get_user_str(key, str()) : str();
}

void diary_progress::store_text(const char* key, const str& text) {
  if (profiles* store = game_profiles()) store->set_user_str(key, text);
}

// The whole text is read, extended and written back: "a|" and the name "b" give "a|b|". Repeats
// are not looked for here; the callers check their sets first.
void diary_progress::append_stored(const char* key, const str& name) {
  str text = stored_text(key);
  text += name;
  text.AppendChar(kSeparator);
  store_text(key, text);
}

void diary_progress::reload_user_data() {
  mEnabledAreas.clear();
  mEnabledChapters.clear();
  mAddons.clear();
  mEnabledAreaSet.clear();
  mChapterIndex.clear();
  mCollectedNotes.clear();
  mAddonSet.clear();
  mCurrentArea = str();
  mCurrentChapter = str();
  load_areas();
  load_chapters();
  load_annotations();
  load_addons();
}

void diary_progress::load_areas() {
  for (const diary_area_def& def : mAreas)
    if (def.permanent) enable_area(def.name, false);
  for (const str& name : split_stored(stored_text("areas"))) enable_area(name, false);
  mCurrentArea = stored_text("current_area");
}

void diary_progress::load_chapters() {
  for (const str& name : split_stored(stored_text("chapters"))) enable_chapter(name, false);
  // Read after the loop, since each enable_chapter call makes its own chapter current and would
  // otherwise replace the stored one.
  mCurrentChapter = stored_text("current_chapter");
}

void diary_progress::load_annotations() {
  for (const str& name : split_stored(stored_text("annotations"))) enable_note(name, false);
}

void diary_progress::load_addons() {
  // enable_addon always stores, so calling it here would write every name back; the set and the
  // list are filled directly, and a repeated name is dropped.
  for (const str& name : split_stored(stored_text("addons")))
    if (mAddonSet.insert(name).second) mAddons.push_back(name);
}

void diary_progress::enable_chapter(const str& name, bool store) {
  if (!usable_name(name, "chapter")) return;
  const str area = area_of_chapter(name);
  if (!has_chapter(name)) {
    // The size before the push is the position the chapter is about to get: with two chapters
    // enabled, the third is indexed as 2.
    mChapterIndex.emplace(name, mEnabledChapters.size());
    mEnabledChapters.push_back(diary_user_chapter{name, {}});
    if (store) append_stored("chapters", name);
    if (area.NotEmpty()) enable_area(area, store);
  }
  mCurrentChapter = name;
  if (store) store_text("current_chapter", name);
  if (area.NotEmpty()) {
    mCurrentArea = area;
    if (store) store_text("current_area", area);
  }
}

void diary_progress::enable_area(const str& name, bool store) {
  if (!usable_name(name, "area")) return;
  // Leaving before the append keeps a name from being stored twice.
  if (mEnabledAreaSet.count(name)) return;
  add_enabled_area(name);
  if (store) append_stored("areas", name);
}

void diary_progress::add_enabled_area(const str& name) {
  mEnabledAreaSet.insert(name);
  mEnabledAreas.push_back(name);
}

void diary_progress::enable_note(const str& name, bool store) {
  if (!usable_name(name, "note")) return;
  const str chapter = chapter_of_note(name);
  // A note that no chapter definition lists is dropped silently. On a reload such a note is
  // missing from memory, but its name stays in the stored text.
  if (chapter.IsEmpty()) return;
  const auto found = mChapterIndex.find(chapter);
  if (found == mChapterIndex.end()) return;
  // A note belongs to one chapter (the first that lists it), so the set of collected notes
  // answers for its chapter's list.
  if (!mCollectedNotes.insert(name).second) return;
  // The index stays right because chapters are only ever appended, and the list and the index are
  // cleared together.
  mEnabledChapters[found->second].notes.push_back(name);
  if (store) append_stored("annotations", name);
}

void diary_progress::enable_addon(const str& name) {
  if (!usable_name(name, "add-on")) return;
  if (!mAddonSet.insert(name).second) return;
  mAddons.push_back(name);
  append_stored("addons", name);
}

// The name is neither checked for the separator nor required to be enabled or defined: this text
// holds one name and is never split.
void diary_progress::set_current_area(const str& name) {
  mCurrentArea = name;
  store_text("current_area", name);
}

bool diary_progress::is_area_enabled(const str& name) const { return mEnabledAreaSet.count(name) != 0; }

bool diary_progress::has_chapter(const str& name) const { return mChapterIndex.count(name) != 0; }

// The result is a position in area_definitions() and holds only until the next init, which
// rebuilds that list.
int diary_progress::area_index(const str& name) const {
  for (size_t i = 0; i < mAreas.size(); ++i)
    if (mAreas[i].name == name) return int(i);
  return -1;
}

str diary_progress::chapter_of_note(const str& note) const {
  for (const diary_chapter_def& c : mChapterDefs)
    for (const diary_note_def& n : c.notes)
      if (n.name == note) return c.name;
  return str();
}

str diary_progress::area_of_chapter(const str& chapter) const {
  for (const diary_area_def& a : mAreas)
    if (contains(a.chapters, chapter)) return a.name;
  return str();
}

// The pointer leads into the definition list, so it must not be kept across a call of init.
const diary_chapter_def* diary_progress::chapter_definition(const str& name) const {
  for (const diary_chapter_def& c : mChapterDefs)
    if (c.name == name) return &c;
  return nullptr;
}

bool diary_progress::note_enabled(const str& name) const { return mCollectedNotes.count(name) != 0; }
