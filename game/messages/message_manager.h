#pragma once

// Delivers named messages to entities. Prototypes are registered once (a message's index is its
// registration position); a send reads the prototype's fields from a Lua argument table, finds
// the target by name, checks that the target's kind is the message's destination kind or
// descends from it in the kind-parent table, applies the message and hands back its reply.
// Sends can also be posted and delivered later, in posting order.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "core/base/str.h"

namespace QM50 {
class TLuaTable;
}

class entity;
class fh_wrapper;
class message;
class object_registry;

class message_mngr {
 public:
  message_mngr();
  message_mngr(const message_mngr&) = delete;
  message_mngr& operator=(const message_mngr&) = delete;
  virtual ~message_mngr();

  // The entity a target name stands for; the base finds none.
  virtual entity* find_entity(const QM50::str& name);
  // Where object-typed fields resolve names; the base has none.
  virtual object_registry* object_context();

  // Stores the prototype (not owned) under its name; an already registered name keeps its
  // index. Returns the 1-based index.
  int32_t register_message(message* m);
  // Grows the table with zeros up to kind, then stores parent there. Negative kinds are ignored.
  void set_kind_parent(int32_t kind, int32_t parent);

  // Reads the arguments into the named message and delivers it to the named entity; returns
  // the reply, or empty text when the name is not registered, the entity does not exist or the
  // target's kind does not take the message.
  QM50::str send(const QM50::str& message_name, const QM50::str& target_name, QM50::TLuaTable* args);
  // Kind check, log lines and apply. A target whose kind does not reach the destination kind
  // ends the program while the kind check is on (developer mode); otherwise the send is logged
  // and skipped. Returns whether the message was applied.
  bool deliver(message* m, entity* target);

  // Queues a send: the argument table is held (a new reference to the same Lua table) until
  // the send is delivered by deliver_posted.
  void post(const QM50::str& message_name, const QM50::str& target_name, const QM50::TLuaTable* args);
  // Sends, in posting order, what was posted before the call; sends posted meanwhile wait for
  // the next call. Returns the number delivered.
  int32_t deliver_posted();
  int32_t posted_count() const { return static_cast<int32_t>(mPosted.size()); }
  // Drops the posted sends (and their argument tables) without delivering them. The owner calls
  // it before the Lua state that made the tables closes.
  void clear_posted();

  // Whether a target of kind is meant by a message for dest_kind (kind equals it or has it
  // among its parents).
  bool kind_accepts(int32_t kind, int32_t dest_kind) const;
  const std::vector<int32_t>& kind_parents() const { return mKindParents; }

  // "Message dump." and every registered message's entry in registration order.
  void dump(fh_wrapper* sink);
  // Writes the dump to "user:messages.txt"; false when the file cannot be opened.
  bool dump_to_file();

  int32_t count() const { return static_cast<int32_t>(mList.size()); }
  // The n-th registered message (1-based), null outside.
  message* message_at(int32_t n) const;
  message* find_message(const QM50::str& name) const;
  // The 1-based index of a name, 0 when it is not registered.
  int32_t index_of(const QM50::str& name) const;

  // Send logging; cleared while objects' print callbacks run.
  void set_logging(bool on) { mLogging = on; }
  bool get_logging() const { return mLogging; }
  // Whether a wrong-kind target is fatal (developer mode) rather than logged and skipped.
  void set_kind_check(bool on) { mKindCheck = on; }
  bool get_kind_check() const { return mKindCheck; }
  // Developer mode adds the send and reply log lines and the sender's position; read from the
  // cheat mode when the manager is made.
  void set_developer_mode(bool on) { mDeveloper = on; }
  bool get_developer_mode() const { return mDeveloper; }

 private:
  struct posted {
    QM50::str message_name;
    QM50::str target_name;
    std::unique_ptr<QM50::TLuaTable> args;
  };

  std::map<QM50::str, message*> mByName;
  std::vector<message*> mList;
  std::map<QM50::str, int32_t> mIndex;
  std::vector<int32_t> mKindParents;
  bool mLogging = true;
  bool mKindCheck = true;
  bool mDeveloper = false;
  std::deque<posted> mPosted;
};

// The board's manager: targets are the objects of the registry's lookup realm (the current
// scene), and object fields resolve in the same registry.
class message_mngr_realm : public message_mngr {
 public:
  entity* find_entity(const QM50::str& name) override;
  object_registry* object_context() override { return mRegistry; }

  // The Lua entry sets it before every send.
  void set_registry(object_registry* registry) { mRegistry = registry; }
  object_registry* get_registry() const { return mRegistry; }

 private:
  object_registry* mRegistry = nullptr;
};

// The kinds the game board declares with its puzzle classes (the third declaration pass, after
// the entity and object kinds): note 30, a kind no class uses 35, jigsaw 34, mana 28, power 29,
// coded 31.
void declare_game_board_kind_hierarchy(message_mngr& mngr);

// When the game's Lua state runs a Lua function, writes the debug line "<prefix> <function>
// (line <n>, file <source>)" under category; otherwise nothing.
void lua_context_debug(const QM50::str& category, const QM50::str& prefix);
