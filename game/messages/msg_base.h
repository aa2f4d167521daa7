#pragma once

// A named message that scripts send to scene entities: one prototype per name, registered once
// with the message manager. It declares typed fields bound to its own members, the kind of
// entity it is meant for, and what it does to a target. The field named "reply" is the answer
// handed back to the sender as text; it is never read from the arguments. A message that acts on
// one class of target derives from message_to<that class>, which makes the cast once.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "entities/entity.h"
#include "properties/datatype.h"

namespace QM50 {
class TLuaTable;
}

class fh_wrapper;
class object_registry;

// One field declaration: the Lua key, the type code (1 number, 2 rational, 3 string, 4 bool,
// 9 object, 10 Lua table) and the member that receives the value.
struct msg_field_decl {
  const char* name;
  int32_t type;
  void* member;
};

class message {
 public:
  message() = default;
  message(const message&) = delete;
  message& operator=(const message&) = delete;
  // Deletes the field datatypes and any Lua table a table field still holds.
  virtual ~message();

  // Acts on the target; the manager has checked the target's kind first.
  virtual void apply(entity* target) = 0;
  // apply, then whether it acted: false when the target's class does not take the message.
  bool apply_checked(entity* target);

  // Reads every field but the reply from the argument table (absent keys give 0, empty text,
  // false, no object or no table); object fields resolve names through context.
  void read_args(QM50::TLuaTable* args, object_registry* context);
  // Deletes the Lua tables that table fields received; the manager calls it after each send, so
  // no wrapper outlives the call that gave it (nor the Lua state). Sends nested in an apply of
  // the same message keep them until the outermost send ends.
  void release_tables();
  // The reply as text ("%i", "%f", the text, "true"/"false"), empty without a reply field.
  QM50::str reply_text();
  // " name=value" for every field but the reply, in declaration order.
  QM50::str field_values_text();
  // The message's entry of the message dump.
  void dump(fh_wrapper* sink);

  const QM50::str& get_name() const { return mName; }
  int32_t get_dest_kind() const { return mDestKind; }
  const char* get_description() const { return mDescription; }
  bool has_reply() const { return mReply >= 0; }
  bool log_enabled() const { return mLogEnabled; }
  int32_t field_count() const { return static_cast<int32_t>(mFields.size()); }
  const QM50::str& field_name(int32_t i) const { return mFields[static_cast<size_t>(i)].name; }
  datatype* field_datatype(int32_t i) const { return mFields[static_cast<size_t>(i)].value.get(); }

 protected:
  // Called once by each subclass constructor: the message's name, the kind of entity it is
  // meant for, its description, and its fields. Makes and binds one datatype per field, in
  // order; the one named "reply" becomes the reply field.
  void declare(const char* name, int32_t dest_kind, const char* description,
               std::initializer_list<msg_field_decl> fields = {});
  // The target as the class the message acts on; null, with a log line, when the target does not
  // implement it (the message is then skipped).
  template <class T>
  T* target_as(entity* target) {
    T* t = dynamic_cast<T*>(target);
    if (!t) report_no_receiver(target);
    return t;
  }
  void report_no_receiver(entity* target);
  // Logs an argument the message refuses to act on.
  void report_bad_argument(entity* target, const char* why);

 private:
  struct field {
    QM50::str name;
    int32_t type = 0;
    void* member = nullptr;
    std::unique_ptr<datatype> value;
  };

  std::vector<field> mFields;
  int32_t mReply = -1;                     // index into mFields, -1 when none
  bool mRefused = false;                   // set when the target did not take the message
  int32_t mApplying = 0;                   // applies of this message in progress (nested sends)
  std::vector<QM50::TLuaTable*> mRetired;  // tables of nested sends, freed by the outermost
  bool mLogEnabled = true;
  int32_t mDestKind = 0;
  QM50::str mName;
  const char* mDescription = "";
};

// A message that acts on one class of target (an entity class or one of the message target
// interfaces): apply casts the target, logs and skips one of another class, and hands the rest
// to act.
template <class Target>
class message_to : public message {
 public:
  void apply(entity* target) final {
    if (Target* t = target_as<Target>(target)) act(*t);
  }

 private:
  virtual void act(Target& target) = 0;
};
