/*
 * Creates the single drawer on first use and counts calibrations in a counter of its own, which
 * destroying the drawer does not reset.
 */
#include "core/ksminivecdraw.h"

namespace QM50 {

namespace {
TKsMiniVecDraw* gDrawer = nullptr;
int32_t gCalibrations = 0;
}  // namespace

TKsMiniVecDraw* TKsMiniVecDraw::Instance() {
  if (!gDrawer) gDrawer = new TKsMiniVecDraw();
  return gDrawer;
}

void TKsMiniVecDraw::DestroyInstance() {
  delete gDrawer;
  gDrawer = nullptr;
}

void TKsMiniVecDraw::CalibrateText() { ++gCalibrations; }

int32_t TKsMiniVecDraw::GetCalibrations() { return gCalibrations; }

}  // namespace QM50
