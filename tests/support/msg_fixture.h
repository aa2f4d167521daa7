#pragma once

// Shared pieces of the message tests: entities of any kind id and class name, a manager that
// finds entities in a name table, and "msg_send" bound to a manager in a script, as scene
// scripts call it.

#include <lua.hpp>
#include <map>
#include <string>

#include "core/script/scriptbinding.h"
#include "entities/ent_2d.h"
#include "messages/message_manager.h"

namespace msg_test {

// An ent_2d that claims another kind (as a class of a later issue would).
class kind_entity : public ent_2d {
 public:
  kind_entity(int32_t kind, const char* class_name, const char* name) {
    mKind = kind;
    mClassName = class_name;
    mName = name;
  }
};

// A manager whose targets are the entities entered by name.
class table_mngr : public message_mngr {
 public:
  entity* find_entity(const QM50::str& name) override {
    auto it = mEntities.find(name.c_str());
    return it == mEntities.end() ? nullptr : it->second;
  }
  void add(entity* e) { mEntities[e->get_name().c_str()] = e; }

 private:
  std::map<std::string, entity*> mEntities;
};

// msg_send(message name, target name, argument table) -> reply, as the game's Lua API binds it.
inline void bind_msg_send(lua_State* L, message_mngr* mngr) {
  QM50::LuaRegisterMethod(L, "msg_send", mngr, &message_mngr::send);
}

}  // namespace msg_test
