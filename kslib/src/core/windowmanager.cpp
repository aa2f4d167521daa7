/*
 * Passes input events to an installed hook, answering true without one; the rest does nothing.
 */
#include "core/windowmanager.h"

namespace QM50 {

bool TWindowManager::HandleEvent(const TInputEvent& event) { return mHook ? mHook(event) : true; }

void TWindowManager::Update(float) {}

void TWindowManager::Draw() {}

void TWindowManager::DestroyAllWindows() {}

}  // namespace QM50
