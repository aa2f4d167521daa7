// The text benchmarks' text and device: the 10,000-character marked-up text, an 800 x 600
// window and device opened once (on the X display named by DISPLAY, else SDL's offscreen
// driver), the device's draw count, and the span-lines sink that draws every span as a line
// through the renderer (screen text before the glyph atlas).

#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/base/str.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/render/vertexarray.h"
#include "core/text/ksminivecdraw.h"
#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "platform/rendererimpl.h"
#include "support/renderer_device_events.h"

namespace text_bench {

using namespace QM50;

inline str MakeText(size_t characters) {
  const char* words[] = {"lantern", "harbour", "<b>quill</b>", "marsh", "\xC3\xA9toile", "of",
                         "the", "<i>old</i>", "keeper's", "<font color=\"#c08040\">map</font>",
                         "and", "twelve", "in\xC2\xAD" "visible", "doors"};
  std::string text;
  size_t k = 0;
  while (text.size() < characters) {
    text += words[k % (sizeof(words) / sizeof(words[0]))];
    text += (++k % 40 == 0) ? "\n" : " ";
  }
  text.resize(characters);
  return str(text.c_str());
}

// Device events as the platform layer sends them.
using renderer_events::OnCreated;
using renderer_events::OnDestroyed;
using renderer_events::OnLost;
using renderer_events::OnReset;

// An 800 x 600 window and device on the offscreen driver, made once.
inline bool OpenDevice() {
  static bool open = false;
  if (open) return true;
  const char* display = getenv("DISPLAY");
  if (display == nullptr || *display == 0) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  host::DXUTSetWindowClassName("textlayout-bench");
  host::DXUTSetCallbackD3D9DeviceCreated(OnCreated);
  host::DXUTSetCallbackD3D9DeviceReset(OnReset);
  host::DXUTSetCallbackD3D9DeviceLost(OnLost);
  host::DXUTSetCallbackD3D9DeviceDestroyed(OnDestroyed);
  if (host::DXUTCreateWindow("bench", nullptr, nullptr, nullptr, 0, 0) != host::S_OK) return false;
  if (host::DXUTCreateDevice(true, 800, 600) != host::S_OK) return false;
  TRendererImpl::Instance()->SetDisplaySize(800, 600);
  TRenderer::Instance()->SetOption("width", "800");
  TRenderer::Instance()->SetOption("height", "600");
  TRenderer::Instance()->SetOption("initcache", "1");
  TKsMiniVecDraw::CalibrateText();
  open = true;
  return true;
}

inline const char* DriverName() {
  const char* name = SDL_GetCurrentVideoDriver();
  return name != nullptr ? name : "none";
}

inline uint64_t DeviceDraws() {
  host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  return dev != nullptr ? dev->Counters().drawCalls : 0;
}

// The text before the glyph atlas: every span a line, through the renderer.
inline void DrawSpanLines(const TKsVecVertex* vertices, int32_t count) {
  TVertexArray* va = TVertexArray::CreateFormat3(const_cast<TKsVecVertex*>(vertices), count);
  TRenderer::Instance()->DrawVertices(2, *va);
  va->Release();
}

}  // namespace text_bench
