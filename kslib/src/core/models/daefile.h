#pragma once

#include "core/models/containerfile.h"

namespace QM50 {

// A container of a COLLADA 1.4 document, read through the file layer (archives and memory
// files included; the compressed XML container is not recognised) and turned into meshes,
// skin meshes, models and animations by TColladaImporter. A document that imports only in
// part keeps what was built, registered, and ends failed; one whose import would pass the
// importer's cost limit keeps nothing and ends failed.
class TDaeFile : public TContainerFileImpl {
 public:
  static const void* TypeTag();

  explicit TDaeFile(const str& name);
  ~TDaeFile() override;

  const char* GetClassName() const override { return "TDaeFile"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override { return IsKindOf(classId); }
  bool Load() override;
  const str& GetFileName() const override { return mFileName; }
  // What the import of the document cost and the most it could (TColladaImporter); 0 before it
  // ran.
  size_t GetImportCost() const { return mImportCost; }
  size_t GetImportCostLimit() const { return mImportCostLimit; }

 private:
  str mFileName;
  int32_t mResult = kNotLoaded;
  size_t mImportCost = 0;
  size_t mImportCostLimit = 0;
};

}  // namespace QM50
