#pragma once

// The looks of a sprite object: several masked sprites of which one is current. Changing the
// current sprite cross-fades from the previous one unless it is instant. The manager owns its
// sprites and refers to them by index only, so it never holds a pointer to a deleted sprite.

#include <deque>
#include <memory>
#include <vector>

#include "core/base/vec.h"
#include "effects/fx_alpha.h"

class ent_masked_sprite;
class entity;
class var_bind_callback;

class sprite_manager {
 public:
  virtual ~sprite_manager() = default;
  // Declares the sub-table "sprites": element n holds the properties of sprite n.
  virtual void bind_vars(var_bind_callback& cb) = 0;
  // Binds element n into sprite n (appended when new); false when element n is absent.
  virtual bool bind_sprite(int n, var_bind_callback& cb) = 0;
  // Resolves each sprite's file name and loads its image; the fades rest at their ends.
  virtual void load() = 0;
  // Makes the sprite at index current; a change that is not instant cross-fades.
  virtual void select(int index, bool instant) = 0;
  virtual int count() const = 0;
  // The sprite at index, or null outside [0, count).
  virtual ent_masked_sprite* sprite_at(int index) const = 0;
  virtual void print() = 0;
  virtual void print_at(float x, float y) = 0;
  virtual void draw_debug(bool boxes, bool shapes, bool highlight) = 0;
  // Prints every sprite.
  virtual void print_all() = 0;
  // The hit polygon of the current sprite (empty without one).
  virtual const std::deque<QM50::TVec2>& current_shape() const = 0;

  // The current sprite (null when there is none) and its index (bound as "sprite_idx").
  virtual ent_masked_sprite* current() const = 0;
  virtual int32_t& current_index() = 0;
  void set_realm(entity* realm) { mRealm = realm; }
  entity* get_realm() const { return mRealm; }

 protected:
  entity* mRealm = nullptr;
};

class sprite_manager_2d : public sprite_manager {
 public:
  // Length of the cross-fade in seconds.
  static constexpr float kFadeSeconds = 0.2f;

  sprite_manager_2d();
  ~sprite_manager_2d() override;

  void bind_vars(var_bind_callback& cb) override;
  bool bind_sprite(int n, var_bind_callback& cb) override;
  void load() override;
  void select(int index, bool instant) override;
  int count() const override { return int(mSprites.size()); }
  ent_masked_sprite* sprite_at(int index) const override;
  void print() override;
  void print_at(float x, float y) override;
  void draw_debug(bool boxes, bool shapes, bool highlight) override;
  void print_all() override;
  const std::deque<QM50::TVec2>& current_shape() const override;
  ent_masked_sprite* current() const override { return sprite_at(mCurrent); }
  int32_t& current_index() override { return mIndex; }

  // The sprite fading out (null when none) and whether a cross-fade is running.
  ent_masked_sprite* previous() const { return sprite_at(mPrevious); }
  bool is_fading() const { return !mFadeOut.is_completed(); }
  const fx_alpha& fade_in() const { return mFadeIn; }
  const fx_alpha& fade_out() const { return mFadeOut; }

 private:
  int mCurrent = -1;   // index of the current sprite, -1 for none
  int32_t mIndex = 0;  // the bound "sprite_idx"
  std::vector<std::unique_ptr<ent_masked_sprite>> mSprites;
  int mPrevious = -1;  // index of the sprite fading out, -1 for none
  fx_alpha mFadeOut;
  fx_alpha mFadeIn;
};
