/*
 * Hands out fixed-size float blocks from one buffer, keeping each block's address on either the
 * free or the live list. Allocate has to come first, since Spawn gives null while the free list is
 * empty. Clear empties both lists, so blocks handed out before it must no longer be used.
 */
#include "core/particles/particlecollection.h"

namespace QM50 {

TParticleCollection::TParticleCollection() : mLive(new TKsLinkList<float*>()), mFree(new TKsLinkList<float*>()) {}

TParticleCollection::~TParticleCollection() {
  Clear();
  delete mLive;
  delete mFree;
}

void TParticleCollection::Allocate(int32_t count, int32_t floatsPerParticle, float* external) {
  Clear();
  if (count < 0) count = 0;
  if (floatsPerParticle < 0) floatsPerParticle = 0;
  mStride = floatsPerParticle * 4;
  if (external) {
    mBuffer = external;
    mExternal = true;
  } else {
    mBuffer = new float[static_cast<size_t>(count) * static_cast<size_t>(floatsPerParticle) + 1]();
    mExternal = false;
  }
  mCapacity = count;
  // Pushing to the front reverses the order: of three blocks, Spawn hands out block 2 first, then
  // 1, then 0.
  for (int32_t i = 0; i < count; ++i) mFree->PushFront(mBuffer + static_cast<size_t>(i) * floatsPerParticle);
  mLiveCount = 0;
}

void TParticleCollection::Clear() {
  if (mBuffer && !mExternal) delete[] mBuffer;
  mBuffer = nullptr;
  mCapacity = 0;
  mStride = 0;
  mLiveCount = 0;
  mExternal = false;
  mLive->Clear();
  mFree->Clear();
}

float* TParticleCollection::Spawn() {
  if (mFree->IsEmpty()) return nullptr;
  float** front = mFree->Front();
  float* block = front ? *front : nullptr;
  if (!block) return nullptr;
  mFree->PopFront();
  mLive->PushFront(block);
  ++mLiveCount;
  return block;
}

void TParticleCollection::KillParticle(TKsList<float*>::Iterator it) {
  float** slot = it.Get();
  if (!slot) return;
  // Copied out before Erase, after which the slot may be gone.
  float* block = *slot;
  // Only a block that really left the live list becomes free again.
  if (!mLive->Erase(it)) return;
  --mLiveCount;
  mFree->PushFront(block);
}

}  // namespace QM50
