/*
 * Keeps what scripts open in two registries, one of SDK files and one of text sinks, each
 * numbering its own entries, so the same number may stand in both. Opening tests the name, creates
 * the object and returns its id. Writing and closing look the id up and do nothing when it is
 * unknown. Closing also frees the object and gives the id back, so a script has to drop a handle
 * once it is closed.
 */
#include "board/lua_file_api.h"

#include <map>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/script/scriptbinding.h"
#include "properties/fh_wrapper.h"

using QM50::str;

namespace {

// Owned objects under small integer ids; closed ids are given out again, most recent first.
template <class T>
class handle_registry {
 public:
  ~handle_registry() { clear(); }
  int32_t add(T* object) {
    int32_t id;
    // Freed ids go first: after removing 1 and then 2, the next add returns 2, the one after it 1,
    // and only then does mNext count on.
    if (!mFree.empty()) {
      id = mFree.back();
      mFree.pop_back();
    } else {
      id = mNext++;
    }
    mHandles[id] = object;
    return id;
  }
  T* get(int32_t id) const {
    const auto it = mHandles.find(id);
    return it == mHandles.end() ? nullptr : it->second;
  }
  void remove(int32_t id) {
    const auto it = mHandles.find(id);
    // Stopping at an unknown id keeps a second remove from putting the same id into mFree twice,
    // which would later give it to two objects.
    if (it == mHandles.end()) return;
    delete it->second;
    mHandles.erase(it);
    mFree.push_back(id);
  }
  void clear() {
    for (auto& entry : mHandles) delete entry.second;
    mHandles.clear();
    // Has to go together with the reset of mNext: a free id 2 left here would be handed out once
    // from the list and again by the counter.
    mFree.clear();
    mNext = 1;
  }

 private:
  int32_t mNext = 1;
  std::map<int32_t, T*> mHandles;
  std::vector<int32_t> mFree;
};

handle_registry<QM50::TFile>& Files() {
  static handle_registry<QM50::TFile> files;
  return files;
}

handle_registry<fh_wrapper>& Sinks() {
  static handle_registry<fh_wrapper> sinks;
  return sinks;
}

void Refuse(const char* function, const str& name) {
  QM50::DebugLog(str::Format("%s: refused '%s': scripts write only \"user:\" names without \"..\"", str(function), name));
}

}  // namespace

bool is_script_file_name_allowed(const str& name) {
  // The bare prefix is five bytes long, so at least one more must follow. "USER:a.txt" passes
  // because the prefix is lowered first; "user:a..b" fails, as two dots in a row are refused
  // anywhere.
  if (name.ByteLength() <= 5) return false;
  str prefix = name.Substr(0, 5);
  prefix.MakeLower();
  return prefix == "user:" && name.Find("..") < 0;
}

int32_t file_open(str path, bool for_reading) {
  if (!is_script_file_name_allowed(path)) {
    Refuse("file_open", path);
    return -1;
  }
  auto* file = new QM50::TFile();
  if (!file->Open(path, for_reading ? 0 : 1)) {
    // The file is not in the registry yet, so it is freed here. No registry id equals -1, since
    // they start at 1.
    delete file;
    return -1;
  }
  return Files().add(file);
}

void file_close(int32_t handle) {
  if (QM50::TFile* file = Files().get(handle)) file->Close();
  Files().remove(handle);
}

void file_write(int32_t handle, str text) {
  QM50::TFile* file = Files().get(handle);
  if (file && text.ByteLength() > 0) file->Write(reinterpret_cast<const uint8_t*>(text.c_str()), text.ByteLength());
}

int32_t fh_open(str name, str kind) {
  fh_wrapper* sink;
  if (kind == "file" || kind == "tfile") {
    if (kind == "file")
      sink = new fh_wrapper_file();
    else
      sink = new fh_wrapper_tfile();
    // Both file kinds take a "user:" name; the plain-file kind opens the folder path it stands for.
    str target = name;
    if (!is_script_file_name_allowed(name)) {
      Refuse("fh_open", name);
      target = str();
    } else if (kind == "file") {
      target = QM50::ResolveFileName(name, false);
    }
    // A refused or unresolvable name leaves the sink closed: writes and closing do nothing.
    if (target.NotEmpty()) sink->open(target);
  } else {
    // Any kind other than the two file kinds ends here, a misspelt one included.
    sink = new fh_wrapper_string();
    sink->open(name);
  }
  // A sink whose name was refused is registered too, so the script gets a valid handle where
  // file_open would return -1, and must still close it.
  return Sinks().add(sink);
}

void fh_close(int32_t handle) {
  if (fh_wrapper* sink = Sinks().get(handle)) sink->close();
  Sinks().remove(handle);
}

void fh_write(int32_t handle, str text) {
  if (fh_wrapper* sink = Sinks().get(handle)) sink->put_str(text);
}

void free_file_handles() {
  Files().clear();
  Sinks().clear();
}

void register_file_functions(lua_State* L) {
  using QM50::LuaRegisterFunction;
  LuaRegisterFunction(L, "file_open", &file_open);
  LuaRegisterFunction(L, "file_close", &file_close);
  LuaRegisterFunction(L, "file_write", &file_write);
  LuaRegisterFunction(L, "fh_open", &fh_open);
  LuaRegisterFunction(L, "fh_close", &fh_close);
  LuaRegisterFunction(L, "fh_write", &fh_write);
}
