/*
 * Finds or creates the container object for a 3D scene file, looks up cameras, meshes, models and
 * animations in it by name, and registers them with the asset manager. TContainerFile::Get asks
 * the manager first and otherwise picks a class from the extension in the name, registers the new
 * object and then requests its load. TContainerFileImpl holds the four lists, and each of its
 * getters first calls EnsureLoaded, so a look-up by name can itself trigger the load.
 * RegisterContents works on the lists directly and gives each object a key made of the file's base
 * name and its own name.
 */
#include "core/models/containerfile.h"

#include <string_view>

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/models/camera.h"
#include "core/models/daefile.h"
#include "core/models/mesh.h"
#include "core/models/model.h"
#include "core/models/p3dfile.h"
#include "core/render/animation.h"

namespace QM50 {

// The address of each function serves as the id of its class, so kinds are compared as plain
// pointers.
const void* TContainerFile::TypeTag() { return reinterpret_cast<const void*>(&TContainerFile::TypeTag); }
const void* TContainerFileImpl::TypeTag() { return reinterpret_cast<const void*>(&TContainerFileImpl::TypeTag); }

TContainerFile::~TContainerFile() = default;

// A class answers for itself and its bases. A derived class tests its own tag and then asks its
// parent, as TContainerFileImpl does.
bool TContainerFile::IsKindOf(const void* classId) const {
  return classId == TypeTag() || classId == TAsset::TypeTag();
}

// Without a manager a .p3d or .dae container is still created and loaded, but not registered, so
// each call then makes a new one. Null means that the name belongs to another kind of asset or
// that nothing could be made for it.
std::shared_ptr<TContainerFile> TContainerFile::Get(const str& name, bool urgent) {
  TAssetManager* manager = TAssetManager::Get();
  if (manager) {
    if (std::shared_ptr<TAsset> found = manager->Find(name)) {
      std::shared_ptr<TContainerFile> container = AssetCast<TContainerFile>(found);
      if (!container) {
        DebugLog(str::Format("TContainerFile::Get: %s is registered as a %s, not as a 3D scene file", name,
                             found->GetClassName()));
        return nullptr;
      }
      // A container already known is returned in whatever load state it has; only an urgent call
      // starts a load that hasn't begun.
      if (urgent && container->GetLoadState() == kNotLoaded) container->RequestLoadNow();
      return container;
    }
  }

  std::shared_ptr<TContainerFile> container;
  const std::string_view view = name.View();
  // The extension may stand anywhere in the name, so "a.p3d?x" matches as well. ".p3d" is tested
  // first and wins when both occur.
  if (view.rfind(".p3d") != std::string_view::npos) {
    container = std::make_shared<TP3dFile>(name);
  } else if (view.rfind(".dae") != std::string_view::npos) {
    container = std::make_shared<TDaeFile>(name);
  } else {
    if (!manager) return nullptr;
    // A name with neither extension is left to the manager, and its result is used only if it
    // turns out to be a container.
    std::shared_ptr<TAsset> asset = manager->LoadAsset(name, urgent, false);
    container = AssetCast<TContainerFile>(asset);
    if (!container) {
      if (asset)
        DebugLog(str::Format("TContainerFile::Get: %s is a %s, not a 3D scene file", name, asset->GetClassName()));
      return nullptr;
    }
  }
  // Registered before the load is requested below, so the name is already known when loading
  // starts.
  if (manager) manager->Register(name, container, false);
  if (!urgent)
    container->RequestLoad(false);
  else if (container->GetLoadState() == kNotLoaded)
    container->RequestLoadNow();
  return container;
}

// Connects both extensions to Get and Find. The maker never asks for an urgent load, and the
// finder gives null for an asset that isn't a container.
void TContainerFile::RegisterKinds() {
  auto maker = [](const str& name) -> std::shared_ptr<TAsset> { return Get(name, false); };
  auto finder = [](const std::shared_ptr<TAsset>& asset, const str& element) -> std::shared_ptr<TAsset> {
    const std::shared_ptr<TContainerFile> container = AssetCast<TContainerFile>(asset);
    return container ? container->Find(element) : nullptr;
  };
  TAssetManager::RegisterKind("p3d", maker, finder);
  TAssetManager::RegisterKind("dae", maker, finder);
}

namespace {

// Linear search that skips null entries; the first object of the name wins.
template <class T, class List>
std::shared_ptr<T> FindIn(const List& list, const str& name) {
  for (const auto& object : list)
    if (object && object->GetName() == name) return object;
  return nullptr;
}

}  // namespace

std::shared_ptr<TCamera> TContainerFile::FindCamera(const str& name) { return FindIn<TCamera>(GetCameras(), name); }
std::shared_ptr<TMesh> TContainerFile::FindMesh(const str& name) { return FindIn<TMesh>(GetMeshes(), name); }
std::shared_ptr<TModel> TContainerFile::FindModel(const str& name) { return FindIn<TModel>(GetModels(), name); }
std::shared_ptr<TAnimation> TContainerFile::FindAnimation(const str& name) {
  return FindIn<TAnimation>(GetAnimations(), name);
}

// Cameras come first, then meshes, models and animations, so a name shared by a mesh and a model
// gives the mesh. Null when no list has it.
std::shared_ptr<TAsset> TContainerFile::Find(const str& name) {
  if (std::shared_ptr<TAsset> found = FindCamera(name)) return found;
  if (std::shared_ptr<TAsset> found = FindMesh(name)) return found;
  if (std::shared_ptr<TAsset> found = FindModel(name)) return found;
  return FindAnimation(name);
}

// ---------------------------------------------------------------------------------------------
// TContainerFileImpl

TContainerFileImpl::TContainerFileImpl() = default;
TContainerFileImpl::~TContainerFileImpl() = default;

bool TContainerFileImpl::IsKindOf(const void* classId) const {
  return classId == TypeTag() || TContainerFile::IsKindOf(classId);
}

void TContainerFileImpl::EnsureLoaded() {
  // The state is read again afterwards, since the request may have changed it to failed. The
  // exchange runs only on failure and returns the old flag, so the line is logged once however
  // many getters are called, even from several threads.
  if (GetLoadState() == kNotLoaded) RequestLoadNow();
  if (GetLoadState() == kFailed && !mFailureLogged.exchange(true))
    DebugLog(str::Format("TContainerFile : %s could not be loaded; it holds nothing", GetFileName()));
}

TContainerFile::TCameraList& TContainerFileImpl::GetCameras() {
  EnsureLoaded();
  return mCameras;
}

TContainerFile::TMeshList& TContainerFileImpl::GetMeshes() {
  EnsureLoaded();
  return mMeshes;
}

TContainerFile::TModelList& TContainerFileImpl::GetModels() {
  EnsureLoaded();
  return mModels;
}

TContainerFile::TAnimationList& TContainerFileImpl::GetAnimations() {
  EnsureLoaded();
  return mAnimations;
}

// Cuts at '?' and '<' before dropping the extension, which must be at the very end to match:
// "cars/a.dae?x" becomes "cars/a". When a mark is absent, find gives npos and the whole text is
// kept.
str TContainerFileImpl::GetBaseName() const {
  std::string_view base = GetFileName().View();
  base = base.substr(0, base.find('?'));
  base = base.substr(0, base.find('<'));
  auto drop = [&base](std::string_view suffix) {
    if (base.size() >= suffix.size() && base.substr(base.size() - suffix.size()) == suffix)
      base.remove_suffix(suffix.size());
  };
  drop(".dae");
  drop(".p3d");
  return str(base.data(), int(base.size()));
}

void TContainerFileImpl::RegisterContents() {
  TAssetManager* manager = TAssetManager::Get();
  if (!manager) return;
  const str base = GetBaseName();
  // A later object of the same key replaces an earlier one: of a run of objects holding one
  // name (the primitives of a geometry share their id's text), only the last is registered, so
  // the key is made once per run and not once per object.
  auto add = [&](const auto& list) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      const auto& object = *it;
      if (!object) continue;
      auto next = it;
      ++next;
      while (next != list.end() && !*next) ++next;
      // Compares the text pointers and not the characters, which is cheap but only recognises
      // names sharing one buffer. Equal names in separate buffers are both registered, which costs
      // an extra key and no more.
      if (next != list.end() && (*next)->GetName().c_str() == object->GetName().c_str()) continue;
      // For the file "cars/a.dae" an object named "body" gets the key "cars/a<body>".
      manager->Register(base + "<" + object->GetName() + ">", object, false);
    }
  };
  // Uses the members and not the getters, which would call EnsureLoaded and could request a load
  // from here. The key doesn't hold the kind, so this order decides which object keeps a name
  // shared between lists.
  add(mCameras);
  add(mMeshes);
  add(mModels);
  add(mAnimations);
}

}  // namespace QM50
