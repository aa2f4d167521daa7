#pragma once

#include <cstddef>
#include <memory>

#include <pugixml.hpp>

#include "core/base/kslist.h"
#include "core/base/str.h"
#include "core/models/colladaanimations.h"
#include "core/models/colladabudget.h"
#include "core/models/colladacontrollers.h"
#include "core/models/colladadocument.h"
#include "core/models/colladageometry.h"
#include "core/models/colladamaterials.h"
#include "core/models/colladascenes.h"
#include "core/models/colladaskeletons.h"

namespace QM50 {

class TAnimation;
class TCamera;
class TMesh;
class TModel;

// Turns a COLLADA 1.4 document into meshes, skin meshes, models and skeletal animations: the
// geometry pass, the model pass (controllers, skeletons and materials read on demand), then
// the animation pass, each by the reader of its libraries. Meshes and skin meshes are
// registered with the asset manager, in the order they were built, once the import has built
// everything. Every part of the document that would read outside its data is refused with one
// log line; a refused geometry or animation part clears the success flag, a refused controller
// or material only leaves its part out.
//
// One budget (TColladaBudget) bounds the import, and every reader charges it before it builds
// or walks; an element that would pass the limit stops the import, which then keeps and
// registers nothing. Within the budget, what one thing names many times is shared: one set of
// inverse binds and bone names per joint source (read by every skin mesh and controller that
// names it), one key cache per output source (channels of fewer keys read a prefix), one
// index of the scene nodes by id, and a skeleton handed to many models is one array until a
// model poses it (each model is charged the copy it will own once posed).
class TColladaImporter {
 public:
  using TCameraList = TKsLinkList<std::shared_ptr<TCamera>>;
  using TMeshList = TKsLinkList<std::shared_ptr<TMesh>>;
  using TModelList = TColladaScenes::TModelList;
  using TAnimationList = TColladaAnimations::TAnimationList;

  // Runs the whole import of the document's root element, the document being documentBytes
  // long. An empty texture folder becomes the base name's folder followed by "textures".
  TColladaImporter(const str& baseName, const pugi::xml_node& root, const str& textureFolder, size_t documentBytes);
  TColladaImporter(const TColladaImporter&) = delete;
  TColladaImporter& operator=(const TColladaImporter&) = delete;
  ~TColladaImporter();

  TCameraList& GetCameras() { return mCameras; }
  TMeshList& GetMeshes() { return mDocument.meshes; }
  TModelList& GetModels() { return mScenes.GetModels(); }
  TAnimationList& GetAnimations() { return mAnimations.GetAnimations(); }
  bool GetOk() const { return mOk; }
  // What the import cost (see TColladaBudget), the most it could, and whether it stopped
  // there.
  size_t GetCost() const { return mDocument.budget.GetCost(); }
  size_t GetCostLimit() const { return mDocument.budget.GetLimit(); }
  bool Stopped() const { return mDocument.budget.Stopped(); }

 private:
  TCameraList mCameras;
  bool mOk = true;
  TColladaDocument mDocument;
  TColladaGeometry mGeometry{mDocument};
  TColladaMaterials mMaterials{mDocument};
  TColladaSkeletons mSkeletons{mDocument};
  TColladaControllers mControllers{mDocument, mGeometry};
  TColladaScenes mScenes{mDocument, mGeometry, mControllers, mSkeletons, mMaterials};
  TColladaAnimations mAnimations{mDocument};
};

}  // namespace QM50
