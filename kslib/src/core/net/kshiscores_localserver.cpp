/*
 * In developer builds, loads a shared module from the program's own folder and connects the
 * service to the high-score server inside it; in other builds LoadLocalServer does nothing. The
 * module's functions and its server object end up in TKsHiscoresData, where the request code tests
 * the server pointer to choose between the module and HTTP. Settings then decide how the new
 * server is set up: from numbered mode and medal names, or by the module's own
 * HiscoreServer_LoadServerDefFile.
 */
#include "core/net/kshiscoresdata.h"

#ifdef KS_DEVELOPER_BUILD
#include <dlfcn.h>
#endif

#include "core/base/debuglog.h"
#include "core/file/settings.h"
#include "host/win32/dll.h"

namespace QM50 {

using namespace hiscores;

void TKsHiscores::LoadLocalServer() {
#ifdef KS_DEVELOPER_BUILD
  // The module beside the program, by its absolute path; every function it must export is
  // looked up first, and a module that lacks one is not used.
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const std::string path = (exe.parent_path() / "ksservlet_stub.dll").string();
  if (!DiskFileExists(path)) return;
  void* module = host::OpenSharedObject(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    DebugLog(str::Format("HiScores: local server module %s does not load", path.c_str()));
    return;
  }
  auto create = reinterpret_cast<TCreateLocalServer>(dlsym(module, "HiscoreServer_CreateLocalServer"));
  TKsHiscoresData& d = *mData;
  d.requestCategories = reinterpret_cast<TRequestCategoryInformation>(dlsym(module, "HiscoreServer_RequestCategoryInformation"));
  d.requestScores = reinterpret_cast<TRequestServerScores>(dlsym(module, "HiscoreServer_RequestScores"));
  d.submitScore = reinterpret_cast<TSubmitServerScore>(dlsym(module, "HiscoreServer_SubmitScore"));
  d.submitMedals = reinterpret_cast<TSubmitServerMedals>(dlsym(module, "HiscoreServer_SubmitMedals"));
  d.getStatus = reinterpret_cast<TGetServerStatus>(dlsym(module, "HiscoreServer_GetStatus"));
  d.getContents = reinterpret_cast<TGetServerContents>(dlsym(module, "HiscoreServer_GetContents"));
  d.freeServer = reinterpret_cast<TFreeLocalServer>(dlsym(module, "HiscoreServer_FreeLocalServer"));
  if (!create || !d.requestCategories || !d.requestScores || !d.submitScore || !d.submitMedals || !d.getStatus ||
      !d.getContents || !d.freeServer) {
    DebugLog(str::Format("HiScores: local server module %s lacks a function; it is not used", path.c_str()));
    dlclose(module);
    // Requests are gated by the server pointer, which this path does not set, so the other
    // function pointers are not called.
    d.freeServer = nullptr;
    return;
  }
  d.module = module;
  d.server = create();
  // Without a server object the module stays loaded and recorded, but requests go out over HTTP.
  if (!d.server) return;
  // The setting only picks the branch; the handle passed to the server below is the service's own
  // gameHandle.
  const str handle = TSettings::Get("ksgamehandle", str());
  if (handle.NotEmpty()) {
    std::vector<str> modes, medals;
    // Names are numbered from 1 and end at the first gap: with names 1, 2 and 4 set, two are read.
    for (int i = 1;; ++i) {
      const str v = TSettings::Get(str::Printf("%s%d", "ksgamemodename", i), str());
      if (v.IsEmpty()) break;
      modes.push_back(v);
    }
    for (int i = 1;; ++i) {
      const str v = TSettings::Get(str::Printf("%s%d", "ksgamemedalname", i), str());
      if (v.IsEmpty()) break;
      medals.push_back(v);
    }
    auto info = reinterpret_cast<TSetServerInfo>(dlsym(module, "HiscoreServer_SetServerInfo"));
    if (!modes.empty() && info) {
      // These arrays only point into the strings of modes and medals, which must stay unchanged
      // until the call returns.
      std::vector<const char*> m, n;
      for (const str& s : modes) m.push_back(s.c_str());
      for (const str& s : medals) n.push_back(s.c_str());
      info(d.server, d.gameHandle.c_str(), d.key.c_str(), m.data(), int(m.size()), n.empty() ? nullptr : n.data(),
           int(n.size()));
    }
  } else if (auto def = reinterpret_cast<TLoadServerDefFile>(dlsym(module, "HiscoreServer_LoadServerDefFile"))) {
    def(d.server);
  }
  DebugLog(str::Format("HiScores: local server module %s in use", path.c_str()));
#endif
}

}  // namespace QM50
