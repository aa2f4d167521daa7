/*
 * Mirrors a Lua function pointer and writes its source twice: as a quoted text and as a function
 * body. Writing uses only mSourceText, so a function read by read_lua is not saved unless set_text
 * supplied its source.
 */
#include "properties/dt_function.h"

#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "properties/fh_wrapper.h"

using QM50::str;

void dt_function::set_float(float) {
  if (mSlot) *mSlot = nullptr;
}

bool dt_function::write_lua(fh_wrapper* sink, int depth, bool diff) {
  if (diff || mSourceText.IsEmpty()) return false;
  write_tabs(sink, depth);
  if (!mName.IsEmpty()) {
    sink->put_str(mName);
    sink->put_string("_fnc_text = ");
  }
  write_quoted(sink, mSourceText);
  sink->put_string(",\n");

  write_tabs(sink, depth);
  if (!mName.IsEmpty()) {
    sink->put_str(mName);
    sink->put_string("_fnc = ");
  }
  sink->put_char('\n');
  write_tabs(sink, depth + 1);
  sink->put_string("function()\n");
  // The body is the source text cut into lines at each CR LF (a lone LF does not cut).
  const char* text = mSourceText.c_str();
  const int n = mSourceText.ByteLength();
  int start = 0;
  // Running to i == n flushes the last piece, which has no CR LF after it. For "a\r\nb" the cut at
  // 1 writes "a" and moves start to 3, then i == 4 writes "b".
  for (int i = 0; i <= n; ++i) {
    const bool cut = i + 1 < n && text[i] == '\r' && text[i + 1] == '\n';
    if (!cut && i < n) continue;
    write_tabs(sink, depth + 2);
    sink->put_bytes(text + start, i - start);
    sink->put_char('\n');
    if (cut) {
      // Together with the loop's own increment this steps over both CR and LF.
      ++i;
      start = i + 1;
    }
  }
  write_tabs(sink, depth + 1);
  sink->put_string("end,\n");
  return true;
}

void dt_function::bind(void* member) { mSlot = static_cast<QM50::TLuaFunction**>(member); }

void dt_function::rebind(void* member) {
  if (!member) return;
  auto** slot = static_cast<QM50::TLuaFunction**>(member);
  *slot = mSlot ? *mSlot : nullptr;
  mSlot = slot;
}

void dt_function::read_lua(QM50::TLuaTable* table, const char* key) {
  if (!mSlot) return;
  *mSlot = table ? table->GetFunction(key) : nullptr;
}
