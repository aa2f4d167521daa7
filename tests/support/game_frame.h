#pragma once

// Frames of the running game read back from the device, and saved beside the test binary as
// PNG files to look at.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/str.h"
#include "core/file/fileindex.h"
#include "core/render/imagecodec.h"
#include "host/dxut/dxut.h"

// The back buffer as opaque 0xAARRGGBB pixels; empty when it cannot be read or has another size.
inline std::vector<uint32_t> ReadGameFrame(int width, int height) {
  std::vector<uint32_t> px;
  host::UINT w = 0, h = 0;
  if (!host::DXUTGetD3D9Device()->ReadBackBufferForTest(&px, &w, &h) || int(w) != width || int(h) != height)
    return {};
  for (uint32_t& c : px) c |= 0xFF000000u;
  return px;
}

// Written as "user:<name>" through the game's own encoder, then copied next to the test binary.
inline bool SaveGameFrame(const std::vector<uint32_t>& px, int width, int height, const char* name) {
  if (px.empty()) return false;
  const QM50::str user = QM50::str("user:") + name;
  if (!QM50::EncodePngImage(user, 0, width, height, width * 4, px.data())) return false;
  std::error_code error;
  return std::filesystem::copy_file(QM50::ResolveFileNameEx(user, true, nullptr).c_str(),
                                    std::string(KS_TEST_BINARY_DIR) + "/" + name,
                                    std::filesystem::copy_options::overwrite_existing, error);
}
