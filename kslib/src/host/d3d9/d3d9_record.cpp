// The frame record: a frame's commands recorded, held back while they repeat the frame on
// screen, and drawn again (replayed) when the held commands or the shown frame are needed.
#include "host/d3d9/d3d9_internal.h"

#include <cstring>

namespace host {

namespace {

// Visits the textures each command of a frame record sets on the stages, with the content
// serials they held when recorded, until visit returns true; whether it did.
template <typename Visit>
bool FindInRecordTextures(const std::vector<uint8_t>& record, Visit visit) {
  for (size_t at = 0; at < record.size();) {
    CommandHead ch;
    std::memcpy(&ch, record.data() + at, sizeof ch);
    const uint8_t* body = record.data() + at + sizeof ch;
    at += ch.bytes;
    TexturesRecord r{};
    if (ch.kind == kCmdState) {
      std::memcpy(r.textures, body + kTexturesAt, sizeof r.textures);
      std::memcpy(r.contents, body + sizeof(DeviceDrawState), sizeof r.contents);
    } else if (ch.kind == kCmdTextures) {
      std::memcpy(&r, body, sizeof r);
    } else {
      continue;
    }
    if (visit(r)) return true;
  }
  return false;
}
// A frame larger than this is drawn without comparing it.
constexpr size_t kMaxFrameRecordBytes = 64u << 20;

}  // namespace

void IDirect3DDevice9::StartFrameRecord() {
  CopyBatchOutOfRecord();
  mFrame.clear();
  ReleaseFrameTextures();
  mLastStateAt = mLastTexturesAt = kNoState;
  mSceneInFrame = false;
  // With a discarded back buffer a frame cannot depend on what an earlier frame left in it, so
  // a repeated frame makes the same picture. Frames are recorded even when not compared: the
  // record draws a frame shown from the window again.
  mRecording = mPp.SwapEffect == D3DSWAPEFFECT_DISCARD;
  mHolding = mRecording && mSwitches.compareFrames && mShownValid;
  DecideWindowDrawing();
}

void IDirect3DDevice9::KeepBackBufferBefore(const IDirect3DTexture9* t) {
  // The back buffer held only by a record that reads t (the shown frame's, or the window's
  // frame under way, drawn again when it leaves) would be drawn again with what t holds next:
  // it is drawn into the framebuffer object now, while t holds what the record drew.
  const std::vector<uint8_t>* record = mBackAt == kAtRecord ? &mShown : mBackAt == kAtWindow ? &mFrame : nullptr;
  const auto reads = [t](const TexturesRecord& r) {
    return std::find(std::begin(r.textures), std::end(r.textures), t) != std::end(r.textures);
  };
  if (!record || !FindInRecordTextures(*record, reads) || !EnsureFbo()) return;
  MoveBackTo(kAtFbo, false);
}

void IDirect3DDevice9::ReplayShown() {
  if (!mShownValid || mShown.empty()) return;
  // The textures read must still hold what they held when the frame was shown.
  const bool changed = FindInRecordTextures(mShown, [](const TexturesRecord& r) {
    for (int i = 0; i < 8; ++i)
      if (r.textures[i] && r.textures[i]->mContentSerial.load(std::memory_order_relaxed) != r.contents[i]) return true;
    return false;
  });
  if (changed) Log("the shown frame is drawn again with a texture changed since it was shown", nullptr);
  ReplayAside(mShown.data(), mShown.size(), mShownShortcuts);
}

void IDirect3DDevice9::ReplayAside(const uint8_t* record, size_t end, bool shortcuts) {
  // Drawn with the states recorded, not gathered (this may run inside a draw), and not counted
  // as the caller's draws.
  DeviceDrawState live;
  std::memcpy(static_cast<void*>(&live), static_cast<const DeviceDrawState*>(this), sizeof live);
  const uint64_t counts[4] = {mCounters.executedDraws, mCounters.trimmedQuads, mCounters.unblendedDraws, mCounters.clearedFills};
  const bool wasDirect = mDirect, liveShortcuts = mSwitches.drawShortcuts;
  const size_t execAt = mExecAt;
  mDirect = mBackAt == kAtWindow;
  mSwitches.drawShortcuts = shortcuts;
  mReplaying = true;
  ReplayRecord(record, end);
  mReplaying = false;
  mDirect = wasDirect;
  mSwitches.drawShortcuts = liveShortcuts;
  mExecAt = execAt;
  std::memcpy(static_cast<void*>(static_cast<DeviceDrawState*>(this)), &live, sizeof live);
  mCounters.executedDraws = counts[0];
  mCounters.trimmedQuads = counts[1];
  mCounters.unblendedDraws = counts[2];
  mCounters.clearedFills = counts[3];
  mStateDirty = mTargetDirty = true;
  ++mSerial;
}

void IDirect3DDevice9::KeepShownTextures() {
  // The frame just shown was recorded with a reference to every texture it reads: the shown
  // frame's record takes them over.
  ReleaseShownTextures();
  mShownTextures.swap(mFrameTextures);
}

void IDirect3DDevice9::ReleaseShownTextures() {
  for (IDirect3DTexture9* t : mShownTextures) t->Release();
  mShownTextures.clear();
}

void IDirect3DDevice9::RecordState() {
  if (!mRecording) return;
  TexturesRecord tex;
  for (int i = 0; i < 8; ++i) {
    tex.textures[i] = mTextures[i];
    tex.contents[i] = mTextures[i] ? mTextures[i]->mContentSerial.load(std::memory_order_relaxed) : 0;
  }
  const auto* live = reinterpret_cast<const uint8_t*>(static_cast<const DeviceDrawState*>(this));
  if (mLastStateAt != kNoState) {
    // Every state is compared, whichever setter changed it.
    const uint8_t* last = mFrame.data() + mLastStateAt + sizeof(CommandHead);
    if (std::memcmp(last, live, kTexturesAt) == 0 &&
        std::memcmp(last + kTexturesEnd, live + kTexturesEnd, sizeof(DeviceDrawState) - kTexturesEnd) == 0) {
      const uint8_t* lastTextures = mLastTexturesAt != kNoState ? mFrame.data() + mLastTexturesAt + sizeof(CommandHead) : nullptr;
      TexturesRecord stateTextures;
      if (!lastTextures) {
        std::memcpy(stateTextures.textures, last + kTexturesAt, sizeof stateTextures.textures);
        std::memcpy(stateTextures.contents, last + sizeof(DeviceDrawState), sizeof stateTextures.contents);
        lastTextures = reinterpret_cast<const uint8_t*>(&stateTextures);
      }
      if (std::memcmp(lastTextures, &tex, sizeof tex) == 0) return;
      const size_t at = mFrame.size();
      if (Record(kCmdTextures, &tex, sizeof tex, nullptr, 0, nullptr, 0) || mRecording) {
        mLastTexturesAt = at;
        KeepFrameTextures(tex.textures);
      }
      return;
    }
  }
  const size_t at = mFrame.size();
  if (Record(kCmdState, live, sizeof(DeviceDrawState), tex.contents, sizeof tex.contents, nullptr, 0) || mRecording) {
    mLastStateAt = at;
    mLastTexturesAt = kNoState;
    KeepFrameTextures(tex.textures);
  }
}

void IDirect3DDevice9::KeepFrameTextures(IDirect3DTexture9* const (&textures)[8]) {
  // The record names textures by address: a texture let go of later in the frame stays alive
  // (and its address unused) while the record may draw it again or hand it to the shown frame.
  for (IDirect3DTexture9* t : textures)
    if (t && std::find(mFrameTextures.begin(), mFrameTextures.end(), t) == mFrameTextures.end()) {
      t->AddRef();
      mFrameTextures.push_back(t);
    }
}

void IDirect3DDevice9::ReleaseFrameTextures() {
  for (IDirect3DTexture9* t : mFrameTextures) t->Release();
  mFrameTextures.clear();
}

bool IDirect3DDevice9::Record(uint32_t kind, const void* head, size_t headBytes, const void* a, size_t aBytes, const void* b,
                              size_t bBytes) {
  if (!mRecording) return false;
  const size_t total = (sizeof(CommandHead) + headBytes + aBytes + bBytes + 7) & ~size_t(7);
  const size_t at = mFrame.size();
  if (at + total > kMaxFrameRecordBytes) {
    // Too much to compare: this frame is drawn and the next one too.
    Incomparable();
    return false;
  }
  const CommandHead ch{kind, uint32_t(total)};
  const auto put = [&](const void* p, size_t n) {
    if (n) mFrame.insert(mFrame.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  put(&ch, sizeof ch);
  put(head, headBytes);
  put(a, aBytes);
  put(b, bBytes);
  mFrame.resize(at + total, 0);
  if (!mHolding) return false;
  if (mShown.size() >= at + total && std::memcmp(mShown.data() + at, mFrame.data() + at, total) == 0) return true;
  Diverge(at);
  return false;
}

void IDirect3DDevice9::Diverge(size_t end) {
  // Nothing recorded yet: the back buffer holds all there is, and the frame may still repeat.
  if (!mHolding || (end == SIZE_MAX && mFrame.empty())) return;
  mHolding = false;
  end = std::min(end, mFrame.size());
  if (end == 0) return ReleaseHeld();
  // Draw the held commands with the states they were given, then come back to the current ones.
  DeviceDrawState live;
  std::memcpy(static_cast<void*>(&live), static_cast<const DeviceDrawState*>(this), sizeof live);
  ReplayRecord(mFrame.data(), end);
  std::memcpy(static_cast<void*>(static_cast<DeviceDrawState*>(this)), &live, sizeof live);
  mStateDirty = mTargetDirty = true;
  ++mSerial;
  ReleaseHeld();
}

void IDirect3DDevice9::ReplayRecord(const uint8_t* base, size_t end) {
  const size_t execAt = mExecAt;
  for (size_t at = 0; at < end;) {
    if (base == mFrame.data()) mExecAt = at;
    CommandHead ch;
    std::memcpy(&ch, base + at, sizeof ch);
    const uint8_t* body = base + at + sizeof ch;
    if (ch.kind == kCmdState) {
      std::memcpy(static_cast<void*>(static_cast<DeviceDrawState*>(this)), body, sizeof(DeviceDrawState));
      mStateDirty = mTargetDirty = true;
      ++mSerial;
    } else if (ch.kind == kCmdTextures) {
      std::memcpy(static_cast<void*>(mTextures), body, sizeof mTextures);
      ++mSerial;
    } else if (ch.kind == kCmdDraw) {
      DrawArgs d;
      std::memcpy(&d, body, sizeof d);
      const uint8_t* idx = body + sizeof d;
      const uint8_t* verts = idx + size_t(d.indexCount) * 2;
      DrawNow(D3DPRIMITIVETYPE(d.type), d.indexCount ? idx : nullptr, d.indexCount, verts, d.numVertices, d.stride);
    } else if (ch.kind == kCmdClear) {
      ClearArgs c;
      std::memcpy(&c, body, sizeof c);
      ClearNow(c.count, c.count ? reinterpret_cast<const D3DRECT*>(body + sizeof c) : nullptr, c.flags, c.color, c.z, c.stencil);
    }
    at += ch.bytes;
  }
  mExecAt = execAt;
}

void IDirect3DDevice9::Incomparable() {
  Diverge();
  mRecording = false;
  // A frame not recorded cannot be drawn again once shown: it is kept in the framebuffer object.
  LeaveWindow();
}

void IDirect3DDevice9::ReleaseHeld() {
  for (IDirect3DTexture9* t : mHeld) t->Release();
  mHeld.clear();
}

}  // namespace host
