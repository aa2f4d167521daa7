#pragma once

// The whole screen of an X display read at once (through shared memory where the server offers
// it), to tell whether any pixel on it is lit: the moment a program's first picture reaches the
// screen, measured the same way for every program.

#include <memory>
#include <string>

class ScreenWatch {
 public:
  explicit ScreenWatch(const std::string& display);
  ~ScreenWatch();
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;

  bool Ok() const;
  int Width() const;
  int Height() const;
  // Whether any pixel of the screen is not black now (false when the screen cannot be read).
  bool AnyNonBlack();

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};
