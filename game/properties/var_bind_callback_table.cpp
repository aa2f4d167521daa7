/*
 * Fills declared members from Lua tables and records them in a mirror tree. For each declaration
 * bind or bind_index first makes the mirror entry, then reads the primary table, notes the
 * reference text and lets the secondary table override the member. enter and enter_index move the
 * primary, secondary and mirror pointers down one level together, and each successful one needs a
 * matching leave. The keys read at the top level are collected on the way, so unread_keys gives
 * its full answer only after the object has declared its properties.
 */
#include "properties/var_bind_callback_table.h"

#include <lua.hpp>

#include "base/path_helper.h"
#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "properties/datatype.h"
#include "properties/dt_function.h"
#include "properties/dt_game_string.h"
#include "properties/dt_table.h"
#include "properties/object_link.h"
#include "properties/object_list.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

// A text of the secondary table (saved data) for a declared string: a content file name must be
// a plain path inside the content (of an existing file when it must exist); otherwise the value
// it would replace stays.
str checked_saved_text(const var_bind_info& info, const str& name, const str& current, const str& saved) {
  // A saved value equal to the current one passes unchecked, since it changes nothing.
  if (!info.content_file || saved == current) return saved;
  if (is_content_path(saved) && (!info.file_must_exist || !get_path_helper().find(saved).IsEmpty())) return saved;
  QM50::DebugLog(str::Format("properties: the saved %s \"%s\" is no file of the content; \"%s\" stays", name,
                             shortened_for_log(saved), current));
  return current;
}

}  // namespace

var_bind_callback_table::~var_bind_callback_table() {
  while (!mPrimaryStack.empty()) leave();
}

// Creates the datatype for a declaration, hands it to the current mirror table and binds it to the
// member. Gives null when there is no mirror or creator, or when the creator does not know the
// type; the callers tell these cases apart.
datatype* var_bind_callback_table::make_mirror(const var_bind_info& info, const str& name) {
  if (!mMirror || !mCreator) return nullptr;
  datatype* dt = mCreator->create(info);
  if (!dt) return nullptr;
  dt->mName = name;
  // Binding a name again replaces its mirror entry; the replaced one was the mirror's own.
  if (!name.IsEmpty()) delete mMirror->take(name);
  mMirror->add(dt);
  if (info.always_save) dt->mAlwaysSave = true;
  dt->mDefaultText = info.default_text;
  dt->bind(info.member);
  // The member of a game string holds only the localised text, so the id it came from is kept in
  // the mirror entry.
  if (mPrimary && info.type == VT_GAME_STRING)
    static_cast<dt_game_string*>(dt)->mTextId = mPrimary->GetString((name + "_str_id").c_str(), str());
  if (mPrimary && info.type == VT_FUNCTION)
    static_cast<dt_function*>(dt)->mSourceText = mPrimary->GetString((name + "_fnc_text").c_str(), str());
  return dt;
}

void var_bind_callback_table::note_key(const str& key) {
  // The stack is empty only at the top level. Keys of sub-tables are left out, as a nested key
  // could otherwise hide an unread top-level key of the same name.
  if (mPrimaryStack.empty()) mReadKeys.insert(std::string(key.c_str(), size_t(key.ByteLength())));
}

std::vector<str> var_bind_callback_table::unread_keys(const TLuaTable& table, const std::set<std::string>& extra) const {
  std::vector<str> out;
  lua_State* L = table.GetState();
  if (!L) return out;
  QM50::TLuaStackGuard guard(L);
  table.Push();
  if (!lua_istable(L, -1)) return out;
  const int t = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    // The type is tested before lua_tolstring because that call turns a number key into a string
    // in place, which would confuse the next lua_next.
    if (lua_type(L, -2) == LUA_TSTRING) {
      size_t n = 0;
      const char* key = lua_tolstring(L, -2, &n);
      const std::string k(key, n);
      if (!mReadKeys.count(k) && !extra.count(k)) out.push_back(str(key, int(n)));
    }
    // Pops the value only; lua_next needs the key left on the stack to go on.
    lua_pop(L, 1);
  }
  return out;
}

void var_bind_callback_table::bind(const var_bind_info& info, const str& name) {
  // These keys must match the ones read further down, or unread_keys would list a key that is in
  // use. A float named speed, for example, is noted as speed_rational.
  switch (info.type) {
    case VT_FLOAT: note_key(name + "_rational"); break;
    case VT_FUNCTION:
      note_key(name + "_fnc");
      note_key(name + "_fnc_text");
      break;
    case VT_GAME_STRING: note_key(name + "_str_id"); break;
    case VT_OBJLIST: note_key(name + "_objlst"); break;
    case VT_OBJECT: note_key(name + "_obj"); break;
    default: note_key(name); break;
  }
  datatype* dt = make_mirror(info, name);
  // Without a mirror the declaration is still read; with one, a code the creator does not know
  // is neither mirrored nor read.
  if (mMirror && mCreator && !dt) return;
  // With no table at all the member keeps its value; only the mirror entry has been made.
  if (!mPrimary && !mSecondary) return;
  TLuaTable* second = mUseSecondary ? mSecondary : nullptr;
  // Called between the primary and the secondary read, so that the reference is the primary's
  // value. With 5 in the primary and 7 in the secondary the member ends as 7 while the reference
  // text is taken at 5, and the two still differ at the next save.
  auto reference = [&] {
    if (dt) dt->mReferenceText = dt->get_text();
  };

  switch (info.type) {
    case VT_INT: {
      auto* member = static_cast<int32_t*>(info.member);
      const char* key = name.c_str();
      // The default text counts only when there is a primary table. Without one the member's
      // present value stands and serves as the fallback of the secondary read.
      if (mPrimary) *member = truncate_number(mPrimary->GetNumber(key, leading_int(info.default_text)));
      reference();
      if (second) *member = truncate_number(second->GetNumber(key, *member));
      break;
    }
    case VT_FLOAT: {
      auto* member = static_cast<float*>(info.member);
      const str key = name + "_rational";
      if (mPrimary) *member = static_cast<float>(mPrimary->GetNumber(key.c_str(), leading_float(info.default_text)));
      reference();
      if (second) *member = static_cast<float>(second->GetNumber(key.c_str(), *member));
      break;
    }
    case VT_STRING: {
      auto* member = static_cast<str*>(info.member);
      if (mPrimary) *member = mPrimary->GetString(name.c_str(), info.default_text);
      reference();
      if (second) *member = checked_saved_text(info, name, *member, second->GetString(name.c_str(), *member));
      break;
    }
    case VT_BOOL: {
      auto* member = static_cast<bool*>(info.member);
      // Only the exact text "true" makes the default true; an empty or other text means false.
      if (mPrimary) *member = mPrimary->GetBool(name.c_str(), info.default_text == "true");
      reference();
      if (second) *member = second->GetBool(name.c_str(), *member);
      break;
    }
    case VT_FUNCTION: {
      auto* member = static_cast<QM50::TLuaFunction**>(info.member);
      // Functions and game strings come from the primary table alone; the secondary is not asked
      // and no reference text is set.
      if (mPrimary) *member = mPrimary->GetFunction((name + "_fnc").c_str());
      break;
    }
    case VT_GAME_STRING: {
      auto* member = static_cast<str*>(info.member);
      if (mPrimary) {
        const str id = mPrimary->GetString((name + "_str_id").c_str(), info.default_text);
        *member = id.IsEmpty() ? str() : dt_lookup_game_text(id);
      }
      break;
    }
    case VT_OBJLIST:
    case VT_OBJECT: {
      const str key = name + (info.type == VT_OBJLIST ? "_objlst" : "_obj");
      str text;
      // The text starts empty instead of from the member, so a name found in neither table clears
      // the reference the member held.
      if (mPrimary) text = mPrimary->GetString(key.c_str(), str());
      // The reference is the primary table's text, as for the other kinds: a value that came from
      // the mSecondary table is written by the next difference save too, not lost.
      const str primaryText = text;
      if (second) text = second->GetString(key.c_str(), text);
      if (info.type == VT_OBJLIST) {
        auto* member = static_cast<object_list*>(info.member);
        // The registry goes in before the names, because set_names and set_name resolve at once
        // and would find nothing without it.
        member->set_registry(info.context);
        member->set_names(text);
      } else {
        auto* member = static_cast<object_link*>(info.member);
        member->set_registry(info.context);
        member->set_name(text);
      }
      if (dt) dt->mReferenceText = primaryText;
      break;
    }
    default:
      break;
  }
}

// Reads an element by its position, so no key suffix applies and no key is noted: unread_keys
// looks at text keys only. Types without a case here get a mirror entry but read nothing.
void var_bind_callback_table::bind_index(const var_bind_info& info, int n) {
  datatype* dt = make_mirror(info, str());
  if (mMirror && mCreator && !dt) return;
  if (!mPrimary && !mSecondary) return;
  TLuaTable* second = mUseSecondary ? mSecondary : nullptr;
  auto reference = [&] {
    if (dt) dt->mReferenceText = dt->get_text();
  };
  switch (info.type) {
    case VT_INT: {
      auto* member = static_cast<int32_t*>(info.member);
      if (mPrimary) *member = truncate_number(mPrimary->GetNumberAt(n, leading_int(info.default_text)));
      reference();
      if (second) *member = truncate_number(second->GetNumberAt(n, *member));
      break;
    }
    case VT_FLOAT: {
      auto* member = static_cast<float*>(info.member);
      if (mPrimary) *member = static_cast<float>(mPrimary->GetNumberAt(n, leading_float(info.default_text)));
      reference();
      if (second) *member = static_cast<float>(second->GetNumberAt(n, *member));
      break;
    }
    case VT_STRING: {
      auto* member = static_cast<str*>(info.member);
      if (mPrimary) *member = mPrimary->GetStringAt(n, info.default_text);
      reference();
      if (second) *member = checked_saved_text(info, str::Format("[%d]", n), *member, second->GetStringAt(n, *member));
      break;
    }
    case VT_GAME_STRING: {
      auto* member = static_cast<str*>(info.member);
      if (mPrimary) {
        const str id = mPrimary->GetStringAt(n, info.default_text);
        *member = id.IsEmpty() ? str() : dt_lookup_game_text(id);
        // make_mirror looks the id up by name, which an element does not have, so the id is set
        // here.
        if (dt) static_cast<dt_game_string*>(dt)->mTextId = id;
      }
      break;
    }
    default:
      break;
  }
}

// Makes p, s and a mirror table the current level and takes over the wrappers p and s, which leave
// deletes. An existing mirror table is reused, so entering a level twice adds to the same one; an
// entry of another kind under that name is replaced.
bool var_bind_callback_table::enter_level(TLuaTable* p, TLuaTable* s, datatype* existing, const str& name) {
  dt_table* child = nullptr;
  bool fresh = false;
  if (mMirror) {
    child = dynamic_cast<dt_table*>(existing);
    if (!child) {
      child = new dt_table();
      child->mName = name;
      fresh = true;
    }
  }
  mPrimaryStack.push_back(mPrimary);
  mPrimary = p;
  // The secondary is pushed only while in use, and leave pops it under the same condition, so it
  // must not be switched on or off while a level is open.
  if (mUseSecondary) {
    mSecondaryStack.push_back(mSecondary);
    mSecondary = s;
  }
  if (mMirror) {
    dt_table* parent = mMirror;
    mMirrorStack.push_back(parent);
    mMirror = child;
    if (fresh) {
      if (p || mForced) {
        if (!name.IsEmpty()) delete parent->take(name);
        parent->add(child);
      } else {
        // The new table was not added to the parent, so it is deleted here; leave below then
        // restores the parent as the current mirror.
        delete child;
        mMirror = nullptr;
      }
    }
  }
  // The primary decides: a sub-table found only in the secondary is not entered unless forced. The
  // pushes are undone by leave, so the caller must not call it after false.
  if (mPrimary || mForced) return true;
  leave();
  return false;
}

bool var_bind_callback_table::enter(const str& name) {
  // Noted before the level changes, while the stack still shows whether this is the top level.
  note_key(name);
  TLuaTable* p = mPrimary ? mPrimary->GetTable(name.c_str()) : nullptr;
  TLuaTable* s = mUseSecondary && mSecondary ? mSecondary->GetTable(name.c_str()) : nullptr;
  return enter_level(p, s, mMirror ? mMirror->find(name) : nullptr, name);
}

bool var_bind_callback_table::enter_index(int n) {
  TLuaTable* p = mPrimary ? mPrimary->GetTableAt(n) : nullptr;
  TLuaTable* s = mUseSecondary && mSecondary ? mSecondary->GetTableAt(n) : nullptr;
  return enter_level(p, s, mMirror ? mMirror->get_index(n) : nullptr, str());
}

void var_bind_callback_table::leave() {
  // At the top level there is nothing to undo, and returning here keeps the owner's tables from
  // being deleted.
  if (mPrimaryStack.empty()) return;
  delete mPrimary;
  mPrimary = mPrimaryStack.back();
  mPrimaryStack.pop_back();
  if (mUseSecondary && !mSecondaryStack.empty()) {
    delete mSecondary;
    mSecondary = mSecondaryStack.back();
    mSecondaryStack.pop_back();
  }
  if (!mMirrorStack.empty()) {
    mMirror = mMirrorStack.back();
    mMirrorStack.pop_back();
  }
}
