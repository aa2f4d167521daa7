/*
 * Fills a render state record with values that force each setting to be sent again, and fetches
 * the current device from DXUT.
 */
#include "core/render/renderdevice.h"

#include "host/dxut/dxut.h"

namespace QM50 {

void TRenderStateCache::Reset() {
  TRenderStateCache& c = *this;
  c.shadeMode = c.blendMode = c.textureFilter = -1;
  for (auto& s : c.addressModes) s[0] = s[1] = -1;
  c.cullMode = -1;
  c.texture.reset();
  c.boundTexture.reset();
  c.toonRampTexture.reset();
  c.textureKnown = false;
  // The setters store 0 or 1, so 2 differs from both.
  c.depthWrite = c.depthTest = c.colorWrite = c.alphaWrite = 2;
  c.alphaRef = -1;
  c.lights.clear();
  c.lightsKnown.clear();
  c.ambientColor = TVec4(0, 0, 0, -1.0f);
  c.material = TMaterial();
  c.material.ambient.w = -100.0f;
}

host::IDirect3DDevice9* TRenderDevice::GetDevice() { return host::DXUTGetD3D9Device(); }

}  // namespace QM50
