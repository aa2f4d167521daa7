#pragma once

// A tutorial hint over the paused game: the screen darkens except for a round hole around the
// board's hint point, a small particle effect plays there, and the requester's own children
// (laid out by its script) show above. Once the darkener has faded in over the paused game, the
// darkened screen stands still: a copy of it (the still) is drawn in its place, and the window
// covers its layer so the windows below are not drawn again for every frame of the sparks.

#include <memory>

#include "board/darkener.h"
#include "entities/ent_part.h"
#include "ui/win_pause.h"

namespace QM50 {
class TTexture;
}

class win_req_tutorial : public win_pause {
 public:
  static QM50::TWindow* Create() { return new win_req_tutorial(); }
  static QM50::TWindowClassId ClassId() { return &win_req_tutorial::Create; }

  ~win_req_tutorial() override;

  const char* GetClassName() const override { return "win_req_tutorial"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_pause::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void PostChildrenInit(QM50::TWindowStyle& style) override;
  void Draw() override;

  float hint_x() const { return mHintX; }
  float hint_y() const { return mHintY; }
  darkener& get_darkener() { return mDarkener; }
  ent_part& hint_particles() { return mParticles; }
  // The copy of the darkened screen drawn in place of the windows below; null while there is none.
  const std::shared_ptr<QM50::TTexture>& still() const { return mStill; }

 private:
  // Whether the still can stand for the screen below: the window is the whole screen, and the
  // darkener shows without a fade over the game this window holds paused.
  bool still_holds() const;
  void drop_still();
  // Whether the still's device texture still holds the copy (a device reset clears it).
  bool still_intact();

  // Held in the device only (a render target): no memory copy of the screen is kept.
  std::shared_ptr<QM50::TTexture> mStill;
  uint64_t mStillSerial = 0;  // the device texture's pixels as copied
  int mSteadyFrames = 0;  // frames drawn in a row while the still could be taken
  bool mStillRefused = false;
  float mHintX = 0.0f, mHintY = 0.0f;
  darkener mDarkener;
  ent_part mParticles;
};
