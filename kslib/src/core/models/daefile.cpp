#include "core/models/daefile.h"

#include <pugixml.hpp>

#include <vector>

#include "core/base/debuglog.h"
#include "core/base/heappolicy.h"
#include "core/file/file.h"
#include "core/file/xmldocument.h"
#include "core/models/colladaimporter.h"

namespace QM50 {

namespace {

// The depth of the deepest element of a parsed document (its root element is at 1), counted
// without recursion; counting stops once it passes limit.
int ElementDepth(const pugi::xml_document& document, int limit) {
  int depth = 1, deepest = 0;
  pugi::xml_node node = document.first_child();
  while (node) {
    if (node.type() == pugi::node_element && depth > deepest && (deepest = depth) > limit) break;
    if (const pugi::xml_node child = node.first_child()) {
      node = child;
      ++depth;
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node) node = node.next_sibling();
  }
  return deepest;
}

}  // namespace

const void* TDaeFile::TypeTag() { return reinterpret_cast<const void*>(&TDaeFile::TypeTag); }

TDaeFile::TDaeFile(const str& name) : mFileName(name) {}
TDaeFile::~TDaeFile() = default;

bool TDaeFile::IsKindOf(const void* classId) const { return classId == TypeTag() || TContainerFileImpl::IsKindOf(classId); }

bool TDaeFile::Load() {
  if (GetLoadState() != kNotLoaded) return GetLoadState() == kLoaded;
  if (mResult != kNotLoaded) {
    // Read before: the loader queued the container again after a device change.
    SetLoadState(mResult);
    return mResult == kLoaded;
  }
  const THeapPolicy::TLargeLoad largeLoad;  // the document and its arrays, several MiB each
  auto finish = [this](bool ok) {
    mResult = ok ? kLoaded : kFailed;
    SetLoadState(mResult);
    return ok;
  };
  auto noRoot = [&]() {
    DebugLog(str::Format<str>("ERROR: Collada File %s has no root element.", mFileName));
    return finish(false);
  };

  // The whole document, NUL-terminated; line ends are normalised by the parser.
  std::vector<char> text;
  {
    TFile file;
    if (mFileName.IsEmpty() || !file.Open(StripAssetOptions(mFileName), 0)) return finish(false);
    const int size = file.GetSize();
    if (size <= 0) return noRoot();
    text.resize(size_t(size) + 1, '\0');
    if (file.Read(reinterpret_cast<uint8_t*>(text.data()), size) != size) return noRoot();
  }
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer_inplace(text.data(), text.size() - 1, pugi::parse_default, pugi::encoding_utf8);
  const pugi::xml_node root = document.document_element();
  if (!parsed || !root) return noRoot();
  // The scene walks recurse over nested nodes: refuse documents nested deeper than any XML
  // the SDK reads (the parser itself does not recurse).
  if (ElementDepth(document, TXmlDocument::kMaxDepth) > TXmlDocument::kMaxDepth) {
    DebugLog(str::Format<str>("ERROR: Collada File %s nests its elements too deeply.", mFileName));
    return finish(false);
  }
  if (std::string_view(root.name()) != "COLLADA") {
    DebugLog(str::Format<str>("ERROR: Collada File %s missing 'COLLADA' element.", mFileName));
    return finish(false);
  }

  TColladaImporter importer(GetBaseName(), root, str(), text.size() - 1);
  mImportCost = importer.GetCost();
  mImportCostLimit = importer.GetCostLimit();
  for (const auto& camera : importer.GetCameras()) mCameras.PushBack(camera);
  for (const auto& model : importer.GetModels()) mModels.PushBack(model);
  for (const auto& mesh : importer.GetMeshes()) mMeshes.PushBack(mesh);
  for (const auto& animation : importer.GetAnimations()) mAnimations.PushBack(animation);
  RegisterContents();
  return finish(importer.GetOk());
}

}  // namespace QM50
