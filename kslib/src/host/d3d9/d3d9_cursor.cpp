// The hardware cursor (SDL's cursor for the device window) and the dialog-box mode.
#include "host/d3d9/d3d9_internal.h"

#include "host/win32/window.h"

#include <SDL2/SDL.h>

namespace host {

bool IDirect3DDevice9::ShowCursor(bool show) {
  const bool was = mCursorShown;
  mCursorShown = show;
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  return was;
}

HRESULT IDirect3DDevice9::SetCursorFromPixels(const uint32_t* argb, int width, int height, int hotX, int hotY) {
  if (!argb || width <= 0 || height <= 0 || width > 256 || height > 256) return D3DERR_INVALIDCALL;
  SDL_Surface* s = SDL_CreateRGBSurfaceFrom(const_cast<uint32_t*>(argb), width, height, 32, width * 4, 0x00FF0000u, 0x0000FF00u,
                                            0x000000FFu, 0xFF000000u);
  if (!s) return E_OUTOFMEMORY;
  SDL_Cursor* c = SDL_CreateColorCursor(s, std::clamp(hotX, 0, width - 1), std::clamp(hotY, 0, height - 1));
  SDL_FreeSurface(s);
  // A video driver without cursors (the offscreen one) shows none; the image still counts as set.
  if (c) SDL_SetCursor(c);
  if (mCursor) SDL_FreeCursor(static_cast<SDL_Cursor*>(mCursor));
  mCursor = c;
  mImageCursor = true;
  return D3D_OK;
}

void IDirect3DDevice9::SetSystemArrowCursor() {
  mImageCursor = false;
  SDL_SetCursor(SDL_GetDefaultCursor());
  if (mCursor) SDL_FreeCursor(static_cast<SDL_Cursor*>(mCursor));
  mCursor = nullptr;
}

HRESULT IDirect3DDevice9::SetDialogBoxMode(bool enable) {
  // Other windows drawn over the device need a lockable back buffer without multisampling.
  if (enable && (!(mPp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) || mPp.MultiSampleType != D3DMULTISAMPLE_NONE))
    return D3DERR_INVALIDCALL;
  mDialogBoxMode = enable;
  return D3D_OK;
}

}  // namespace host
