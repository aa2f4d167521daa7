/*
 * Runs the whole import inside the constructor: geometry first, then the models that refer to it,
 * then animations, each later pass skipped once the budget has stopped. Asset names are registered
 * last, so a stopped import can drop its lists without having registered anything.
 */
#include "core/models/colladaimporter.h"

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/models/mesh.h"
#include "core/models/model.h"
#include "core/models/skeletalanimation.h"

namespace QM50 {

TColladaImporter::TColladaImporter(const str& baseName, const pugi::xml_node& root, const str& textureFolder,
                                   size_t documentBytes)
    : mDocument(baseName, root, textureFolder, documentBytes) {
  mOk &= mGeometry.ReadLibrary();
  if (!Stopped()) mScenes.BuildModels();
  if (!Stopped()) mOk &= mAnimations.ReadLibraries();
  mDocument.budget.WriteLeftOut();
  if (Stopped()) {
    // Nothing was registered yet: what was built goes with the lists.
    mOk = false;
    mCameras.Clear();
    mDocument.meshes.Clear();
    GetModels().Clear();
    GetAnimations().Clear();
    mDocument.pendingNames.clear();
    return;
  }
  // With no asset manager the pending names are dropped, but the built lists are kept.
  if (TAssetManager* manager = TAssetManager::Get())
    for (const auto& [base, assets] : mDocument.pendingNames) manager->RegisterNumbered(base, assets);
  mDocument.pendingNames.clear();
}

TColladaImporter::~TColladaImporter() = default;

}  // namespace QM50
