#include "messages/message_manager.h"

#include <lua.hpp>

#include "base/debug_output.h"
#include "base/game_flags.h"
#include "base/game_script.h"
#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "entities/entity.h"
#include "messages/msg_base.h"
#include "objects/object.h"
#include "objects/object_registry.h"
#include "properties/fh_wrapper.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

// A line of the manager's own faults: the debug output and the SDK log, which exists in every
// build.
void log_fault(const str& text) {
  debug_log("messages", "%s", text.c_str());
  QM50::DebugLog(str("message_mngr: ") + text);
}

// The send and reply lines: the console and the debug output, as plain text.
void log_message_line(const str& text) {
  debug_message_level(-1, "message", "%s", text.c_str());
  debug_log("message", "%s", text.c_str());
}

// A new table with the same keys and values (sub-tables shared), so that a posted send delivers
// the arguments as they were when it was posted; anything but a table is kept as it is.
TLuaTable* copy_table(const TLuaTable& source) {
  lua_State* L = source.GetState();
  QM50::TLuaStackGuard guard(L);
  source.Push();
  if (!lua_istable(L, -1)) return new TLuaTable(L);
  const int from = lua_gettop(L);
  lua_newtable(L);
  const int to = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, from)) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, to);
  }
  return new TLuaTable(L);
}

}  // namespace

message_mngr::message_mngr() : mDeveloper(is_cheat_mode()) {}

message_mngr::~message_mngr() = default;

entity* message_mngr::find_entity(const str&) { return nullptr; }

object_registry* message_mngr::object_context() { return nullptr; }

int32_t message_mngr::register_message(message* m) {
  if (!m) return 0;
  const str& name = m->get_name();
  int32_t index;
  auto it = mIndex.find(name);
  if (it != mIndex.end()) {
    index = it->second;
  } else {
    index = count() + 1;
    mIndex.emplace(name, index);
  }
  mByName[name] = m;
  mList.push_back(m);
  return index;
}

void message_mngr::set_kind_parent(int32_t kind, int32_t parent) {
  if (kind < 0) return;
  if (static_cast<size_t>(kind) >= mKindParents.size()) mKindParents.resize(static_cast<size_t>(kind) + 1, 0);
  mKindParents[static_cast<size_t>(kind)] = parent;
}

bool message_mngr::kind_accepts(int32_t kind, int32_t dest_kind) const {
  int32_t k = kind;
  // A parent chain is at most as long as the table; a longer walk is a cycle.
  for (size_t steps = 0; steps <= mKindParents.size(); ++steps) {
    if (k == dest_kind) return true;
    if (k < 0 || static_cast<size_t>(k) >= mKindParents.size()) return false;
    k = mKindParents[static_cast<size_t>(k)];
    if (k == 0) return false;
  }
  return false;
}

bool message_mngr::deliver(message* m, entity* target) {
  if (!m || !target) return false;
  if (!kind_accepts(target->get_kind(), m->get_dest_kind())) {
    const int32_t k = target->get_kind();
    const bool outside = k < 0 || static_cast<size_t>(k) >= mKindParents.size();
    const str text =
        outside ? str::Printf("Failed to deliver '%s' to '%s' because dest kind ('%s') is nonexistant in hierarchy",
                              m->get_name().c_str(), target->get_name().c_str(), target->get_class_name().c_str())
                : str::Printf("Failed to deliver '%s' to '%s'. Can't send this message to a '%s'",
                              m->get_name().c_str(), target->get_name().c_str(), target->get_class_name().c_str());
    if (mKindCheck) debug_fatal_exit("messages", "%s", text.c_str());
    // Without the check the message must still not run on a class it was not written for.
    log_fault(text + " (skipped)");
    return false;
  }

  const bool logging = mDeveloper && mLogging && m->log_enabled();
  if (logging) log_message_line(str("msg=") + m->get_name() + " to=" + target->get_name() + m->field_values_text());
  if (!m->apply_checked(target)) return false;
  if (logging && m->has_reply()) log_message_line(str("    ") + " reply=" + m->reply_text());
  return true;
}

str message_mngr::send(const str& message_name, const str& target_name, TLuaTable* args) {
  message* m = find_message(message_name);
  if (!m) {
    log_fault(str::Printf("Failed to send '%s' to '%s'. No message of that name is registered.", message_name.c_str(),
                          target_name.c_str()));
    return str();
  }
  if (mDeveloper && mLogging && m->log_enabled()) lua_context_debug("message", "About to send from");

  entity* target = find_entity(target_name);
  object_registry* context = object_context();
  m->read_args(args, context);
  str reply;
  if (target) {
    if (deliver(m, target)) reply = m->reply_text();
  } else {
    debug_log("messages", "Failed to deliver message '%s' to entity '%s'. The entity doesn't exist.",
              message_name.c_str(), target_name.c_str());
  }
  m->release_tables();
  return reply;
}

void message_mngr::post(const str& message_name, const str& target_name, const TLuaTable* args) {
  posted p;
  p.message_name = message_name;
  p.target_name = target_name;
  if (args) p.args.reset(copy_table(*args));
  mPosted.push_back(std::move(p));
}

int32_t message_mngr::deliver_posted() {
  // Only what is queued now: a send posted by a delivered message waits for the next call, so
  // messages that post each other cannot keep this loop going.
  size_t n = mPosted.size();
  int32_t delivered = 0;
  while (n-- > 0 && !mPosted.empty()) {
    posted p = std::move(mPosted.front());
    mPosted.pop_front();
    send(p.message_name, p.target_name, p.args.get());
    ++delivered;
  }
  return delivered;
}

void message_mngr::clear_posted() { mPosted.clear(); }

void message_mngr::dump(fh_wrapper* sink) {
  sink->put_string("Message dump.\n\n");
  for (message* m : mList) {
    m->dump(sink);
    sink->put_string("\n");
  }
}

bool message_mngr::dump_to_file() {
  fh_wrapper_tfile sink;
  sink.mMode = 1;
  if (!sink.open("user:messages.txt")) {
    log_fault("Could not write the message dump user:messages.txt");
    return false;
  }
  dump(&sink);
  sink.close();
  return true;
}

message* message_mngr::message_at(int32_t n) const {
  if (n < 1 || n > count()) return nullptr;
  return mList[static_cast<size_t>(n - 1)];
}

message* message_mngr::find_message(const str& name) const {
  auto it = mByName.find(name);
  return it == mByName.end() ? nullptr : it->second;
}

int32_t message_mngr::index_of(const str& name) const {
  auto it = mIndex.find(name);
  return it == mIndex.end() ? 0 : it->second;
}

entity* message_mngr_realm::find_entity(const str& name) {
  if (!mRegistry) return nullptr;
  return mRegistry->find_in_lookup_realm(name);
}

void declare_game_board_kind_hierarchy(message_mngr& mngr) {
  mngr.set_kind_parent(30, 14);
  mngr.set_kind_parent(35, 10);
  mngr.set_kind_parent(34, 17);
  mngr.set_kind_parent(28, 13);
  mngr.set_kind_parent(29, 13);
  mngr.set_kind_parent(31, 10);
}

void lua_context_debug(const str& category, const str& prefix) {
  lua_State* L = game_lua_state();
  if (!L) return;
  lua_Debug ar;
  if (!lua_getstack(L, 1, &ar)) return;
  if (!lua_getinfo(L, "nSl", &ar)) return;
  debug_log(category.c_str(), "%s %s (line %i, file %s)", prefix.c_str(), ar.name ? ar.name : "<somewhere>",
            ar.currentline, ar.short_src);
}
