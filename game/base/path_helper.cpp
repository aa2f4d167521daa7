/*
 * Finds files by trying a name behind each used folder prefix, lowest slot first. Callers take a
 * slot, give it a folder and later free it; freeing only marks the slot, so the numbers of the
 * others stay valid. Each lookup asks the file system again, as no result is kept.
 */
#include "base/path_helper.h"

#include "core/base/debuglog.h"
#include "core/file/file.h"

#include <string_view>

using QM50::str;

void path_helper::init() {
  mRootSlot = add_slot();
  set_slot(mRootSlot, str());
}

int32_t path_helper::add_slot() {
  // A freed slot keeps its place in the search order: with slots 1 to 3 in use and 2 freed, the
  // next call returns 2.
  for (size_t i = 0; i < mSlots.size(); ++i) {
    if (!mSlots[i].used) {
      mSlots[i] = slot();
      return static_cast<int32_t>(i + 1);
    }
  }
  mSlots.emplace_back();
  return static_cast<int32_t>(mSlots.size());
}

void path_helper::free_slot(int32_t n) {
  if (n >= 1 && n <= slot_count()) mSlots[static_cast<size_t>(n - 1)].used = false;
}

void path_helper::set_slot(int32_t n, const str& folder) {
  if (n >= 1 && n <= slot_count()) mSlots[static_cast<size_t>(n - 1)].folder = folder;
}

str path_helper::find(const str& name) const {
  for (const slot& s : mSlots) {
    if (!s.used) continue;
    const str candidate = s.folder + name;
    if (QM50::FileExists(candidate)) return candidate;
  }
  return str();
}

str path_helper::resolve(const str& name) const {
  const str found = find(name);
  if (!found.IsEmpty()) return found;
  QM50::DebugLog(str::Format("path_helper: File not found: %s", name));
  return str();
}

bool is_content_path(const str& name) {
  const std::string_view s = name.View();
  if (s.empty() || s.front() == '/') return false;
  size_t step = 0;  // start of the current step
  for (size_t i = 0; i <= s.size(); ++i) {
    // The end counts as a closing "/", so the last step is checked too: "a/.." is refused at i =
    // 4.
    const unsigned char c = i < s.size() ? static_cast<unsigned char>(s[i]) : '/';
    if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
    if (c != '/') continue;
    // Only a whole step counts; "a..b" passes.
    if (s.substr(step, i - step) == "..") return false;
    step = i + 1;
  }
  return true;
}

str shortened_for_log(const str& text) {
  if (text.ByteLength() <= 64) return text;
  // Cut at a character boundary of UTF-8.
  int n = 64;
  while (n > 0 && (static_cast<unsigned char>(text.c_str()[n]) & 0xC0) == 0x80) --n;
  return str(text.c_str(), n) + "...";
}

path_helper& get_path_helper() {
  static path_helper helper;
  return helper;
}
