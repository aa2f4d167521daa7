#include "core/models/colladadocument.h"

#include <charconv>
#include <cmath>
#include <string>

#include "core/models/mesh.h"

namespace QM50 {

namespace collada {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Up to `limit` leading numbers of a text; reading stops at the first token that is not a
// finite number.
int ReadLeadingFloats(std::string_view text, float* out, int limit) {
  int n = 0;
  size_t pos = 0;
  while (n < limit) {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !IsSpace(text[pos])) ++pos;
    if (start == pos) break;
    const char* first = text.data() + start;
    if (*first == '+') ++first;
    float value = 0.0f;
    const auto [end, error] = std::from_chars(first, text.data() + pos, value);
    if (error != std::errc() || end != text.data() + pos || !std::isfinite(value)) break;
    out[n++] = value;
  }
  return n;
}

bool IsFinite(const TMat4& m) {
  for (int r = 0; r < 4; ++r) {
    const TVec4& row = m.Row(r);
    if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z) || !std::isfinite(row.w))
      return false;
  }
  return true;
}

}  // namespace collada

TColladaDocument::TColladaDocument(const str& baseName_, const pugi::xml_node& root_, const str& textureFolder_,
                                   size_t documentBytes)
    : baseName(baseName_), root(root_), budget(baseName_, documentBytes) {
  std::string folder = textureFolder_.c_str();
  if (folder.empty()) {
    const std::string base = baseName_.c_str();
    const size_t slash = base.rfind('/');
    folder = (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + "textures";
  }
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  textureFolder = str(folder.c_str());

  if (const pugi::xml_attribute meter = root_.child("asset").child("unit").attribute("meter")) {
    float value = 0.0f;
    if (collada::ReadLeadingFloats(meter.value(), &value, 1) == 1 && value > 0.0f)
      unitScale = value;
    else
      budget.Note([&] {
        return str::Format("TColladaImporter : %s: unit meter \"%s\" is not a positive number; 1 is used", baseName,
                           str(meter.value()));
      });
  }
}

const TColladaAccessor* TColladaDocument::FindInputAccessor(const pugi::xml_node& input) const {
  return sources.FindFloatAccessor(collada::RefString(input.attribute("source").value()));
}

const TColladaAccessor* TColladaDocument::FindInputNameAccessor(const pugi::xml_node& input) const {
  return sources.FindNameAccessor(collada::RefString(input.attribute("source").value()));
}

void TColladaDocument::QueueName(const str& base, std::shared_ptr<TAsset> asset) {
  // One batch per run of one base (the same text record: the primitives of a geometry, the
  // skins of a controller), so the asset manager looks the base up once per run.
  if (pendingNames.empty() || pendingNames.back().first.c_str() != base.c_str())
    pendingNames.emplace_back(base, std::vector<std::shared_ptr<TAsset>>());
  pendingNames.back().second.push_back(std::move(asset));
}

}  // namespace QM50
