#pragma once

#include "core/models/containerfile.h"

namespace QM50 {

// A container read from a ".p3d" file: one scene-file message, built into animations, cameras,
// meshes, skinned meshes and models in that order (models find their meshes by name, so the
// meshes come first). The load writes no log line of its own; a file that cannot be read or
// parsed leaves the container failed with empty lists.
class TP3dFile : public TContainerFileImpl {
 public:
  static const void* TypeTag();

  explicit TP3dFile(const str& name);
  ~TP3dFile() override;

  const char* GetClassName() const override { return "TP3dFile"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override { return IsKindOf(classId); }
  bool Load() override;
  const str& GetFileName() const override { return mFileName; }

 private:
  str mFileName;
  // Set once the file has been read; a container loads only once, even when the loader puts
  // it back into its queue.
  int32_t mResult = kNotLoaded;
};

}  // namespace QM50
