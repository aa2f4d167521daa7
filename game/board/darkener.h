#pragma once

// A full-screen dimming image with a fade. The board has two: the fade darkener that blacks the
// screen out and in around a scene change, and the story darkener that dims the scene around
// a hole for notes and story objects.

#include <cstdint>
#include <memory>
#include <vector>

class ent_texture;

class darkener {
 public:
  darkener();
  ~darkener();
  darkener(const darkener&) = delete;
  darkener& operator=(const darkener&) = delete;

  // Texture 0 "misc/story/story_hole.png" at scale 2.5, texture 1 "misc/story/story_plain.png"
  // at 2.0; the plain one is selected. These pictures are held only while the darkener is
  // shown: they are let go once it is hidden and read again at the next show.
  void load_textures();
  // Takes the texture as the next one (for content that names other images, and for tests).
  void add_texture(std::unique_ptr<ent_texture> texture);
  void select_texture(int n);
  void delete_textures();

  // Shows the darkener (reading its pictures again when they were let go).
  void show(float x, float y);
  void hide();
  // The alpha taken at the next show: a within 0..1, else 0.9.
  void set_alpha(float a);
  // t when t >= 0, else 0.5.
  void set_fade_time(float t);
  float fade_time() const { return mFadeTime; }
  bool is_fading() const { return mFadingIn || mFadingOut; }
  bool is_active() const { return mShown; }
  void set_animated(bool animated) { mAnimated = animated; }
  void set_color(int32_t colour) { mColour = colour; }
  float alpha() const { return mAlpha; }

  // Advances the fade by dt and returns the alpha to draw (0 when nothing is drawn).
  float advance(float dt);
  // The n-th texture entity (null past the end).
  const ent_texture* texture(size_t n) const { return n < mTextures.size() ? mTextures[n].get() : nullptr; }
  // Whether the pictures of load_textures are held now.
  bool holds_pictures() const { return mHolding; }
  // While a copy of the screen stands for the shown darkener its pictures can go: resting lets
  // them go, waking reads them again (call it before the darkener is drawn again).
  void rest_pictures(bool rest);
  // Once per frame: advances by the game frame time and draws the selected texture at the
  // darkener's position. The arguments do not move the image.
  void update_and_draw(float x, float y);

 private:
  // Lets the pictures of load_textures go (once hidden) or reads them again (at a show).
  void hold_pictures(bool hold);

  std::vector<std::unique_ptr<ent_texture>> mTextures;
  // The file of each texture read by load_textures (null for those added otherwise).
  std::vector<const char*> mFiles;
  bool mHolding = false;
  float mClock = 0.0f;
  float mFadeTime = 0.5f;
  float mX = 0.0f, mY = 0.0f;
  float mAlpha = 0.9f;
  float mPendingAlpha = -1.0f;
  int32_t mColour = -1;
  ent_texture* mSelected = nullptr;
  bool mShown = false;
  bool mFadingIn = false;
  bool mFadingOut = false;
  bool mAnimated = false;
};
