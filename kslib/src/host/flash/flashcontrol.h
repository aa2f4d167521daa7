#pragma once

// Stand-in for the movie control that plays ".swf" movies over the game. No player exists
// here: the control accepts a movie, its FlashVars and its variables, and reports at once that
// the movie is not playing (it has ended). It keeps what it was given, so callers can be
// checked.

#include <cstdint>
#include <map>
#include <string>

namespace host {

struct FlashRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class FlashControl {
 public:
  // Creates the control in its container window on the rectangle.
  explicit FlashControl(const FlashRect& rect);

  // The version number: the major version in bits 16 to 23.
  int32_t FlashVersion() const;
  bool PutFlashVars(const std::string& vars);
  bool PutLoop(bool loop);
  bool PutMovie(const std::string& path);
  // Playing: always false (the movie has ended); the read itself succeeds.
  bool GetPlaying(bool* playing) const;
  // A variable set earlier; false ("no text") for any other.
  bool GetVariable(const std::string& name, std::string* value) const;
  bool SetVariable(const std::string& name, const std::string& value);

  const FlashRect& Rect() const { return mRect; }
  const std::string& Movie() const { return mMovie; }
  const std::string& FlashVars() const { return mFlashVars; }
  bool Loop() const { return mLoop; }

  // Test seams: the major version every control reports (default 10), and whether the
  // control is installed at all (default true).
  static void SetMajorVersion(int32_t major);
  static void SetInstalled(bool installed);
  static bool IsInstalled();

 private:
  FlashRect mRect;
  std::string mMovie;
  std::string mFlashVars;
  bool mLoop = false;
  std::map<std::string, std::string> mVariables;
};

}  // namespace host
