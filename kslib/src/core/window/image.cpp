/*
 * Turns a style table into a textured window and draws it. Init builds the texture request from
 * the style, settles the opaque flag and scale, and hands both texture and scale to SetTexture,
 * which sizes the window through Resize. Draw later reads the stored texture, scale, alpha and
 * flags without changing them. The setters ask the window manager for a redraw, and those that
 * affect the outline also recompute the size.
 */
#include "core/window/image.h"

#include "core/base/debuglog.h"
#include "core/base/appservices.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/window/windowmanager.h"
#include "core/window/windowstyle.h"

namespace QM50 {

namespace {

// Does nothing when there is no window manager, so an image can be set up or changed without one.
void Invalidate() {
  if (TWindowManager* wm = TWindowManager::Instance()) wm->Invalidate();
}

int32_t RoundSize(float v) { return int32_t(v + 0.5f); }

}  // namespace

TWindow* TImage::Create() { return new TImage(true); }

TImage::TImage(bool marker) {
  if (marker) mFlags |= kMarker;
  mFlags |= kOpaque;
}

TImage::~TImage() = default;

// A 640x480 texture on a 1280x720 display gives sx 2.0 and sy 1.5; sy is above 1, so the result is
// 1.5.
float TImage::AutoScale(int32_t displayWidth, int32_t displayHeight, uint32_t textureWidth, uint32_t textureHeight) {
  const float sx = float(displayWidth) / float(textureWidth ? textureWidth : 1);
  const float sy = float(displayHeight) / float(textureHeight ? textureHeight : 1);
  return sy > 1.0f ? sy : sx;
}

void TImage::Init(TWindowStyle& style) {
  str image = style.GetString("image", str());
  const str mask = style.GetString("mask", str());
  float scale = float(style.GetFloat("scale", 1.0));
  const bool alpha = style.GetBool("alpha", false);
  const bool mipmap = style.GetBool("mipmap", false);
  int32_t flags = 0;
  // The two mirror values share bit 0x10, so both flips together give 0x13.
  if (style.GetBool("hflip", false)) flags |= kMirrorH;
  if (style.GetBool("vflip", false)) flags |= kMirrorV;
  mDrawFlags = flags;
  mRotated = style.GetBool("rotate", false);

  if (alpha) {
    image += "?alpha,";
    SetFlags(mFlags & ~uint32_t(kOpaque));
  }
  // Options follow a single question mark, so alpha has already added it when both are set: the
  // name then ends in "?alpha,mipmap,".
  if (mipmap) image += alpha ? "mipmap," : "?mipmap,";

  std::shared_ptr<TTexture> texture;
  if (mask.NotEmpty() && image.NotEmpty()) {
    texture = TTexture::GetMasked(image, mask);
  } else if (image.NotEmpty()) {
    texture = TTexture::Get(image);
    if (texture && texture->HasAlpha()) SetFlags(mFlags & ~uint32_t(kOpaque));
  }
  if (image.IsEmpty() && mask.IsEmpty())
    DebugLog(str::Format("TImage '%s': the style names no \"image\"; the window shows nothing", style.GetString("name", str())));
  if (image.NotEmpty() && !texture)
    DebugLog(str::Format("TImage: image '%s' could not be loaded; the window shows nothing", image));
  // A window without pixels covers nothing: left opaque it would hide the layers below.
  if (!texture) SetFlags(mFlags & ~uint32_t(kOpaque));

  // An explicit scale other than 1 takes precedence over autoscale, and the ratio needs the loaded
  // texture's dimensions.
  if (texture && scale == 1.0f && style.GetBool("autoscale", false)) {
    int32_t w = 0, h = 0;
    bool fullscreen = false, letterbox = false;
    int32_t antialias = 0;
    if (TAppServices* app = TAppServices::Get()) {
      app->GetDisplayMode(&w, &h, &fullscreen, &letterbox, &antialias);
      scale = AutoScale(w, h, texture->GetWidth(), texture->GetHeight());
    }
  }
  SetTexture(texture, scale);
  TWindow::Init(style);
}

void TImage::Resize() {
  if (!mTexture) return;
  const int32_t w = RoundSize(float(mTexture->GetWidth()) * mScale);
  const int32_t h = RoundSize(float(mTexture->GetHeight()) * mScale);
  // A quarter turn swaps the sides: 100x40 at scale 1.5 is 150x60 upright and 60x150 rotated.
  if (mRotated) {
    SetSize(h, w);
  } else {
    SetSize(w, h);
  }
}

void TImage::SetTexture(const std::shared_ptr<TTexture>& texture, float scale) {
  mTexture = texture;
  mScale = scale;
  Resize();
  Invalidate();
}

void TImage::SetAlpha(float alpha) {
  mAlpha = alpha;
  // Opacity is worked out afresh on each call, so returning alpha to exactly 1 restores the flag
  // for a texture without an alpha channel.
  const bool opaque = alpha == 1.0f && mTexture && !mTexture->HasAlpha();
  SetFlags(opaque ? (mFlags | kOpaque) : (mFlags & ~uint32_t(kOpaque)));
  Invalidate();
}

void TImage::SetDrawFlags(int32_t flags) {
  mDrawFlags = flags;
  Invalidate();
}

void TImage::SetRotated(bool rotated) {
  if (rotated == mRotated) return;
  mRotated = rotated;
  Resize();
  Invalidate();
}

void TImage::Draw() {
  if (!mTexture) return;
  TRenderer* renderer = TRenderer::Instance();
  // End2d runs only if this call opened the 2D pass; a pass opened by the caller stays open.
  const bool began = renderer->Begin2d();
  TDrawSpec spec(TVec2(0.0f, 0.0f), mAlpha, mScale, mDrawFlags | 8);
  if (mRotated) {
    spec.offset = TVec2(0.0f, float(mTexture->GetHeight()));
    spec.transform.Rotate(1.5707964f);
  }
  mTexture->Draw(spec);
  if (began) renderer->End2d();
}

}  // namespace QM50
