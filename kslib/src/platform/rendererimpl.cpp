#include "platform/rendererimpl.h"

#include "core/renderer.h"

namespace QM50 {

TRendererImpl* TRendererImpl::Instance() {
  static TRendererImpl instance;
  return &instance;
}

void TRendererImpl::HandleDeviceEvent(int event) {
  switch (event) {
    case kResetFinished:
    case kDeviceCreated:
      mReady = true;
      break;
    case kResetBegins:
    case kDeviceDestroyed:
    case kDeviceLost:
      mReady = false;
      break;
    default:
      return;
  }
  TRenderer::Instance()->SetDeviceReady(mReady);
}

void TRendererImpl::SetDisplaySize(int width, int height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  TRenderer::Instance()->SetScreenRect(TRect(0, 0, width, height));
}

}  // namespace QM50
