#include "core/asset/assetmanager.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/asset/loader.h"
#include "core/base/mutex.h"

namespace QM50 {

namespace {

struct TAssetKind {
  TAssetManager::TAssetMaker maker = nullptr;
  TAssetManager::TElementFinder finder = nullptr;
};

std::atomic<TAssetManager*> gManager{nullptr};
// Created by the first manager, never deleted: assets may unregister from destructors that
// run late in shutdown.
std::atomic<TMutex*> gRegistryLock{nullptr};

TMutex* RegistryLock() {
  TMutex* lock = gRegistryLock.load();
  if (lock) return lock;
  TMutex* made = new TMutex;
  if (!gRegistryLock.compare_exchange_strong(lock, made)) {
    delete made;
    return lock;
  }
  return made;
}

// The kind table; guarded by the registry lock.
std::map<str, TAssetKind>& Kinds() {
  static std::map<str, TAssetKind> kinds;
  return kinds;
}

str Left(const std::string_view& v, size_t n) { return str(v.data(), static_cast<int>(n)); }

}  // namespace

TAssetManagerBase::~TAssetManagerBase() = default;

TAssetManager::TAssetManager() {
  RegistryLock();
  gManager.store(this);
}

TAssetManager::~TAssetManager() {
  // The loader stops first: a load in flight may still register assets with this manager.
  delete mLoader.exchange(nullptr);
  ReleaseAll();
  TAssetManager* self = this;
  gManager.compare_exchange_strong(self, nullptr);
  TMutexLock lock(RegistryLock());
  mRegistry.clear();
}

TAssetManager* TAssetManager::Get() { return gManager.load(); }

void TAssetManager::RegisterKind(const str& extension, TAssetMaker maker, TElementFinder finder) {
  TMutexLock lock(RegistryLock());
  Kinds()[extension] = TAssetKind{maker, finder};
}

TLoader* TAssetManager::EnsureLoader() {
  TLoader* loader = mLoader.load();
  if (loader) return loader;
  TMutexLock lock(RegistryLock());
  loader = mLoader.load();
  if (!loader) {
    loader = new TLoader;
    mLoader.store(loader);
  }
  return loader;
}

void TAssetManager::UpdateLoader() { EnsureLoader()->ReleaseFinished(); }

std::shared_ptr<TAsset> TAssetManager::Find(const str& name) {
  TMutexLock lock(RegistryLock());
  const auto it = mRegistry.find(name);
  return it == mRegistry.end() ? nullptr : it->second.lock();
}

void TAssetManager::Register(const str& name, const std::shared_ptr<TAsset>& asset, bool alias) {
  RegisterNames(name, asset, alias, false);
}

void TAssetManager::RegisterNames(const str& name, const std::shared_ptr<TAsset>& asset, bool alias, bool onlyFree) {
  TMutexLock lock(RegistryLock());
  auto put = [&](const str& key) {
    std::weak_ptr<TAsset>& entry = mRegistry[key];
    if (!onlyFree || entry.expired()) entry = asset;
  };
  put(name);
  if (!alias) return;
  std::string_view s = name.View();
  s = s.substr(0, s.find('?'));
  put(Left(s, s.size()));
  if (!s.empty() && s.back() == ']') return;
  const size_t dot = s.rfind('.');
  if (dot != std::string_view::npos) put(Left(s, dot));
}

void TAssetManager::Unregister(const str& name) {
  TMutexLock lock(RegistryLock());
  mRegistry.erase(name);
}

str TAssetManager::FindAssetFile(const str& name) {
  if (FileExists(name)) return name;
  for (const char* extension : kStandardExtensions) {
    const str candidate = name + extension;
    if (FileExists(candidate)) return candidate;
  }
  return str();
}

std::shared_ptr<TAsset> TAssetManager::LoadAsset(const str& name, bool now, bool quiet) {
  if (std::shared_ptr<TAsset> found = Find(name)) {
    if (now && found->GetLoadState() == TAsset::kNotLoaded) found->RequestLoadNow();
    return found;
  }

  // Split a working copy into file, "<element>" and "?options".
  std::string_view work = name.View();
  const size_t question = work.find('?');
  const std::string_view options = question == std::string_view::npos ? std::string_view() : work.substr(question);
  work = work.substr(0, question);
  const size_t angle = work.find('<');
  const std::string_view sub = angle == std::string_view::npos ? std::string_view() : work.substr(angle);
  work = work.substr(0, angle);

  const str file = FindAssetFile(Left(work, work.size()));
  if (file.IsEmpty()) {
    // The list in this line is the message's fixed text; the extensions tried are
    // kStandardExtensions.
    if (!quiet)
      DebugLog(str::Format("TAssetManager::LoadAsset: Failed to find assetName %s with any standard extension "
                           "(jpg/jp2/png/anm/xml/ogg/mod/p3d/dae)",
                           name));
    return nullptr;
  }
  const std::string_view fileView = file.View();
  const size_t dot = fileView.rfind('.');
  const str extension = dot == std::string_view::npos ? str() : Left(fileView.substr(dot + 1), fileView.size() - dot - 1);

  TAssetKind kind;
  {
    TMutexLock lock(RegistryLock());
    const auto it = Kinds().find(extension);
    if (it != Kinds().end()) kind = it->second;
  }
  if (!kind.maker) return nullptr;
  std::shared_ptr<TAsset> asset = kind.maker(file + Left(options, options.size()));
  if (!asset) return nullptr;
  if (now && asset->GetLoadState() == TAsset::kNotLoaded) asset->RequestLoadNow();
  // Under an element's name the file stands in only until the element registers itself, which
  // a file loading on the loader's thread may already have done.
  RegisterNames(name, asset, true, !sub.empty());

  if (sub.empty()) return asset;
  if (!kind.finder) {
    if (!quiet)
      DebugLog(str::Format("TAssetManager::LoadAsset: %s names an element, but a .%s file holds none", name,
                           extension));
    return nullptr;
  }
  return kind.finder(asset, Left(sub, sub.size()));
}

void TAssetManager::QueueLoad(const std::shared_ptr<TAsset>& asset, bool urgent) {
  if (asset) EnsureLoader()->QueueLoad(asset, urgent);
}

void TAssetManager::AddFinished(const std::shared_ptr<TAsset>& asset) {
  if (!asset) return;
  if (TLoader* loader = mLoader.load()) loader->AddFinished(asset);
}

void TAssetManager::ReleaseAll() {
  // The registry is copied under its lock and the assets are released outside it: an asset's
  // Release may take a lock of its own that a loading thread holds while it registers assets.
  // An asset registered under several names (its aliases) is released once.
  std::vector<std::shared_ptr<TAsset>> live;
  {
    TMutexLock lock(RegistryLock());
    live.reserve(mRegistry.size());
    for (auto it = mRegistry.begin(); it != mRegistry.end();) {
      std::shared_ptr<TAsset> asset = it->second.lock();
      if (!asset) {
        it = mRegistry.erase(it);
        continue;
      }
      live.push_back(std::move(asset));
      ++it;
    }
  }
  std::unordered_set<const TAsset*> done;
  for (const auto& asset : live)
    if (done.insert(asset.get()).second) asset->Release();
}

void TAssetManager::RestoreAll() {
  std::vector<std::weak_ptr<TAsset>> copy;
  {
    TMutexLock lock(RegistryLock());
    copy.reserve(mRegistry.size());
    for (const auto& entry : mRegistry) copy.push_back(entry.second);
  }
  std::unordered_set<const TAsset*> done;
  for (const auto& weak : copy) {
    if (std::shared_ptr<TAsset> asset = weak.lock())
      if (done.insert(asset.get()).second) asset->Restore();
  }
}

}  // namespace QM50
