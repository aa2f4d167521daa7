#pragma once

#include <map>
#include <memory>
#include <set>

#include "core/base/str.h"

namespace QM50 {

class TAssetLoaderData;

// Preloads a group of assets described by a Lua load table: file masks to include or exclude,
// option flags per path prefix, and groups of images packed into texture atlases. Everything
// it loaded (and every atlas it built) is held until the loader is destroyed.
//
// Main thread only; the asset manager may do the actual loading on its loader thread.
class TAssetLoader {
 public:
  TAssetLoader();
  virtual ~TAssetLoader();
  TAssetLoader(const TAssetLoader&) = delete;
  TAssetLoader& operator=(const TAssetLoader&) = delete;

  // The file-index key after previous that starts with prefix (without sub-folders unless
  // recursive); empty at the end.
  virtual str GetNextFile(str prefix, str previous, bool recursive);

  // Runs the load file in a script state of its own, then, when a table name is given, hands
  // that global table to the support library's Load. Collects names; loads nothing yet.
  // False when the file fails or the table name names no table.
  bool RunLoaderScript(const str& loadFile, const str& tableName);
  // Closes an atlas group left open, then loads every collected name through the asset
  // manager and holds the results.
  void Start();

  // What the loader holds, for callers that inspect a preload.
  size_t GetLoadedCount() const;
  size_t GetAtlasCount() const;

 private:
  // Script functions.
  int AddFiles(str name, bool exclude, bool recursive);
  void SetFlags(str pattern, str options);
  void StartAtlas(str name);
  void EndAtlas();
  void LuaStart() { Start(); }

  std::unique_ptr<TAssetLoaderData> mData;
};

// Helpers of the loader, exposed for their tests.
namespace assetloader_detail {
// The name with the options of every flag pattern that is a proper prefix of it, longest
// prefix first: "?" before the first option text, "," before the others.
str DecorateName(const str& name, const std::map<str, str>& flags);
// Removes from the set every frame image of an animation description that is also in it:
// for "walk.xml" the names "walk" + four digits + "." + extension, options ignored.
void RemoveAnimationSiblings(std::set<str>& names);
}  // namespace assetloader_detail

}  // namespace QM50
