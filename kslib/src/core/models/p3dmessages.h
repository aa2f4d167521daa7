#pragma once

// The scene-file messages and their value conversions, for the builders and savers of this
// folder.

#include <cstddef>
#include <memory>

#include "core/base/str.h"
#include "core/p3d/camera.pb.h"
#include "core/p3d/effect.pb.h"
#include "core/p3d/mesh.pb.h"
#include "core/p3d/model.pb.h"
#include "core/p3d/p3dconvert.h"
#include "core/p3d/p3dfile.pb.h"
#include "core/p3d/p3dparse.h"
#include "core/p3d/skeletalanimation.pb.h"
#include "core/p3d/skeleton.pb.h"
#include "core/p3d/skin.pb.h"

namespace QM50 {

class TEffect;

// The effect of a model's mesh entry; null when the message builds none.
std::shared_ptr<TEffect> CreateEffectFromMessage(const QmProtoBuf::Effect& message, const str& fileName);
void SaveEffectToMessage(const TEffect& effect, QmProtoBuf::Effect* message);

}  // namespace QM50
