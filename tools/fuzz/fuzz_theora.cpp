// An Ogg Theora movie through the movie window's decoder: headers, then the packets of up to
// 48 frames, each picture converted into pixels as the window does for its texture.

#include <vector>

#include "core/window/videowindow.h"
#include "fuzz_ogg.h"
#include "fuzz_support.h"

using namespace QM50;

KS_FUZZ_OGG_MUTATOR

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  fuzz::TInputFile input("fuzz.ogv", data, size);
  TTheoraDecoder decoder;
  if (decoder.Open(input.Name()) <= 0.0f) return 0;
  const theora_info& info = decoder.GetInfo();
  std::vector<uint32_t> pixels(size_t(info.frame_width) * info.frame_height);
  for (int frame = 0; frame < 48; ++frame) {
    const yuv_buffer* picture = decoder.NextFrame();
    if (!picture || picture->y_stride == 0) break;
    decoder.ConvertPicture(pixels.data(), int32_t(info.frame_width));
  }
  decoder.Close();
  return 0;
}
