#pragma once

#include <cstdint>

#include "core/base/kslist.h"

namespace QM50 {

// Storage of particle blocks: fixed-size blocks of floats, each either live or free.
// Spawning takes the front block of the free list to the front of the live list.
class TParticleCollection {
 public:
  TParticleCollection();
  virtual ~TParticleCollection();
  TParticleCollection(const TParticleCollection&) = delete;
  TParticleCollection& operator=(const TParticleCollection&) = delete;

  // count blocks of floatsPerParticle floats, all free; an external buffer stays the caller's.
  void Allocate(int32_t count, int32_t floatsPerParticle, float* external);
  void Clear();
  int32_t GetCount() const { return mLiveCount; }
  int32_t GetCapacity() const { return mCapacity; }

  TKsLinkList<float*>& GetLiveList() { return *mLive; }
  TKsLinkList<float*>& GetFreeList() { return *mFree; }

  // Takes the front free block to the front of the live list; null when none is free.
  float* Spawn();
  // Returns the block at the iterator to the front of the free list.
  void KillParticle(TKsList<float*>::Iterator it);

 private:
  float* mBuffer = nullptr;
  int32_t mCapacity = 0;
  int32_t mStride = 0;
  bool mExternal = false;
  TKsLinkList<float*>* mLive;
  TKsLinkList<float*>* mFree;
  int32_t mLiveCount = 0;
};

}  // namespace QM50
