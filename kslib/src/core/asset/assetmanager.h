#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "core/asset/asset.h"
#include "core/base/str.h"

namespace QM50 {

class TLoader;

// What the loader and the device hooks call on the asset registry.
class TAssetManagerBase {
 public:
  virtual void RestoreAll() = 0;
  virtual void ReleaseAll() = 0;
  virtual void QueueLoad(const std::shared_ptr<TAsset>& asset, bool urgent) = 0;
  virtual void AddFinished(const std::shared_ptr<TAsset>& asset) = 0;
  virtual ~TAssetManagerBase();
};

// The one registry of live assets: names map to weak references, so everything that asks for
// the same name shares one asset while it lives. It finds files by trying the standard
// extensions, creates the kind of asset the extension names, owns the background loader and
// tells live assets to drop and re-create device resources around a device loss.
//
// Every registry access takes one process-wide lock, created by the first manager and kept
// until exit.
class TAssetManager : public TAssetManagerBase {
 public:
  // Makes (or finds) the asset of a kind for a file name with options, as the kind's Get does:
  // registered under the name and queued for loading. Null when none can be made.
  using TAssetMaker = std::shared_ptr<TAsset> (*)(const str& name);
  // Looks up a named element inside a container asset (the "<element>" part of a name, "<"
  // included); null when the container has no such element.
  using TElementFinder = std::shared_ptr<TAsset> (*)(const std::shared_ptr<TAsset>& container,
                                                     const str& element);

  // The standard extensions, in the order FindAssetFile tries them.
  static constexpr const char* kStandardExtensions[] = {".xml", ".anm", ".jpg", ".jp2", ".png", ".spx",
                                                        ".ogg", ".mesh", ".lua", ".p3d", ".dae", ".pvr"};

  // Records itself as the process's manager (Get) and creates the registry lock if needed.
  TAssetManager();
  ~TAssetManager() override;
  TAssetManager(const TAssetManager&) = delete;
  TAssetManager& operator=(const TAssetManager&) = delete;

  // The process's asset manager, null before one exists.
  static TAssetManager* Get();

  // Binds a file extension (without ".", compared exactly) to the kind of asset LoadAsset
  // makes for it. "lua" (script code) is bound from the start; a later call replaces an entry.
  static void RegisterKind(const str& extension, TAssetMaker maker, TElementFinder finder = nullptr);

  // Creates the loader (and its thread) on the first call; then releases finished loads on
  // the calling thread.
  void UpdateLoader();
  TLoader* GetLoader() const { return mLoader.load(); }

  // The live asset registered under exactly this name; null when absent or dead.
  std::shared_ptr<TAsset> Find(const str& name);
  // Registers the asset under the name, replacing an earlier entry. With alias, also under
  // the name without options and, unless that ends in "]", without its extension.
  void Register(const str& name, const std::shared_ptr<TAsset>& asset, bool alias);
  void Unregister(const str& name);
  // Registers each asset, in order, under the first free name of the series base, base_,
  // base_2, base_3 and so on (NumberedName), a name being free when no live asset holds it.
  // The manager keeps how far each base's series has gone, so a registration starts after the
  // names taken before it, by this caller or an earlier one, instead of trying them again; the
  // names of a series are kept as numbers beside one copy of the base. ReleaseAll forgets a
  // series whose assets have all died, which frees its names. Answers how many names were
  // passed over because another name held them.
  size_t RegisterNumbered(const str& base, const std::vector<std::shared_ptr<TAsset>>& assets);
  // The name of number n of a series: base, base_, then base_2, base_3 and so on.
  static str NumberedName(const str& base, uint32_t number);
  // The bytes of name text the registry keeps: its plain names and the bases of its series.
  size_t GetNameBytes();

  // The name when that file exists, else the name plus the first standard extension that
  // exists, else "".
  str FindAssetFile(const str& name);
  // The asset of a name ("file<element>?options"), made by its extension's kind when it is
  // not registered yet; with now, a load not done yet is made urgent. Null when no file or no
  // kind fits (a missing file is logged unless quiet).
  std::shared_ptr<TAsset> LoadAsset(const str& name, bool now, bool quiet = false);

  void QueueLoad(const std::shared_ptr<TAsset>& asset, bool urgent) override;
  void AddFinished(const std::shared_ptr<TAsset>& asset) override;
  // Device lost or destroyed: drops dead entries and calls Release on every live asset, under
  // the registry lock.
  void ReleaseAll() override;
  // Device reset: calls Restore on every live asset, outside the registry lock.
  void RestoreAll() override;

 private:
  TLoader* EnsureLoader();
  // Register's work; with onlyFree, a name that holds a live asset keeps it.
  void RegisterNames(const str& name, const std::shared_ptr<TAsset>& asset, bool alias, bool onlyFree);

  // A name of a series: the text of base followed by the suffix of its number ("", "_", "_n"),
  // compared as that text without being made.
  struct TNameView {
    std::string_view base;
    uint32_t number = 0;
  };
  // Orders names by their text, whether held as str or as a series name.
  struct TNameLess {
    using is_transparent = void;
    bool operator()(const str& a, const str& b) const { return a < b; }
    bool operator()(const str& a, const TNameView& b) const;
    bool operator()(const TNameView& a, const str& b) const;
  };
  // The names taken of one base, by number; an empty slot is a number the series skipped.
  struct TSeries {
    uint32_t next = 0;
    std::vector<std::weak_ptr<TAsset>> slots;
  };
  // Under the registry lock: the live asset of a series name, looked up under every series
  // whose names can spell that text; null when none holds it.
  std::shared_ptr<TAsset> FindNumbered(std::string_view name) const;
  // Under the registry lock: empties the series slots that spell the name.
  void ForgetNumbered(std::string_view name);

  std::map<str, std::weak_ptr<TAsset>, TNameLess> mRegistry;
  std::map<str, TSeries, TNameLess> mSeries;
  std::atomic<TLoader*> mLoader{nullptr};
};

}  // namespace QM50
