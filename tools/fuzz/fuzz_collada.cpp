// The COLLADA importer: a document read as a ".dae" container, its geometry, controllers,
// skeletons, visual scenes, animations, images, effects and materials built as in the game.

#include <memory>

#include "core/asset/assetmanager.h"
#include "core/models/daefile.h"
#include "fuzz_support.h"

using namespace QM50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  fuzz::TInputFile input("fuzz.dae", data, size);
  TAssetManager manager;  // the document's objects register here; gone with the input
  auto file = std::make_shared<TDaeFile>(input.Name());
  file->Load();
  return 0;
}
