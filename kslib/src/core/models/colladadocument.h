#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/base/kslist.h"
#include "core/base/matrix.h"
#include "core/base/str.h"
#include "core/models/colladabudget.h"
#include "core/models/colladasources.h"

namespace QM50 {

class TAsset;
class TMesh;

// What every reader of one COLLADA import shares: the document's root element, the names and
// unit it is read with, its sources, the budget, the meshes built so far and the registry
// names queued for them.
struct TColladaDocument {
  // An empty texture folder becomes the base name's folder followed by "textures".
  TColladaDocument(const str& baseName, const pugi::xml_node& root, const str& textureFolder, size_t documentBytes);
  TColladaDocument(const TColladaDocument&) = delete;
  TColladaDocument& operator=(const TColladaDocument&) = delete;

  bool ReadSource(const pugi::xml_node& source) { return sources.ReadSource(source, baseName); }
  // The float (name) accessor an input's `source` names; null when none.
  const TColladaAccessor* FindInputAccessor(const pugi::xml_node& input) const;
  const TColladaAccessor* FindInputNameAccessor(const pugi::xml_node& input) const;
  // The meshes and skin meshes built, by the base of their registry names, in build order.
  void QueueName(const str& base, std::shared_ptr<TAsset> asset);

  str baseName;
  str textureFolder;
  float unitScale = 1.0f;
  pugi::xml_node root;
  TColladaBudget budget;
  TColladaSources sources{budget.GetNotes()};
  TKsLinkList<std::shared_ptr<TMesh>> meshes;
  std::vector<std::pair<str, std::vector<std::shared_ptr<TAsset>>>> pendingNames;
};

// A reader of one part of the document: it charges the import's budget and writes its lines
// through it.
class TColladaReader {
 protected:
  explicit TColladaReader(TColladaDocument& document) : mDocument(document) {}
  ~TColladaReader() = default;
  TColladaReader(const TColladaReader&) = delete;
  TColladaReader& operator=(const TColladaReader&) = delete;

  template <typename TDescribe>
  bool Charge(size_t bytes, TDescribe&& describe) {
    return mDocument.budget.Charge(bytes, std::forward<TDescribe>(describe));
  }
  template <typename TText>
  void Note(TText&& text) {
    mDocument.budget.Note(std::forward<TText>(text));
  }
  bool Stopped() const { return mDocument.budget.Stopped(); }

  TColladaDocument& mDocument;
};

// Text helpers of the readers.
namespace collada {

// Index lists (primitives' p, skins' vertex_weights) longer than this are refused.
constexpr int64_t kMaxIndexValues = int64_t(1) << 26;

// A reference (`url`, `source`, `target`, `skeleton` text) without its first character, the
// "#" of a fragment.
inline str Ref(const char* text) { return str(*text ? text + 1 : ""); }
inline std::string RefString(const char* text) { return std::string(*text ? text + 1 : ""); }

inline str Attr(const pugi::xml_node& node, const char* name) { return str(node.attribute(name).value()); }

inline bool Is(const pugi::xml_node& node, const char* attribute, const char* value) {
  return std::strcmp(node.attribute(attribute).value(), value) == 0;
}

// Up to `limit` leading numbers of a text; reading stops at the first token that is not a
// finite number.
int ReadLeadingFloats(std::string_view text, float* out, int limit);

// Whether every element is a finite number: a finite unit scale may still be large enough to
// turn finite translations into infinities.
bool IsFinite(const TMat4& m);

}  // namespace collada

}  // namespace QM50
