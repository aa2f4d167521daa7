#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

#include "core/base/str.h"

namespace QM50 {

// A set of asset options: sorted, without duplicates.
using TAssetOptions = std::set<str>;

// Base of everything loaded by name (textures, animations, sounds, script code, scenes).
//
// Assets are always owned through shared pointers; the asset manager keeps weak references
// under their names, so an asset lives exactly as long as something uses it. Creation is
// cheap; Load reads the data, either at once or on the background loader, and Release and
// Restore drop and re-create what depends on the graphics device.
//
// Class identity: every class with run-time identity has a TypeTag function returning its own
// address, which is the class id. IsKindOf answers for the class where it is defined (its own
// tag, else the base's answer); IsA answers for the object's most derived class.
class TAsset : public std::enable_shared_from_this<TAsset> {
 public:
  enum LoadState : int32_t { kNotLoaded = 0, kLoaded = 1, kFailed = 2 };

  static const void* TypeTag();

  TAsset();

  virtual const char* GetClassName() const;
  virtual bool IsKindOf(const void* classId) const;
  virtual bool IsA(const void* classId) const;
  virtual ~TAsset();
  // Frees what depends on the graphics device; re-created by Restore once it is back.
  virtual void Release();
  virtual void Restore();
  // Reads the asset's data; false on failure. The base has nothing to read.
  virtual bool Load();

  // Sets the state to not loaded and hands the asset to the loader (urgently: the calling
  // thread waits until it has loaded or failed). The asset must be owned by a shared pointer.
  void RequestLoad(bool urgent);
  void RequestLoadNow() { RequestLoad(true); }

  int32_t GetLoadState() const { return mLoadState.load(); }
  void SetLoadState(int32_t state) { mLoadState.store(state); }

 private:
  std::atomic<int32_t> mLoadState{kNotLoaded};
};

// The asset as class T when it is of that kind (tested with IsKindOf and T's tag), else null.
template <class T>
std::shared_ptr<T> AssetCast(const std::shared_ptr<TAsset>& asset) {
  if (!asset || !asset->IsKindOf(T::TypeTag())) return nullptr;
  return std::static_pointer_cast<T>(asset);
}

// Names with options: "file<element>?option,option". Options start at the first "?" and are
// separated by "," or "?".

// The name up to, not including, its first "?".
str StripAssetOptions(const str& name);
// Inserts every option of the name into the set; nothing for a name without options or
// ending in "?". Two adjacent separators give the empty option.
void ParseAssetOptions(const str& name, TAssetOptions& options);
// "" for an empty set, else "?" and the options in order joined by ",".
str JoinAssetOptions(const TAssetOptions& options);
// The name with the options of the "," list added / removed.
str AddAssetOptions(const str& name, const str& options);
str RemoveAssetOptions(const str& name, const str& options);

}  // namespace QM50
