#pragma once

// Least form of the vector-stroke text drawer: the calibration after a device reset that the
// application host calls, until the text drawing proper replaces this file.

#include <cstdint>

namespace QM50 {

class TKsMiniVecDraw {
 public:
  static TKsMiniVecDraw* Instance();
  static void DestroyInstance();
  // Calibrates the line offsets on the current device (nothing to calibrate in this form).
  static void CalibrateText();
  static int32_t GetCalibrations();
};

}  // namespace QM50
