#pragma once

// The device stand-in made for a test: a window of the given class and a windowed device with a
// discarded back buffer of the given size, presented without waiting for the display.

#include <gtest/gtest.h>

#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"

// The device, or a fatal failure of the calling test (check HasFatalFailure after it).
inline void MakeWindowedDevice(const char* window_class, host::UINT width, host::UINT height, host::IDirect3DDevice9** dev) {
  using namespace host;
  DXUTSetWindowClassName(window_class);
  ASSERT_EQ(DXUTCreateWindow("t", nullptr, nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT), S_OK);
  DXUTDeviceSettings s;
  s.d3d9.pp.Windowed = true;
  s.d3d9.pp.BackBufferWidth = width;
  s.d3d9.pp.BackBufferHeight = height;
  s.d3d9.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  s.d3d9.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
  *dev = DXUTGetD3D9Device();
  ASSERT_NE(*dev, nullptr);
}
