#pragma once

// Helpers of the effect tests: a Lua universe to build tables from, a fixed game frame time,
// and an entity that records what its setters received.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/game_frame_time.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "entities/ent_2d.h"

namespace fx_test {

// Runs Lua text and hands out its global tables.
class lua_fixture {
 public:
  lua_fixture() : mScript(std::make_unique<QM50::TScript>()) {}
  void run(const std::string& code) { mScript->DoLuaString(code.c_str()); }
  std::unique_ptr<QM50::TLuaTable> table(const std::string& name) {
    return std::unique_ptr<QM50::TLuaTable>(mScript->GetGlobalTable(name.c_str()));
  }
  double number(const std::string& name) { return mScript->GetGlobalNumber(name.c_str()); }
  QM50::TScript& script() { return *mScript; }

 private:
  std::unique_ptr<QM50::TScript> mScript;
};

// Sets the game frame time for a scope.
struct frame_time {
  explicit frame_time(float dt) { set_game_frame_time(dt); }
  ~frame_time() { set_game_frame_time(0.0f); }
};

// A plain 2D entity that counts setter calls (the connectors go through the virtual setters).
class probe_entity : public ent_2d {
 public:
  void set_pos(float x, float y) override {
    ++mPosCalls;
    ent_2d::set_pos(x, y);
  }
  void set_color(int32_t rgb) override {
    mLastColor = rgb;
    ent_2d::set_color(rgb);
  }
  float x() const { return mX; }
  float y() const { return mY; }
  float sx() const { return mScaleX; }
  float sy() const { return mScaleY; }
  float alpha() const { return mAlpha; }
  int mPosCalls = 0;
  int32_t mLastColor = -1;
};

}  // namespace fx_test
