// The P3D scene file: parsed, then every mesh, skin mesh, skeleton, animation, model and camera
// of it built, as the container loader builds them; what was built is written back once.

#include <memory>

#include "core/asset/assetmanager.h"
#include "core/models/camera.h"
#include "core/models/model.h"
#include "core/models/p3dfile.h"
#include "core/models/p3dmessages.h"
#include "core/models/skeletalanimation.h"
#include "fuzz_support.h"

using namespace QM50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  fuzz::TInputFile input("fuzz.p3d", data, size);
  TAssetManager manager;  // the file's objects register here; gone with the input
  auto file = std::make_shared<TP3dFile>(input.Name());
  if (!file->Load()) return 0;
  for (const auto& model : file->GetModels()) {
    QmProtoBuf::Model written;
    model->SaveToMessage(&written);
  }
  for (const auto& camera : file->GetCameras()) {
    QmProtoBuf::Camera written;
    camera->SaveToMessage(&written);
  }
  for (const auto& animation : file->GetAnimations()) {
    if (auto skeletal = std::dynamic_pointer_cast<TSkeletalAnimation>(animation)) {
      QmProtoBuf::SkeletalAnimation written;
      skeletal->SaveToMessage(&written);
    }
  }
  return 0;
}
