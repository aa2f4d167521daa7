#pragma once

// A movie shown over the game for the window script: started once, polled with IsPlaying each
// frame, stopped when it ends or a script stops it. The application provides the player (its
// movie host) through SetMaker at start-up; without a maker no movie starts. Main thread only.

#include "core/base/str.h"

namespace QM50 {

class TMoviePlayer {
 public:
  virtual ~TMoviePlayer() = default;

  virtual bool Start(bool loop, bool useFlashVars, bool interactive) = 0;
  virtual bool IsPlaying() = 0;
  virtual bool IsReady() const = 0;
  virtual str GetVariable(const str& name, const str& defaultValue) = 0;
  virtual void SetVariable(const str& name, const str& value) = 0;
  virtual void Stop() = 0;

  // Makes the player of the named movie (owned by the caller).
  using TMaker = TMoviePlayer* (*)(const str& name);
  static void SetMaker(TMaker maker);
  // Null without a maker.
  static TMoviePlayer* Make(const str& name);
};

}  // namespace QM50
