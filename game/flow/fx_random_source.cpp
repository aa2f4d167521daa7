#include "flow/fx_random_source.h"

#include "core/base/random.h"

// Until the game-wide generator and its helpers exist, the curves keep a generator of their
// own with the same conversion (next 32-bit value / 4294967424, in [0, 1)).
float fx_random_unit() {
  static QM50::TRandom generator;
  return float(double(generator.Next()) * 2.3283063671497593e-10);
}
