/*
 * Creates the single loader on first request, and anew after DestroyInstance has deleted it.
 */
#include "core/loader.h"

namespace QM50 {

namespace {
TLoader* gLoader = nullptr;
}

TLoader* TLoader::Instance() {
  if (!gLoader) gLoader = new TLoader();
  return gLoader;
}

void TLoader::DestroyInstance() {
  delete gLoader;
  gLoader = nullptr;
}

}  // namespace QM50
