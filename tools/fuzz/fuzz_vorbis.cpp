// An Ogg Vorbis sound through the sound data sources, both ways the sound manager makes them:
// streamed from the open file, and decoded from a memory copy (short sounds whole into memory).
// The PCM is read in blocks from the start, then again after a seek.

#include <memory>
#include <vector>

#include "core/sound/sounddatasource.h"
#include "fuzz_ogg.h"
#include "fuzz_support.h"

using namespace QM50;

KS_FUZZ_OGG_MUTATOR

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  static const bool registered = [] {
    TOggDataSourceBuilder::Register();
    return true;
  }();
  (void)registered;
  fuzz::TInputFile input("fuzz.ogg", data, size);
  static std::vector<uint8_t> buffer(16384);
  for (bool stream : {false, true}) {
    std::shared_ptr<TSoundDataSource> source = CreateSoundDataSource(input.Name(), stream);
    if (!source) continue;
    (void)source->GetRate();
    (void)source->GetDuration();
    const uint64_t length = source->GetLength();
    // Enough of the PCM to pass several pages; a long stream is not decoded to its end.
    const uint32_t limit = uint32_t(length < (4u << 20) ? length : (4u << 20));
    uint32_t position = 0;
    while (position < limit) {
      const uint32_t got = source->Read(buffer.data(), position, uint32_t(buffer.size()));
      if (got == 0) break;
      position += got;
    }
    source->Read(buffer.data(), uint32_t(length / 2) & ~3u, 4096);
    source->Read(buffer.data(), 0, 4096);
  }
  return 0;
}
