#include "core/asset/assetmanager.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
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

// The suffix a series number adds to its base: "", "_", or "_" and the number in decimal.
std::string_view Suffix(uint32_t number, char (&buffer)[16]) {
  if (number == 0) return std::string_view();
  buffer[0] = '_';
  if (number == 1) return std::string_view(buffer, 1);
  const auto [end, error] = std::to_chars(buffer + 1, buffer + sizeof buffer, number);
  static_cast<void>(error);  // ten digits always fit
  return std::string_view(buffer, size_t(end - buffer));
}

int Sign(int c) { return (c > 0) - (c < 0); }

// Compares the texts a + aSuffix and b + bSuffix, the suffixes short: the bases' common length
// is compared once, whatever their size.
int CompareSeriesText(std::string_view a, std::string_view aSuffix, std::string_view b, std::string_view bSuffix) {
  const size_t common = std::min(a.size(), b.size());
  if (common > 0)
    if (const int c = std::memcmp(a.data(), b.data(), common)) return Sign(c);
  if (a.size() == b.size()) return Sign(aSuffix.compare(bSuffix));
  if (a.size() > b.size()) return -CompareSeriesText(b, bSuffix, a, aSuffix);
  // a's base is a prefix of b's: a's suffix meets the rest of b's base.
  const std::string_view rest = b.substr(common);
  const size_t n = std::min(aSuffix.size(), rest.size());
  if (n > 0)
    if (const int c = std::memcmp(aSuffix.data(), rest.data(), n)) return Sign(c);
  if (aSuffix.size() < rest.size()) return -1;
  if (aSuffix.size() == rest.size()) return bSuffix.empty() ? 0 : -1;
  return Sign(aSuffix.substr(n).compare(bSuffix));
}

// The number of a series name over base whose text is base followed by rest ("_" or "_n" with
// n of two or more, written without leading zeros); 0 when rest is no such suffix.
uint32_t SuffixNumber(std::string_view rest) {
  if (rest.empty() || rest[0] != '_') return 0;
  if (rest.size() == 1) return 1;
  if (rest[1] == '0') return 0;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), value);
  if (error != std::errc() || end != rest.data() + rest.size() || value < 2) return 0;
  return value;
}

}  // namespace

bool TAssetManager::TNameLess::operator()(const str& a, const TNameView& b) const {
  char buffer[16];
  return CompareSeriesText(a.View(), std::string_view(), b.base, Suffix(b.number, buffer)) < 0;
}

bool TAssetManager::TNameLess::operator()(const TNameView& a, const str& b) const {
  char buffer[16];
  return CompareSeriesText(a.base, Suffix(a.number, buffer), b.View(), std::string_view()) < 0;
}

str TAssetManager::NumberedName(const str& base, uint32_t number) {
  char buffer[16];
  const std::string_view suffix = Suffix(number, buffer);
  return base + Left(suffix, suffix.size());
}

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
  mSeries.clear();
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
  if (it != mRegistry.end())
    if (std::shared_ptr<TAsset> asset = it->second.lock()) return asset;
  return FindNumbered(name.View());
}

std::shared_ptr<TAsset> TAssetManager::FindNumbered(std::string_view name) const {
  // A text is spelt by the first name of the series named by it, by the second name of the
  // series named by it less a final "_", and by the numbered name of the series named by what
  // comes before a final "_n".
  auto slot = [this](std::string_view base, uint32_t number) -> std::shared_ptr<TAsset> {
    const auto it = mSeries.find(TNameView{base, 0});
    if (it == mSeries.end() || number >= it->second.slots.size()) return nullptr;
    return it->second.slots[number].lock();
  };
  if (mSeries.empty()) return nullptr;
  if (auto asset = slot(name, 0)) return asset;
  if (!name.empty() && name.back() == '_')
    if (auto asset = slot(name.substr(0, name.size() - 1), 1)) return asset;
  const size_t underscore = name.rfind('_');
  if (underscore != std::string_view::npos)
    if (const uint32_t number = SuffixNumber(name.substr(underscore)); number >= 2)
      return slot(name.substr(0, underscore), number);
  return nullptr;
}

void TAssetManager::ForgetNumbered(std::string_view name) {
  auto forget = [this](std::string_view base, uint32_t number) {
    const auto it = mSeries.find(TNameView{base, 0});
    if (it != mSeries.end() && number < it->second.slots.size()) it->second.slots[number].reset();
  };
  if (mSeries.empty()) return;
  forget(name, 0);
  if (!name.empty() && name.back() == '_') forget(name.substr(0, name.size() - 1), 1);
  const size_t underscore = name.rfind('_');
  if (underscore != std::string_view::npos)
    if (const uint32_t number = SuffixNumber(name.substr(underscore)); number >= 2)
      forget(name.substr(0, underscore), number);
}

void TAssetManager::Register(const str& name, const std::shared_ptr<TAsset>& asset, bool alias) {
  RegisterNames(name, asset, alias, false);
}

void TAssetManager::RegisterNames(const str& name, const std::shared_ptr<TAsset>& asset, bool alias, bool onlyFree) {
  TMutexLock lock(RegistryLock());
  auto put = [&](const str& key) {
    std::weak_ptr<TAsset>& entry = mRegistry[key];
    if (onlyFree && (!entry.expired() || FindNumbered(key.View()))) return;
    entry = asset;
    ForgetNumbered(key.View());  // the name is this asset's alone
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
  ForgetNumbered(name.View());
}

size_t TAssetManager::RegisterNumbered(const str& base, const std::vector<std::shared_ptr<TAsset>>& assets) {
  if (assets.empty()) return 0;
  TMutexLock lock(RegistryLock());
  TSeries& series = mSeries[base];
  // Whether another name spells the name of a number: a live plain name of that text, or a
  // live first name of another series (whose text is base followed by "_" or "_n"); the base
  // itself may also be spelt by a numbered name of another series. Each number is looked up
  // once, as the series reaches it, so a registration costs the names it makes and passes,
  // however many other names of the registry begin with the base.
  auto held = [&](uint32_t number) {
    const TNameView name{base.View(), number};
    const auto plain = mRegistry.find(name);
    if (plain != mRegistry.end() && !plain->second.expired()) return true;
    if (number == 0) return FindNumbered(base.View()) != nullptr;
    const auto other = mSeries.find(name);
    return other != mSeries.end() && !other->second.slots.empty() && !other->second.slots[0].expired();
  };
  size_t passed = 0;
  for (const std::shared_ptr<TAsset>& asset : assets) {
    for (;;) {
      if (series.next == UINT32_MAX) {
        DebugLog(str::Format("TAssetManager::RegisterNumbered: the names of %s are used up", base));
        return passed;
      }
      const uint32_t number = series.next++;
      if (held(number)) {
        ++passed;
        continue;
      }
      if (series.slots.size() <= number) series.slots.resize(size_t(number) + 1);
      series.slots[number] = asset;
      break;
    }
  }
  return passed;
}

size_t TAssetManager::GetNameBytes() {
  TMutexLock lock(RegistryLock());
  size_t bytes = 0;
  for (const auto& entry : mRegistry) bytes += size_t(entry.first.ByteLength());
  for (const auto& entry : mSeries) bytes += size_t(entry.first.ByteLength());
  return bytes;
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
    // A series none of whose names holds a live asset is forgotten: its names are free again.
    for (auto it = mSeries.begin(); it != mSeries.end();) {
      bool any = false;
      for (std::weak_ptr<TAsset>& slot : it->second.slots) {
        if (std::shared_ptr<TAsset> asset = slot.lock()) {
          live.push_back(std::move(asset));
          any = true;
        } else {
          slot.reset();
        }
      }
      it = any ? std::next(it) : mSeries.erase(it);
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
    for (const auto& entry : mSeries) copy.insert(copy.end(), entry.second.slots.begin(), entry.second.slots.end());
  }
  std::unordered_set<const TAsset*> done;
  for (const auto& weak : copy) {
    if (std::shared_ptr<TAsset> asset = weak.lock())
      if (done.insert(asset.get()).second) asset->Restore();
  }
}

}  // namespace QM50
