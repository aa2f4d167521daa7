/*
 * Builds a timeline from XML and keeps its total length as a stored value. FromTimelineXml
 * collects the key frames, then resolves named jumps, then sums the times. The stored length does
 * not follow edits: code that changes the list through GetKeyFrames has to call ComputeDuration
 * afterwards, and ResolveJumps when it adds named targets.
 */
#include "core/render/keyframedanimation.h"

#include <tinyxml.h>

#include "core/base/debuglog.h"

namespace QM50 {

namespace {

// The attribute's text, empty when absent.
str Attr(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? str(v) : str();
}

// Tells index targets from names: "3" and the resolved "3;walk" both pass, so resolving a list
// twice changes nothing.
bool StartsWithDigit(const str& s) {
  const char* c = s.c_str();
  return c[0] >= '0' && c[0] <= '9';
}

}  // namespace

const void* TKeyFramedAnimation::TypeTag() { return reinterpret_cast<const void*>(&TKeyFramedAnimation::TypeTag); }

TKeyFramedAnimation::TKeyFramedAnimation(const str& name, int32_t defaultFrameTime)
    : T2dAnimation(name), mDefaultFrameTime(defaultFrameTime) {}

TKeyFramedAnimation::~TKeyFramedAnimation() = default;

// Searches from the front, so the first of several equal names wins.
int32_t TKeyFramedAnimation::FindKeyFrame(const str& name) const {
  int32_t index = 0;
  TKsVectorList<T2dKeyFrame>::ConstIterator end = mKeyFrames.End();
  for (TKsVectorList<T2dKeyFrame>::ConstIterator it = mKeyFrames.Begin(); !it.Equals(end); it.Next(), ++index) {
    if (it.Get()->name == name) return index;
  }
  return -1;
}

void TKeyFramedAnimation::SetDefaultFrameTime(int32_t milliseconds) {
  mDefaultFrameTime = milliseconds;
  ComputeDuration();
}

// The type is tested before the time, so a jump with a time of 500 still lasts 0. With a default
// of 100, a time of -2 gives 40 for fallback 40 and 100 for fallback -2.
int32_t TKeyFramedAnimation::KeyFrameTime(const T2dKeyFrame& frame, int32_t fallback) const {
  if (frame.type == T2dKeyFrame::kJump || frame.type == T2dKeyFrame::kSwitchTimeline || frame.type == T2dKeyFrame::kLua)
    return 0;
  if (frame.time == -1) return 0;
  if (frame.time == -2) return fallback == -2 ? mDefaultFrameTime : fallback;
  return frame.time;
}

// A frame of 250 ms, a pause and a default frame at 100 ms add up to 350, stored as 0.35. Comment
// entries are left out even when they carry a time.
void TKeyFramedAnimation::ComputeDuration() {
  uint64_t total = 0;
  TKsVectorList<T2dKeyFrame>::Iterator end = mKeyFrames.End();
  for (TKsVectorList<T2dKeyFrame>::Iterator it = mKeyFrames.Begin(); !it.Equals(end); it.Next()) {
    const T2dKeyFrame& k = *it.Get();
    if (k.type == T2dKeyFrame::kShowFrame || k.type == T2dKeyFrame::kNoFrame)
      total += static_cast<uint32_t>(KeyFrameTime(k, -2));
  }
  mDuration = static_cast<float>(static_cast<double>(total) / 1000.0);
}

void TKeyFramedAnimation::ResolveJumps() {
  TKsVectorList<T2dKeyFrame>::Iterator end = mKeyFrames.End();
  for (TKsVectorList<T2dKeyFrame>::Iterator it = mKeyFrames.Begin(); !it.Equals(end); it.Next()) {
    T2dKeyFrame& k = *it.Get();
    if (k.type != T2dKeyFrame::kJump || StartsWithDigit(k.argument)) continue;
    int32_t index = FindKeyFrame(k.argument);
    if (index < 0) {
      DebugLog(str::Format("Frame name not found: %s", k.argument));
      index = 0;
    }
    // The name stays behind the index: "walk" found at position 3 becomes "3;walk".
    k.argument = str::Format("%d;%s", index, k.argument);
  }
}

std::shared_ptr<TKeyFramedAnimation> TKeyFramedAnimation::FromTimelineXml(const TiXmlElement* timeline) {
  str name = timeline ? Attr(timeline, "name") : str();
  if (name.IsEmpty()) name = "main";
  const int32_t frameTime = timeline ? Attr(timeline, "frametime").ToInt() : 0;
  auto anim = std::make_shared<TKeyFramedAnimation>(name, frameTime);
  if (!timeline) return anim;
  for (const TiXmlElement* e = timeline->FirstChildElement("keyframe"); e; e = e->NextSiblingElement("keyframe")) {
    T2dKeyFrame k;
    const str frame = Attr(e, "frame");
    if (!frame.IsEmpty()) {
      k.type = T2dKeyFrame::kShowFrame;
      // The XML counts frames from 1, so "1" becomes 0.
      k.frame = frame.ToInt() - 1;
    }
    k.name = Attr(e, "name");
    // The first non-empty attribute in this order decides the type, even over a given frame;
    // without any of them or a frame it stays kNoFrame. Lua and comment entries keep the frame
    // index read above.
    if (const str v = Attr(e, "jumpto"); !v.IsEmpty()) {
      k.type = T2dKeyFrame::kJump;
      k.argument = v;
      k.frame = 0;
    } else if (const str s = Attr(e, "switchtotimeline"); !s.IsEmpty()) {
      k.type = T2dKeyFrame::kSwitchTimeline;
      k.argument = s;
      k.frame = 0;
    } else if (const str l = Attr(e, "lua"); !l.IsEmpty()) {
      k.type = T2dKeyFrame::kLua;
      k.argument = l;
    } else if (const str c = Attr(e, "comment"); !c.IsEmpty()) {
      k.type = T2dKeyFrame::kComment;
      k.argument = c;
    }
    const str time = Attr(e, "time");
    if (time.IsEmpty()) {
      k.time = -2;
    } else if (time == "pause") {
      k.time = -1;
    } else {
      k.time = time.ToInt();
    }
    anim->mKeyFrames.PushBack(k);
  }
  // Resolved only once the list is complete, since a jump may name a key frame further down.
  anim->ResolveJumps();
  anim->ComputeDuration();
  return anim;
}

}  // namespace QM50
