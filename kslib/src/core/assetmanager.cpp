/*
 * Counts each release and restore before calling the one hook that all managers share, when set.
 */
#include "core/assetmanager.h"

namespace QM50 {

namespace {
TAssetManager::THook gHook = nullptr;
}

void TAssetManager::SetHookForTest(THook hook) { gHook = hook; }

void TAssetManager::ReleaseAll() {
  ++mReleases;
  if (gHook) gHook(false);
}

void TAssetManager::RestoreAll() {
  ++mRestores;
  if (gHook) gHook(true);
}

}  // namespace QM50
