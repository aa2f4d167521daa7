/*
 * Reads an animation description, as XML or in a binary form, and then acts as a texture that
 * shows one selected frame of it. Get finds or creates the asset, and Load reads the description,
 * loads its image and cuts one proxy texture per frame. New data is built apart from the live data
 * and handed over by Commit: at once on the main thread, otherwise by way of mPending until the
 * main thread calls ApplyPending. Many accessors begin with EnsureLoaded, which starts a load if
 * none has happened and takes over pending data, so pointers into the frame data should not be
 * kept across such calls.
 */
#include "core/render/animatedtexture.h"

#include <tinyxml.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/render/keyframedanimation.h"
#include "core/base/matrix.h"
#include "core/render/proxytexture.h"
#include "core/render/renderer.h"
#include "core/file/settings.h"
#include "core/render/surfacetexture.h"
#include "core/base/threadnumber.h"
#include "core/file/xmldocument.h"

namespace QM50 {

namespace {

// "animreadoldscript", read once per process: -1 not read yet.
std::atomic<int> gOldFormat{-1};

// Two threads may both find -1 and read the setting; each then stores the answer it read.
// ForgetOldFormatSetting brings the -1 back, so that the next call reads the setting again.
bool OldFormatAllowed() {
  int on = gOldFormat.load();
  if (on < 0) {
    on = GetSettingBool("animreadoldscript") ? 1 : 0;
    gOldFormat.store(on);
  }
  return on == 1;
}

// Only s is folded to lower case, and only for ASCII letters, so tail must be given in lower case.
// "Walk.XML" ends with ".xml"; a string shorter than tail never matches.
bool EndsWithNoCase(const str& s, const char* tail) {
  const std::string_view v = s.View();
  const size_t n = std::strlen(tail);
  if (v.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = v[v.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

bool ContainsNoCase(const str& s, const char* part) { return s.Find(part, str::kIgnoreCase) >= 0; }

// The options part of a name, "?" included; empty without options.
str OptionsOf(const str& name) {
  // "hero.xml?norotate" gives "?norotate".
  const size_t q = name.View().find('?');
  return q == std::string_view::npos ? str() : str(name.c_str() + q, static_cast<int>(name.View().size() - q));
}

// The name cut back to its last "/" or "\" (kept); empty without either.
str FolderOf(const str& name) {
  // "anim/hero.xml" gives "anim/", so an image name can be appended directly.
  const size_t slash = name.View().find_last_of("/\\");
  return slash == std::string_view::npos ? str() : str(name.c_str(), static_cast<int>(slash + 1));
}

// Absent and empty attributes look the same here. Where the difference matters, as for regx, the
// caller tests Attribute() itself.
str Attr(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? str(v) : str();
}

int32_t IntAttr(const TiXmlElement* e, const char* name) { return Attr(e, name).ToInt(); }

// Reads the six transform values: each next one at the next blank after the previous start.
void ReadXform(const char* text, float out[6]) {
  // The values must be separated by single blanks, as in "1 0 0 1 5 6", because the search
  // continues one character after the last start. When the text ends early, the remaining entries
  // of out keep their former values.
  const char* at = text;
  for (int i = 0; i < 6 && at; ++i) {
    out[i] = std::strtof(at, nullptr);
    at = *at ? std::strchr(at + 1, ' ') : nullptr;
  }
}

// Little-endian reader over a byte range; every read is checked against the bytes left.
class TByteReader {
 public:
  // The bytes are borrowed and must outlive the reader.
  TByteReader(const uint8_t* bytes, size_t size) : mAt(bytes), mLeft(size) {}
  size_t Left() const { return mLeft; }
  bool Tag(const char* tag) {
    // The position moves only on a match, so an optional chunk can be probed without losing its
    // bytes.
    if (mLeft < 4 || std::memcmp(mAt, tag, 4) != 0) return false;
    Skip(4);
    return true;
  }
  bool PeekTag(const char* tag) const { return mLeft >= 4 && std::memcmp(mAt, tag, 4) == 0; }
  bool Int(int32_t* out) {
    if (mLeft < 4) return false;
    // Putting the value together byte by byte makes it independent of the machine's byte order and
    // of alignment. The bytes 44, 1, 0, 0 give 300.
    uint32_t v = uint32_t(mAt[0]) | uint32_t(mAt[1]) << 8 | uint32_t(mAt[2]) << 16 | uint32_t(mAt[3]) << 24;
    std::memcpy(out, &v, 4);
    Skip(4);
    return true;
  }
  bool Float(float* out) {
    int32_t bits = 0;
    if (!Int(&bits)) return false;
    std::memcpy(out, &bits, 4);
    return true;
  }
  bool String(str* out) {
    int32_t n = 0;
    if (!Int(&n)) return false;
    // A zero or negative length counts as an empty string, not as damage. Past this test n is
    // positive, so the cast to size_t below cannot wrap.
    if (n <= 0) {
      *out = str();
      return true;
    }
    if (static_cast<size_t>(n) > mLeft) return false;
    *out = str(reinterpret_cast<const char*>(mAt), n);
    Skip(static_cast<size_t>(n));
    return true;
  }
  bool Skip(size_t n) {
    // Checked before the subtraction, since mLeft is unsigned and would wrap to a huge value.
    if (n > mLeft) return false;
    mAt += n;
    mLeft -= n;
    return true;
  }

 private:
  const uint8_t* mAt;
  size_t mLeft;
};

// The smallest frame and anchor in the binary form: their fixed fields and empty names.
constexpr size_t kMinFrameBytes = 6 * 4 + 6 * 4 + 4 + 4;
// This comes to 12 bytes: two coordinates and the length field of an empty name.
constexpr size_t kMinAnchorBytes = 2 * 4 + 4;

// Decides who may replace mData: the main thread does so directly, and other threads leave their
// result in mPending.
bool IsMainThread() { return GetThreadNumber() == 0; }

// A frame's rectangle must have no negative side, and its far corner must be a number: a
// damaged file must not make GetFrameRect or the frame textures overflow.
bool FrameRectFits(const TAnimationFrame& f) {
  const auto fits = [](int32_t at, int32_t length) {
    // The sum is formed in 64 bits so that it cannot overflow itself. A start of 2147483000 with a
    // length of 1000 gives 2147484000, which exceeds INT32_MAX and is refused.
    return length >= 0 && int64_t(at) + length <= INT32_MAX && int64_t(at) + length >= INT32_MIN;
  };
  return fits(f.x, f.w) && fits(f.y, f.h);
}

}  // namespace

void TAnimatedTexture::ForgetOldFormatSetting() { gOldFormat.store(-1); }

// The function's own address serves as the class identifier, so no separate constant is needed.
// IsKindOf compares against it.
const void* TAnimatedTexture::TypeTag() { return reinterpret_cast<const void*>(&TAnimatedTexture::TypeTag); }

TAnimatedTexture::TAnimatedTexture(const str& name) { mData.name = name; }

TAnimatedTexture::~TAnimatedTexture() = default;

bool TAnimatedTexture::IsKindOf(const void* classId) const { return classId == TypeTag() || TTexture::IsKindOf(classId); }

void TAnimatedTexture::RegisterKinds() {
  // Passing false for loadNow means that an asset made through the manager only gets its load
  // requested, without waiting for it here.
  auto maker = [](const str& name) -> std::shared_ptr<TAsset> {
    return Get(name, false);
  };
  TAssetManager::RegisterKind("xml", maker);
  TAssetManager::RegisterKind("anm", maker);
}

namespace {
struct TKindRegistrar {
  // Runs during static initialisation, so RegisterKind has to work before main starts.
  TKindRegistrar() { TAnimatedTexture::RegisterKinds(); }
} gKindRegistrar;
}  // namespace

// "hero" is looked up as "hero.xml", while a name ending in ".anm" is accepted as it stands if
// that file exists. The result is null when no animation file exists, when the name is registered
// as another kind of asset, or when a mask named in the options has no image file.
std::shared_ptr<TAnimatedTexture> TAnimatedTexture::Get(const str& name, bool loadNow) {
  const str base = StripAssetOptions(name);
  // Names keep their case: the file system decides how they match.
  const str xml = EndsWithNoCase(base, ".xml") ? base : base + ".xml";
  const bool anm = EndsWithNoCase(base, ".anm") && FileExists(base);
  // Only animation files: a plain image under the bare name is not an animation.
  if (!FileExists(xml) && !anm) return nullptr;
  if (TAssetManager* manager = TAssetManager::Get()) {
    if (std::shared_ptr<TAsset> found = manager->Find(name)) {
      if (!found->IsKindOf(TypeTag())) {
        DebugLog(str::Format("TAnimatedTexture::Get: %s is a %s, not an animation", name, found->GetClassName()));
        return nullptr;
      }
      // The kind was checked above, which makes the static cast valid. An animation that is
      // already registered is returned without the EnsureLoaded further down; its accessors load
      // it on first use.
      return std::static_pointer_cast<TAnimatedTexture>(found);
    }
  }
  TAssetOptions options;
  ParseAssetOptions(name, options);
  for (const str& o : options) {
    // The mask is checked before Create, so a missing one leaves no half-made asset registered.
    // The prefix is five characters long, hence Substr(5).
    if (o.View().substr(0, 5) != "mask=") continue;
    const str mask = o.Substr(5);
    if (TSurfaceTexture::FindImageFile(mask).IsEmpty()) return nullptr;
  }
  std::shared_ptr<TAnimatedTexture> t = Create(name, loadNow);
  if (t && loadNow) t->EnsureLoaded();
  return t;
}

std::shared_ptr<TAnimatedTexture> TAnimatedTexture::Create(const str& name, bool urgent) {
  std::shared_ptr<TAnimatedTexture> texture(new TAnimatedTexture(name));
  TAnimatedTexture* raw = texture.get();
  // Must be set before the load is requested, because reading the file hands mSelf to the
  // timelines.
  raw->mSelf = texture;
  if (TAssetManager* manager = TAssetManager::Get()) manager->Register(name, texture, false);
  TAssetOptions options;
  ParseAssetOptions(name, options);
  bool proxyLoad = false;
  for (const str& o : options) {
    // These flags must be in mData before RequestLoad, since Load copies them from there and may
    // run on another thread.
    if (o == "keepsurface") raw->mData.keepSurface = true;
    if (o == "proxyload") proxyLoad = true;
    if (o == "norotate") raw->mData.noRotate = true;
    if (o.View().substr(0, 6) == "image=") raw->mData.imageName = o.Substr(6);
  }
  // With "proxyload" nothing is requested here. The first accessor that calls EnsureLoaded starts
  // the load.
  if (!proxyLoad) texture->RequestLoad(urgent);
  return texture;
}

std::shared_ptr<TAnimatedTexture> TAnimatedTexture::GetShared() { return mSelf.lock(); }

void TAnimatedTexture::Release() {
  if (mData.imageTexture) mData.imageTexture->Release();
}

void TAnimatedTexture::Restore() {
  if (mData.imageTexture) mData.imageTexture->Restore();
}

// Takes over finished data. On the main thread an older waiting result is dropped first, or the
// next ApplyPending would put it over the newer one. On other threads mData stays untouched, and a
// result still waiting is replaced.
void TAnimatedTexture::Commit(std::unique_ptr<TAnimatedTextureData> data) {
  if (IsMainThread()) {
    {
      std::lock_guard<std::mutex> lock(mPendingLock);
      mPending.reset();
    }
    // The selected frame survives a reload. It may lie beyond the new frame count, which is why
    // CurrentFrame checks the range.
    data->currentFrame = mData.currentFrame;
    mData = std::move(*data);
    return;
  }
  std::lock_guard<std::mutex> lock(mPendingLock);
  mPending = std::move(data);
}

void TAnimatedTexture::ApplyPending() {
  // Other threads return without touching mData, so the main thread alone swaps it here.
  if (!IsMainThread()) return;
  std::unique_ptr<TAnimatedTextureData> pending;
  {
    // The lock covers only the move of the pointer; replacing the live data happens outside it.
    std::lock_guard<std::mutex> lock(mPendingLock);
    pending = std::move(mPending);
  }
  if (!pending) return;
  pending->currentFrame = mData.currentFrame;
  mData = std::move(*pending);
}

void TAnimatedTexture::EnsureLoaded() {
  // Only the not-loaded state starts a load. In other states callers get the data as it is now,
  // which may still be empty.
  if (GetLoadState() == kNotLoaded) RequestLoadNow();
  ApplyPending();
}

bool TAnimatedTexture::Load() {
  auto data = std::make_unique<TAnimatedTextureData>();
  data->name = mData.name;
  data->noRotate = mData.noRotate;
  data->keepSurface = mData.keepSurface;
  // Only an "image=" override was known before the file is read.
  const str imageOverride = mData.frames.empty() ? mData.imageName : str();
  const bool read = ReadInto(*data, imageOverride, str());
  const bool image = read && CreateImageTexture(*data);
  TAssetOptions options;
  ParseAssetOptions(mData.name, options);
  if (image && !options.count("proxyload")) CreateFrameTexturesFromImage(*data);
  // The description is committed even if its image failed, so frame sizes and timelines are
  // available although Load returns false.
  if (read) Commit(std::move(data));
  return read && image;
}

// Reads the description only: the committed data has neither an image nor frame textures. If
// reading fails, the current data stays as it was.
bool TAnimatedTexture::LoadFile(const str& imageOverride, const str& maskOverride) {
  auto data = std::make_unique<TAnimatedTextureData>();
  data->name = mData.name;
  data->noRotate = mData.noRotate;
  data->keepSurface = mData.keepSurface;
  if (!ReadInto(*data, imageOverride, maskOverride)) return false;
  Commit(std::move(data));
  return true;
}

bool TAnimatedTexture::ReadInto(TAnimatedTextureData& out, const str& imageOverride, const str& maskOverride) {
  const str assetName = out.name;
  str name = StripAssetOptions(assetName);
  const str options = OptionsOf(assetName);
  if (!FileExists(name)) {
    // "hero?norotate" is tried as "hero", then "hero.xml", and then "hero.anm" if the old format
    // is enabled.
    name = StripAssetOptions(assetName) + ".xml";
    if (!FileExists(name) && OldFormatAllowed()) name = StripAssetOptions(assetName) + ".anm";
    if (!FileExists(name)) {
      DebugLog(str::Format("Animation %s not found", assetName));
      return false;
    }
  }
  bool ok = false;
  if (ContainsNoCase(name, ".xml")) {
    TXmlDocument doc;
    if (!doc.LoadFile(name.c_str())) {
      DebugLog(str::Format("Animation %s is not readable XML", assetName));
      return false;
    }
    ok = ReadXml(doc, out);
  } else if (OldFormatAllowed() && ContainsNoCase(name, ".anm")) {
    TFile* file = FileOpen(name, 0);
    if (!file) {
      DebugLog(str::Format("Animation %s cannot be opened", assetName));
      return false;
    }
    const int size = file->GetSize();
    // A negative size gives an empty buffer and then fails the comparison with got. A size of 0
    // passes that comparison and is refused by ReadAnm for its missing tag.
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    const int got = size > 0 ? FileRead(file, bytes.data(), size) : 0;
    FileClose(file);
    if (got != size) {
      DebugLog(str::Format("Animation %s could not be read whole", assetName));
      return false;
    }
    ok = ReadAnm(bytes.data(), bytes.size(), out);
  } else {
    DebugLog(str::Format("Animation %s is of no known format", assetName));
    return false;
  }
  if (!ok) return false;
  // Kept because image and mask names are first tried relative to the animation's own folder.
  out.folder = FolderOf(StripAssetOptions(assetName));
  if (!imageOverride.IsEmpty()) out.imageName = imageOverride;
  if (!maskOverride.IsEmpty()) out.maskName = maskOverride;
  // The animation's options pass on to its image, so "hero.png" becomes "hero.png?norotate".
  // CreateImageTexture splits them off again.
  out.imageName += options;
  return true;
}

bool TAnimatedTexture::ReadXml(const TiXmlDocument& doc, TAnimatedTextureData& out) {
  const str& asset = out.name;
  const TiXmlElement* root = doc.RootElement();
  if (!root) {
    DebugLog(str::Format("Animation %s does not contain a sequence node", asset));
    return false;
  }
  // The required nodes are checked before the first write to out, so a document lacking one of
  // them leaves it unchanged.
  const TiXmlElement* img = root->FirstChildElement("img");
  if (!img) {
    DebugLog(str::Format("Animation %s does not contain an img node", asset));
    return false;
  }
  const TiXmlElement* list = root->FirstChildElement("framelist");
  if (!list) {
    DebugLog(str::Format("Animation %s does not contain a framelist node", asset));
    return false;
  }
  if (!list->FirstChildElement("frame")) {
    DebugLog(str::Format("Animation %s does not contain any frames!", asset));
    return false;
  }
  out.title = Attr(root, "name");
  out.source = Attr(root, "source");
  // A regy without a regx is ignored, here and in the frames below.
  if (img->Attribute("regx")) {
    out.imageRegX = IntAttr(img, "regx");
    out.imageRegY = IntAttr(img, "regy");
  }
  if (img->Attribute("w")) out.imageWidth = IntAttr(img, "w");
  if (img->Attribute("h")) out.imageHeight = IntAttr(img, "h");
  out.imageName = Attr(img, "name");
  out.maskName = Attr(img, "mask");

  out.frames.clear();
  out.timelines.clear();
  // Frames may leave out their registration point or transform and then take them from the frame
  // before; the first frame falls back on the defaults of TAnimationFrame. Alpha is not inherited:
  // a frame without it gets 1.
  TAnimationFrame previous;
  for (const TiXmlElement* e = list->FirstChildElement("frame"); e; e = e->NextSiblingElement("frame")) {
    TAnimationFrame f;
    f.x = IntAttr(e, "x");
    f.y = IntAttr(e, "y");
    f.w = IntAttr(e, "w");
    f.h = IntAttr(e, "h");
    f.name = Attr(e, "name");
    const str alpha = Attr(e, "alpha");
    f.alpha = alpha.IsEmpty() ? 1.0f : alpha.ToFloat();
    if (e->Attribute("regx")) {
      f.regx = IntAttr(e, "regx");
      f.regy = IntAttr(e, "regy");
    } else {
      f.regx = previous.regx;
      f.regy = previous.regy;
    }
    if (const char* xform = e->Attribute("xform")) {
      ReadXform(xform, f.xform);
    } else {
      std::memcpy(f.xform, previous.xform, sizeof f.xform);
    }
    for (const TiXmlElement* a = e->FirstChildElement("anchor"); a; a = a->NextSiblingElement("anchor")) {
      f.anchors.push_back({Attr(a, "name"), IntAttr(a, "x"), IntAttr(a, "y")});
    }
    if (!FrameRectFits(f)) {
      DebugLog(str::Format("Animation %s refused, the file is damaged: frame %d has an impossible rectangle", asset,
                           int(out.frames.size())));
      out.frames.clear();
      return false;
    }
    out.frames.push_back(f);
    previous = f;
  }
  out.frameCount = static_cast<int32_t>(out.frames.size());
  out.maxFrameWidth = out.maxFrameHeight = 0;
  for (const TAnimationFrame& f : out.frames) {
    out.maxFrameWidth = std::max(out.maxFrameWidth, f.w);
    out.maxFrameHeight = std::max(out.maxFrameHeight, f.h);
  }

  bool anyTimeline = false;
  for (const TiXmlElement* t = root->FirstChildElement("timeline"); t; t = t->NextSiblingElement("timeline")) {
    std::shared_ptr<TKeyFramedAnimation> timeline = TKeyFramedAnimation::FromTimelineXml(t);
    timeline->SetTexture(mSelf);
    // A second timeline of the same name replaces the first.
    out.timelines[timeline->GetName()] = timeline;
    anyTimeline = true;
  }
  if (!anyTimeline) MakeDefaultTimeline(out);

  if (OldFormatAllowed()) {
    if (const TiXmlElement* script = root->FirstChildElement("script")) {
      // The attribute takes precedence, and the element's text is used only when the attribute is
      // absent or empty.
      out.scriptText = Attr(script, "luascript");
      if (out.scriptText.IsEmpty() && script->GetText()) out.scriptText = script->GetText();
    }
  }
  return true;
}

// Reads the chunks in their fixed order: ANIM, IMGN, FRMS and an optional SCRP. Everything goes
// into d and is moved to out only at the end, so a damaged file leaves out unchanged.
bool TAnimatedTexture::ReadAnm(const uint8_t* bytes, size_t size, TAnimatedTextureData& out) {
  const str& asset = out.name;
  auto damaged = [&](const char* why) {
    DebugLog(str::Format("Animation %s refused, the file is damaged: %s", asset, why));
    return false;
  };
  TByteReader r(bytes, size);
  int32_t reserved = 0;
  int32_t version = 0;
  if (!r.Tag("ANIM")) return damaged("no ANIM tag");
  if (!r.Int(&reserved) || !r.Int(&version)) return damaged("header cut short");
  TAnimatedTextureData d;
  d.name = out.name;
  d.noRotate = out.noRotate;
  d.keepSurface = out.keepSurface;
  if (!r.String(&d.title) || !r.String(&d.source)) return damaged("title cut short");
  if (!r.Tag("IMGN")) return damaged("no IMGN tag");
  if (!r.Int(&d.imageRegX) || !r.Int(&d.imageRegY) || !r.Int(&d.imageWidth) || !r.Int(&d.imageHeight))
    return damaged("image chunk cut short");
  if (version == 1 && !r.Skip(16)) return damaged("image chunk cut short");
  if (!r.String(&d.imageName) || !r.String(&d.maskName)) return damaged("image names cut short");
  if (!r.Tag("FRMS")) return damaged("no FRMS tag");
  int32_t count = 0;
  if (!r.Int(&count)) return damaged("frame count cut short");
  if (count < 0) count = 0;
  const size_t minFrame = kMinFrameBytes + (version > 1 ? 4 : 0);
  // Bounds the count before memory is allocated for it, dividing so that no product can overflow.
  // At version 1 a frame takes at least 56 bytes, so with 560 bytes left, 11 frames are refused.
  if (static_cast<size_t>(count) > r.Left() / minFrame) return damaged("more frames than bytes");
  d.frames.resize(static_cast<size_t>(count));
  for (TAnimationFrame& f : d.frames) {
    if (!r.Int(&f.regx) || !r.Int(&f.regy) || !r.Int(&f.x) || !r.Int(&f.y) || !r.Int(&f.w) || !r.Int(&f.h))
      return damaged("frame cut short");
    if (!FrameRectFits(f)) return damaged("a frame has an impossible rectangle");
    // Only versions above 1 store an alpha; older frames keep the default of TAnimationFrame.
    if (version > 1 && !r.Float(&f.alpha)) return damaged("frame cut short");
    for (float& v : f.xform)
      if (!r.Float(&v)) return damaged("frame cut short");
    int32_t anchors = 0;
    if (!r.String(&f.name) || !r.Int(&anchors)) return damaged("frame cut short");
    if (anchors < 0) anchors = 0;
    if (static_cast<size_t>(anchors) > r.Left() / kMinAnchorBytes) return damaged("more anchors than bytes");
    f.anchors.resize(static_cast<size_t>(anchors));
    for (TAnimationFrame::TAnchor& a : f.anchors) {
      if (!r.Int(&a.x) || !r.Int(&a.y) || !r.String(&a.name)) return damaged("anchor cut short");
    }
    d.maxFrameWidth = std::max(d.maxFrameWidth, f.w);
    d.maxFrameHeight = std::max(d.maxFrameHeight, f.h);
  }
  d.frameCount = count;
  // The default timeline is made only when the file has no script chunk. It needs frameCount,
  // which is set just above.
  if (r.Tag("SCRP")) {
    if (!r.String(&d.scriptText)) return damaged("script cut short");
  } else {
    MakeDefaultTimeline(d);
  }
  out = std::move(d);
  return true;
}

// Builds a timeline called "main" with one key per frame in file order. The duration is computed
// after the last key has been added.
void TAnimatedTexture::MakeDefaultTimeline(TAnimatedTextureData& data) {
  auto timeline = std::make_shared<TKeyFramedAnimation>("main", 50);
  for (int32_t i = 0; i < data.frameCount; ++i) {
    T2dKeyFrame k;
    k.frame = i;
    k.type = T2dKeyFrame::kShowFrame;
    k.time = -2;
    timeline->GetKeyFrames().PushBack(k);
  }
  timeline->ComputeDuration();
  timeline->SetTexture(mSelf);
  data.timelines["main"] = timeline;
}

bool TAnimatedTexture::CreateImageTexture(TAnimatedTextureData& data) {
  // Frames packed into an atlas come as textures of their own.
  const str base = StripAssetOptions(data.name);
  if (std::shared_ptr<TTexture> packed = TProxyTexture::FindAssetTexture(base + "[0]")) {
    // A first-frame texture that this object did not make itself comes from an atlas, so no image
    // is needed and imageTexture stays null. If it is this object's own from an earlier load, the
    // image is loaded again.
    const bool own = !mData.frameTextures.empty() && mData.frameTextures[0] == packed;
    if (!own) return true;
  }
  str image = data.imageName;
  str extra;
  const size_t q = image.View().find('?');
  if (q != std::string_view::npos) {
    // "hero.png?norotate" is split into "hero.png" and ",norotate", which yields
    // "hero.png?noqueue,norotate" when the load options are put in front.
    extra = str(",") + str(image.c_str() + q + 1, static_cast<int>(image.View().size() - q - 1));
    image = str(image.c_str(), static_cast<int>(q));
  }
  std::shared_ptr<TSurfaceTexture> texture;
  if (!data.maskName.IsEmpty()) {
    texture = TSurfaceTexture::LoadMasked(data.folder + image + "?alpha,noqueue" + extra, data.folder + data.maskName, false);
    if (!texture) texture = TSurfaceTexture::LoadMasked(image + "?alpha,noqueue" + extra, data.maskName, false);
  } else {
    // The animation's folder is tried first, then the name as written.
    texture = TSurfaceTexture::Load(data.folder + image + "?noqueue" + extra, false);
    if (!texture) texture = TSurfaceTexture::Load(image + "?noqueue" + extra, false);
  }
  if (!texture) {
    DebugLog(str::Format("Animation %s: image %s not found", data.name, data.folder + image));
    return false;
  }
  if (texture->GetLoadState() != kLoaded) {
    // Loaded here and now, so the image is ready when this method returns. Load is called
    // directly, so the state has to be set by hand afterwards.
    if (!texture->Load()) {
      DebugLog(str::Format("Animation %s: image %s not loaded", data.name, data.folder + image));
      return false;
    }
    texture->SetLoadState(kLoaded);
  }
  data.imageTexture = texture;
  data.imageFlag = texture->HasAlpha();
  return true;
}

void TAnimatedTexture::CreateFrameTexturesFromImage(TAnimatedTextureData& data) {
  if (!data.imageTexture) return;
  const str base = StripAssetOptions(data.name);
  // Starts from an empty list because entry i must belong to frame i. The names, such as
  // "hero.xml[0]", follow the pattern that CreateImageTexture and CreateFrameTextures search for.
  data.frameTextures.clear();
  for (int32_t i = 0; i < data.frameCount; ++i) {
    const TAnimationFrame& f = data.frames[static_cast<size_t>(i)];
    data.frameTextures.push_back(TProxyTexture::Create(str::Format("%s[%d]", base, i),
                                                       TRect(f.x, f.y, f.x + f.w, f.y + f.h), data.imageTexture, false));
  }
}

// Collects frame textures that already exist under their indexed names, as with an atlas. Entries
// are appended, so the list must be empty beforehand for position i to mean frame i.
void TAnimatedTexture::CreateFrameTextures() {
  EnsureLoaded();
  const str base = StripAssetOptions(mData.name);
  for (int32_t i = 0; i < mData.frameCount; ++i)
    mData.frameTextures.push_back(TProxyTexture::FindAssetTexture(str::Format("%s[%d]", base, i)));
}

// Null means that no frame is selected or that the index does not fit the present data. The
// pointer leads into mData and is valid only until that is replaced.
const TAnimationFrame* TAnimatedTexture::CurrentFrame() const {
  const int32_t f = mData.currentFrame;
  if (f < 0 || f >= mData.frameCount || f >= static_cast<int32_t>(mData.frames.size())) return nullptr;
  return &mData.frames[static_cast<size_t>(f)];
}

int32_t TAnimatedTexture::GetFrameCount() {
  EnsureLoaded();
  return mData.frameCount;
}

void TAnimatedTexture::SetFrame(int32_t index) {
  EnsureLoaded();
  // -1 is accepted and selects no frame. Other indices out of range are ignored, and the present
  // frame stays selected.
  if (index < -1 || index >= mData.frameCount) return;
  mData.currentFrame = index;
}

int32_t TAnimatedTexture::GetFrame() {
  EnsureLoaded();
  return mData.currentFrame;
}

TRect TAnimatedTexture::GetFrameRect(int32_t index) {
  EnsureLoaded();
  if (index < 0 || index >= mData.frameCount) return TRect();
  const TAnimationFrame& f = mData.frames[static_cast<size_t>(index)];
  // The right and bottom sums cannot overflow, because frames that fail FrameRectFits are refused
  // while reading.
  return TRect(f.x, f.y, f.x + f.w, f.y + f.h);
}

TPoint TAnimatedTexture::GetFrameRegPoint(int32_t index) {
  EnsureLoaded();
  if (index < 0 || index >= mData.frameCount) return TPoint();
  const TAnimationFrame& f = mData.frames[static_cast<size_t>(index)];
  return TPoint(f.regx, f.regy);
}

const TAnimatedTextureData& TAnimatedTexture::GetFrameData() {
  EnsureLoaded();
  return mData;
}

std::shared_ptr<TTexture> TAnimatedTexture::GetCurrentFrameTexture() {
  EnsureLoaded();
  const int32_t f = mData.currentFrame;
  // CurrentFrame rules out a negative index before the cast. The texture list is checked
  // separately, since it can be shorter than the frame list or empty.
  if (!CurrentFrame() || f >= static_cast<int32_t>(mData.frameTextures.size())) return nullptr;
  return mData.frameTextures[static_cast<size_t>(f)];
}

std::shared_ptr<TKeyFramedAnimation> TAnimatedTexture::GetTimeline(const str& name) {
  EnsureLoaded();
  auto it = mData.timelines.find(name);
  return it == mData.timelines.end() ? nullptr : it->second;
}

uint32_t TAnimatedTexture::GetWidth() const {
  // The size depends on the file, so even this const getter may have to load it first. It reports
  // the selected frame, not the whole image, and gives 0 when no frame is selected.
  const_cast<TAnimatedTexture*>(this)->EnsureLoaded();
  const TAnimationFrame* f = CurrentFrame();
  return f && f->w > 0 ? static_cast<uint32_t>(f->w) : 0;
}

uint32_t TAnimatedTexture::GetHeight() const {
  const_cast<TAnimatedTexture*>(this)->EnsureLoaded();
  const TAnimationFrame* f = CurrentFrame();
  return f && f->h > 0 ? static_cast<uint32_t>(f->h) : 0;
}

str TAnimatedTexture::GetName() const { return mData.name; }

// Does not trigger a load. Without an image it answers from the stored flag.
bool TAnimatedTexture::HasAlpha() const { return mData.imageTexture ? mData.imageTexture->HasAlpha() : mData.imageFlag; }

bool TAnimatedTexture::IsNoRotate() const { return mData.noRotate; }

bool TAnimatedTexture::Lock(uint32_t** pixels, int32_t* pitch, int mode) {
  if (mData.imageTexture) return mData.imageTexture->Lock(pixels, pitch, mode);
  if (std::shared_ptr<TTexture> frame = GetCurrentFrameTexture()) return frame->Lock(pixels, pitch, mode);
  return false;
}

bool TAnimatedTexture::Save(const str& file, float quality) {
  EnsureLoaded();
  if (mData.imageTexture) return mData.imageTexture->Save(file, quality);
  if (std::shared_ptr<TTexture> frame = GetCurrentFrameTexture()) return frame->Save(file, quality);
  return false;
}

void TAnimatedTexture::Unlock() {
  if (mData.imageTexture) mData.imageTexture->Unlock();
}

std::shared_ptr<TTexture> TAnimatedTexture::GetSourceTexture() {
  ApplyPending();
  // The frame's own source comes first, since atlas frames have no common image here.
  if (std::shared_ptr<TTexture> frame = GetCurrentFrameTexture()) return frame->GetSourceTexture();
  return mData.imageTexture ? mData.imageTexture->GetSourceTexture() : nullptr;
}

bool TAnimatedTexture::GetUVRegion(float* uOffset, float* vOffset, float* uScale, float* vScale, bool* rotated) const {
  const int32_t f = mData.currentFrame;
  // A frame texture knows its real place, including rotation in an atlas, so it is asked before
  // the frame's rectangle is used.
  if (f >= 0 && f < static_cast<int32_t>(mData.frameTextures.size()) && mData.frameTextures[static_cast<size_t>(f)])
    return mData.frameTextures[static_cast<size_t>(f)]->GetUVRegion(uOffset, vOffset, uScale, vScale, rotated);
  const TAnimationFrame* frame = CurrentFrame();
  if (!frame || !mData.imageTexture) return false;
  int32_t w = 0, h = 0;
  mData.imageTexture->GetSurfaceSize(&w, &h);
  // Prevents a division by zero below. A frame 64 wide at x = 128 in an image 256 wide gives an
  // offset of 0.5 and a scale of 0.25.
  if (w <= 0 || h <= 0) return false;
  // The frame's part of the image.
  *uOffset = static_cast<float>(frame->x) / static_cast<float>(w);
  *vOffset = static_cast<float>(frame->y) / static_cast<float>(h);
  *uScale = static_cast<float>(frame->w) / static_cast<float>(w);
  *vScale = static_cast<float>(frame->h) / static_cast<float>(h);
  *rotated = false;
  return true;
}

void TAnimatedTexture::Draw(const TDrawSpec& spec) {
  EnsureLoaded();
  const TAnimationFrame* frame = CurrentFrame();
  if (!frame) return;
  TDrawSpec copy = spec;
  // An offset that the caller marked as the origin is kept; otherwise the frame's registration
  // point becomes the origin.
  if (!(copy.flags & TDrawSpec::kOffsetIsOrigin)) {
    copy.flags |= TDrawSpec::kOffsetIsOrigin;
    copy.offset = TVec2(static_cast<float>(frame->regx), static_cast<float>(frame->regy));
  }
  // The frame's transform is applied before the caller's, with its translation in the last row.
  // The product goes to a separate matrix because copy.transform is also an input.
  if (frame->HasTransform()) {
    const float* m = frame->xform;
    const TMat3 local(m[0], m[1], 0.0f, m[2], m[3], 0.0f, m[4], m[5], 1.0f);
    TMat3 out;
    TMat3::Multiply(out, local, copy.transform);
    copy.transform = out;
  }
  // The two alphas multiply: 0.5 from the caller and 0.5 from the frame draw at 0.25.
  copy.alpha *= frame->alpha;
  if (std::shared_ptr<TTexture> texture = GetCurrentFrameTexture()) {
    texture->Draw(copy);
    return;
  }
  if (!mData.imageTexture) return;
  // Without frame textures the frame is the source rectangle of the image.
  copy.flags |= TDrawSpec::kSourceRect;
  // Replaces any source rectangle given by the caller.
  copy.source = TRect(frame->x, frame->y, frame->x + frame->w, frame->y + frame->h);
  mData.imageTexture->Draw(copy);
}

void TAnimatedTexture::DrawSprite(float x, float y, float alpha, float scale, float rotation, int flags) {
  TDrawSpec spec(TVec2(x, y), alpha, scale, flags);
  spec.transform.Rotate(rotation);
  // Going through Draw applies the frame's registration point, transform and alpha to sprites as
  // well.
  Draw(spec);
}

}  // namespace QM50
