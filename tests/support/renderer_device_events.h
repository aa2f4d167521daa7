#pragma once

// The renderer's answers to the device's events, as the platform layer gives them: shared by
// the renderer's test fixture and the benchmarks that draw through the renderer.

#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "host/d3d9/d3d9.h"
#include "platform/rendererimpl.h"

namespace renderer_events {

inline host::HRESULT OnCreated(host::IDirect3DDevice9*, const host::D3DSURFACE_DESC*, void*) {
  QM50::TRendererImpl::Instance()->HandleDeviceEvent(QM50::TRendererImpl::kDeviceCreated);
  return host::S_OK;
}
inline host::HRESULT OnReset(host::IDirect3DDevice9*, const host::D3DSURFACE_DESC*, void*) {
  QM50::TRendererImpl* impl = QM50::TRendererImpl::Instance();
  impl->HandleDeviceEvent(QM50::TRendererImpl::kResetBegins);
  QM50::TTexture::RestoreAll();
  impl->HandleDeviceEvent(QM50::TRendererImpl::kResetFinished);
  QM50::TRenderer::Instance()->SetOption("initcache", "1");
  return host::S_OK;
}
inline void OnLost(void*) {
  QM50::TRendererImpl::Instance()->HandleDeviceEvent(QM50::TRendererImpl::kDeviceLost);
  QM50::TTexture::ReleaseAll();
}
inline void OnDestroyed(void*) { QM50::TRendererImpl::Instance()->HandleDeviceEvent(QM50::TRendererImpl::kDeviceDestroyed); }

}  // namespace renderer_events
