/*
 * Provides the base behaviour of assets and the handling of options written after "?" in an asset
 * name. RequestLoad marks the asset as not loaded and passes it to the manager's queue, or loads
 * an urgent one in place when there is no manager. The option functions take a name apart into its
 * base and a set of options, change the set and join both again.
 */
#include "core/asset/asset.h"

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/asset/loader.h"

namespace QM50 {

// The function's own address serves as the class identifier, so no separate constant is needed.
const void* TAsset::TypeTag() { return reinterpret_cast<const void*>(&TAsset::TypeTag); }

TAsset::TAsset() = default;
TAsset::~TAsset() = default;

const char* TAsset::GetClassName() const { return "TAsset"; }
bool TAsset::IsKindOf(const void* classId) const { return classId == TypeTag(); }
bool TAsset::IsA(const void* classId) const { return classId == TypeTag(); }

void TAsset::Release() {}
void TAsset::Restore() {}
bool TAsset::Load() { return false; }

void TAsset::RequestLoad(bool urgent) {
  // Queuing needs shared ownership; for an object not held by a shared pointer the lock gives
  // null.
  std::shared_ptr<TAsset> self = weak_from_this().lock();
  if (!self) {
    DebugLog(str::Format("TAsset::RequestLoad: a %s not owned by a shared pointer cannot be queued", GetClassName()));
    return;
  }
  // Reset before queuing, since doing it afterwards could overwrite a state set by the load.
  SetLoadState(kNotLoaded);
  if (TAssetManager* manager = TAssetManager::Get()) {
    manager->QueueLoad(self, urgent);
    return;
  }
  // No manager, hence no loader: a caller that waits for the asset gets it loaded here,
  // rather than waiting for ever; a queued request has nowhere to go.
  if (urgent) {
    TLoader::LoadInPlace(self.get());
  } else {
    DebugLog(str::Format("TAsset::RequestLoad: no asset manager; a %s was not queued", GetClassName()));
  }
}

namespace {

// The options part of a name (after the first "?"), or empty.
std::string_view OptionsPart(const str& name, bool* present) {
  const std::string_view v = name.View();
  const size_t q = v.find('?');
  *present = q != std::string_view::npos;
  return *present ? v.substr(q + 1) : std::string_view();
}

// Adds at least one piece, even for an empty list, and "x,,y" also passes an empty piece between
// the commas.
void SplitOptions(std::string_view list, TAssetOptions& options) {
  size_t start = 0;
  for (;;) {
    const size_t end = list.find_first_of(",?", start);
    const std::string_view piece = list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    options.insert(str(piece.data(), static_cast<int>(piece.size())));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace

str StripAssetOptions(const str& name) {
  const std::string_view v = name.View();
  const size_t q = v.find('?');
  if (q == std::string_view::npos) return name;
  return str(v.data(), static_cast<int>(q));
}

void ParseAssetOptions(const str& name, TAssetOptions& options) {
  bool present = false;
  const std::string_view list = OptionsPart(name, &present);
  // Without this check a name such as "a.png?" would gain an empty option.
  if (list.empty()) return;
  SplitOptions(list, options);
}

str JoinAssetOptions(const TAssetOptions& options) {
  if (options.empty()) return str();
  str out("?");
  bool first = true;
  for (const str& option : options) {
    if (!first) out += ",";
    out += option;
    first = false;
  }
  return out;
}

str AddAssetOptions(const str& name, const str& options) {
  TAssetOptions set;
  ParseAssetOptions(name, set);
  // The added "?" makes the parser read the whole text as options.
  ParseAssetOptions(str("?") + options, set);
  return StripAssetOptions(name) + JoinAssetOptions(set);
}

str RemoveAssetOptions(const str& name, const str& options) {
  TAssetOptions set;
  TAssetOptions removed;
  ParseAssetOptions(name, set);
  ParseAssetOptions(str("?") + options, removed);
  for (const str& option : removed) set.erase(option);
  // Removing "x" from "a.png?x" leaves an empty set, which joins to nothing, so the result is
  // "a.png" without a "?".
  return StripAssetOptions(name) + JoinAssetOptions(set);
}

}  // namespace QM50
