/*
 * Runs game-state handlers that live in shared objects and finds them in a folder.
 * LoadGameStateModules makes one TDllGameState for each candidate file and gives those that load
 * to the bus, whose list then owns them. The bus's calls go on through the function table of the
 * module's object, and a missing object or entry gives the base handler's answer. Load stops at
 * the first failure and leaves what it has obtained to the destructor, which ends the object
 * before it unloads the code.
 */
#include "core/app/gamestatehandler.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/debuglog.h"
#include "core/app/gamestate.h"
#include "host/win32/dll.h"
#include "core/app/gamestatemodule.h"

namespace QM50 {

// ---------------------------------------------------------------------------------------------
// TGameStateHandler: the defaults.
// ---------------------------------------------------------------------------------------------

TGameStateHandler::~TGameStateHandler() = default;

// Hands back the caller's own pointer, so the result lives exactly as long as the text passed in.
const char* TGameStateHandler::FilterGetState(const char*, const char* value) { return value; }
bool TGameStateHandler::QueryRestartMode() { return false; }
bool TGameStateHandler::QueryJumpToMenu() { return false; }
bool TGameStateHandler::QueryMuteGame() { return false; }
bool TGameStateHandler::QueryPauseGame() { return false; }
// Only sets the mark. TDllGameState does not override it, so a module is not told here; its object
// ends in the destructor.
void TGameStateHandler::Shutdown() { mShutDown = true; }

// ---------------------------------------------------------------------------------------------
// TDllGameState
// ---------------------------------------------------------------------------------------------

struct TDllModule {
  // The handle that keeps the module's code mapped; create and destroy point into that code and
  // are useless once it is closed.
  void* module = nullptr;
  KsCreateHandlerFunction create = nullptr;
  KsDestroyHandlerFunction destroy = nullptr;
  // Made by create and given back through destroy; the host never frees it itself.
  KsGameStateObject* object = nullptr;
};

TDllGameState::TDllGameState() : mModule(new TDllModule) {}

// The object must end while the module is still loaded, because destroy is code inside it. After a
// failed Load there may be a handle without an object, so the two are checked separately.
TDllGameState::~TDllGameState() {
  if (mModule->object != nullptr && mModule->destroy != nullptr) {
    mModule->destroy(mModule->object);
  }
  mModule->object = nullptr;
  if (mModule->module != nullptr) {
    dlclose(mModule->module);
    mModule->module = nullptr;
    mModule->create = nullptr;
    mModule->destroy = nullptr;
  }
  delete mModule;
}

// Meant for one call on a fresh handler, as it overwrites the handle and the object it holds. On
// failure the caller deletes the handler, which closes a module that was already opened.
bool TDllGameState::Load(const str& path) {
  if (path.IsEmpty()) return false;
  DebugLog(str::Format("Loading game-state module %s", path));
  // RTLD_LOCAL keeps the module's symbols to itself; RTLD_NOW reports missing symbols here
  // rather than at the first call.
  std::string why;
  mModule->module = host::OpenSharedObject(path.c_str(), RTLD_NOW | RTLD_LOCAL, &why);
  if (mModule->module == nullptr) {
    DebugLog(str::Format("Game-state module %s skipped: %s", path, str(why.c_str())));
    return false;
  }
  // The exports are functions; POSIX guarantees the object-to-function pointer conversion.
  mModule->create = reinterpret_cast<KsCreateHandlerFunction>(dlsym(mModule->module, "CreateHandler"));
  if (mModule->create == nullptr) {
    DebugLog(str::Format("Game-state module %s skipped: no CreateHandler", path));
    return false;
  }
  // Looked up before create is called, so no object is made that could not be given back.
  mModule->destroy = reinterpret_cast<KsDestroyHandlerFunction>(dlsym(mModule->module, "DestroyHandler"));
  if (mModule->destroy == nullptr) {
    DebugLog(str::Format("Game-state module %s skipped: no DestroyHandler", path));
    return false;
  }
  mModule->object = mModule->create();
  if (mModule->object == nullptr) {
    DebugLog(str::Format("Game-state module %s skipped: CreateHandler refused", path));
    return false;
  }
  if (mModule->object->table == nullptr) {
    // An object without a table cannot be called; hand it back and treat the module as absent.
    DebugLog(str::Format("Game-state module %s skipped: handler has no function table", path));
    // Cleared after the call so that the destructor does not destroy the same object twice; the
    // module itself stays open until then.
    mModule->destroy(mModule->object);
    mModule->object = nullptr;
    return false;
  }
  return true;
}

namespace {

// Null until a Load has produced an object, so the calls below work on an unloaded handler too.
const KsGameStateTable* TableOf(const TDllModule* module) {
  return module->object != nullptr ? module->object->table : nullptr;
}

}  // namespace

bool TDllGameState::OnSetState(const char* key, const char* value) {
  const KsGameStateTable* t = TableOf(mModule);
  if (t == nullptr || t->OnSetState == nullptr) return false;
  // The module answers with an int: 2 consumes the change just as 1 does.
  return t->OnSetState(mModule->object, key, value) != 0;
}

const char* TDllGameState::FilterGetState(const char* key, const char* value) {
  const KsGameStateTable* t = TableOf(mModule);
  if (t == nullptr || t->FilterGetState == nullptr) return value;
  // The text may belong to the module and last only until the next call into it, so it has to be
  // copied before anything else is asked.
  const char* result = t->FilterGetState(mModule->object, key, value);
  // A module answering null passes the value on rather than handing the bus a null text.
  return result != nullptr ? result : value;
}

bool TDllGameState::QueryRestartMode() {
  const KsGameStateTable* t = TableOf(mModule);
  // The tests run left to right, so the entry is called only when both the table and the entry
  // exist; otherwise the answer is false and the bus asks the next handler.
  return t != nullptr && t->QueryRestartMode != nullptr && t->QueryRestartMode(mModule->object) != 0;
}

bool TDllGameState::QueryJumpToMenu() {
  const KsGameStateTable* t = TableOf(mModule);
  return t != nullptr && t->QueryJumpToMenu != nullptr && t->QueryJumpToMenu(mModule->object) != 0;
}

bool TDllGameState::QueryMuteGame() {
  const KsGameStateTable* t = TableOf(mModule);
  return t != nullptr && t->QueryMuteGame != nullptr && t->QueryMuteGame(mModule->object) != 0;
}

bool TDllGameState::QueryPauseGame() {
  const KsGameStateTable* t = TableOf(mModule);
  return t != nullptr && t->QueryPauseGame != nullptr && t->QueryPauseGame(mModule->object) != 0;
}

// ---------------------------------------------------------------------------------------------
// Plug-in discovery
// ---------------------------------------------------------------------------------------------

str GetProgramFolder() {
  // readlink adds no terminating NUL, so its count sets the length. A count of 4095, all the room
  // offered, may mean a cut-off path and is treated as unknown.
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size() - 1) return str();
  buffer.resize(static_cast<size_t>(n));
  size_t slash = buffer.rfind('/');
  if (slash == std::string::npos) return str();
  // The slash is kept: "/opt/game/run" gives "/opt/game/".
  return str(buffer.substr(0, slash + 1).c_str());
}

namespace {

constexpr char kModuleSuffix[] = ".ksmod";
constexpr char kBuiltInModule[] = "previsa.ksmod";

bool EndsWithModuleSuffix(const std::string& name) {
  // sizeof counts the terminating NUL, so n is 6. A file named just ".ksmod" does not qualify, as
  // the name must be longer than the suffix, and the comparison is case-sensitive.
  const size_t n = sizeof(kModuleSuffix) - 1;
  return name.size() > n && name.compare(name.size() - n, n, kModuleSuffix) == 0;
}

}  // namespace

int LoadGameStateModules(const str& folderIn) {
  str folder = folderIn.IsEmpty() ? GetProgramFolder() : folderIn;
  if (folder.IsEmpty()) {
    DebugLog("Game-state modules: the program folder is unknown; no module loaded");
    return 0;
  }
  // Paths are built below by plain joining, so the folder has to end in a slash.
  if (folder.CharAt(-1) != '/') folder += "/";

  std::vector<std::string> names;
  // A folder that cannot be opened leaves the list empty, and the result is 0.
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (EndsWithModuleSuffix(name)) names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order, while the order of adding decides which handler may consume a
  // change first. Sorting makes it the same on each run; it goes by byte value, so "B.ksmod" comes
  // before "a.ksmod".
  std::sort(names.begin(), names.end());

  int added = 0;
  for (const std::string& name : names) {
    str path = folder + name.c_str();
    if (name == kBuiltInModule) {
      // The beta-feedback handler is built in; its module name is never loaded.
      DebugLog(str::Format("Game-state module %s skipped: built in", path));
      continue;
    }
    struct stat info {};
    // stat follows links, so a link to a regular file is accepted while a directory named like a
    // module is skipped.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      DebugLog(str::Format("Game-state module %s skipped: not a file", path));
      continue;
    }
    auto* handler = new TDllGameState;
    if (handler->Load(path)) {
      // Creates the bus if the platform already exists. The result can be ignored, because the
      // handler list accepts entries without a bus.
      TGameState::Instance();
      TGameState::AddHandler(handler);
      ++added;
    } else {
      // Deleting the handler also closes a module that opened but failed a later step.
      delete handler;
    }
  }
  return added;
}

}  // namespace QM50
