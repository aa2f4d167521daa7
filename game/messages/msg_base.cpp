/*
 * Runs one scripted message from its arguments to its answer. declare ties a datatype to each
 * member at construction; after that a send goes through read_args, apply_checked and reply_text,
 * with release_tables once act no longer needs the tables. The same object can be sent again from
 * inside its own apply, so mApplying counts the open applies and mRetired keeps the tables an
 * outer one may still be using.
 */
#include "messages/msg_base.h"

#include <algorithm>

#include "base/debug_output.h"
#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "objects/object_registry.h"
#include "properties/datatype.h"
#include "properties/fh_wrapper.h"
#include "properties/var_bind_info.h"

using QM50::str;
using QM50::TLuaTable;

message::~message() { release_tables(); }

void message::declare(const char* name, int32_t dest_kind, const char* description,
                      std::initializer_list<msg_field_decl> fields) {
  mName = name;
  mDestKind = dest_kind;
  mDescription = description ? description : "";
  for (const msg_field_decl& d : fields) {
    var_bind_info info(d.member, d.type, "", str(), nullptr);
    field f;
    f.name = d.name;
    f.type = d.type;
    f.member = d.member;
    f.value.reset(global_datatype_creator().create(info));
    if (!f.value) continue;  // a type code no datatype exists for declares nothing
    f.value->bind(d.member);
    mFields.push_back(std::move(f));
    // The index counts kept fields only, since a skipped one isn't in mFields: slot followed by
    // reply gives mReply = 1, and read_args passes over index 1.
    if (mFields.back().name == "reply") mReply = static_cast<int32_t>(mFields.size()) - 1;
  }
}

void message::release_tables() {
  // While an apply of this message runs (a callback it started sent the same message again),
  // the tables it may still hold are kept until the outermost send ends.
  if (mApplying > 0) {
    for (field& f : mFields)
      if (f.type == VT_LUATABLE) {
        auto** slot = static_cast<TLuaTable**>(f.member);
        if (*slot && std::find(mRetired.begin(), mRetired.end(), *slot) == mRetired.end()) mRetired.push_back(*slot);
      }
    return;
  }
  for (field& f : mFields) {
    if (f.type != VT_LUATABLE) continue;
    auto** slot = static_cast<TLuaTable**>(f.member);
    // A table already retired is left to the loop below, or it would be deleted twice. Say the
    // outer send holds A and a nested one reads B: that read retires A, the nested release retires
    // B, and the outermost release finds B in both places but frees A and B once each.
    if (*slot && std::find(mRetired.begin(), mRetired.end(), *slot) == mRetired.end()) delete *slot;
    *slot = nullptr;
  }
  for (TLuaTable* t : mRetired) delete t;
  mRetired.clear();
}

void message::read_args(TLuaTable* args, object_registry* context) {
  // Has to come before the reads, which overwrite the pointers in table members; the earlier table
  // would otherwise be lost without being deleted or retired.
  release_tables();
  for (size_t i = 0; i < mFields.size(); ++i) {
    if (static_cast<int32_t>(i) == mReply) continue;
    field& f = mFields[i];
    f.value->set_context(context);
    f.value->read_lua(args, f.name.c_str());
  }
}

str message::reply_text() { return mReply >= 0 ? mFields[static_cast<size_t>(mReply)].value->get_text() : str(); }

str message::field_values_text() {
  str out;
  for (size_t i = 0; i < mFields.size(); ++i) {
    if (static_cast<int32_t>(i) == mReply) continue;
    out += " ";
    out += mFields[i].name;
    out += "=";
    // A table field has no text of its own.
    if (mFields[i].type != VT_LUATABLE) out += mFields[i].value->get_text();
  }
  return out;
}

void message::dump(fh_wrapper* sink) {
  sink->put_string("!");
  sink->put_str(mName);
  sink->put_string("\n");
  sink->put_string(mDescription);
  sink->put_string("\n");
  for (field& f : mFields) {
    sink->put_string("* ");
    sink->put_str(f.name);
    sink->put_string(" (");
    sink->put_str(f.value->type_name());
    sink->put_string(")\n");
  }
}

bool message::apply_checked(entity* target) {
  mRefused = false;
  ++mApplying;
  apply(target);
  --mApplying;
  // Only report_no_receiver raises the flag, so an act that returns early or calls
  // report_bad_argument still counts as having taken the message.
  return !mRefused;
}

// target may be null: dynamic_cast turns a null entity into null, and target_as then reports it
// like a wrong class. The names are left empty in that case.
void message::report_no_receiver(entity* target) {
  mRefused = true;
  const str text =
      str::Printf("Message '%s' can't act on '%s' (%s): the object doesn't take it.", mName.c_str(),
                  target ? target->get_name().c_str() : "", target ? target->get_class_name().c_str() : "");
  debug_log("messages", "%s", text.c_str());
  QM50::DebugLog(str("message: ") + text);
}

void message::report_bad_argument(entity* target, const char* why) {
  const str text = str::Printf("Message '%s' to '%s' not applied: %s.", mName.c_str(),
                               target ? target->get_name().c_str() : "", why);
  debug_log("messages", "%s", text.c_str());
  QM50::DebugLog(str("message: ") + text);
}
