#include "stats/skip_button_manager.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "base/checked_number.h"
#include "base/game_flags.h"
#include "base/game_frame_time.h"
#include "base/game_host.h"
#include "base/game_script.h"
#include "base/game_text.h"
#include "board/board_services.h"
#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/luaowner.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "entities/ent_handler.h"
#include "persist/profiles.h"
#include "stats/stats_conf.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

constexpr const char* kLabelFont = "fonts/cantonia.mvec";
constexpr int32_t kLabelSize = 14;

skip_button_manager* self(lua_State* L) { return QM50::LuaOwnedSelfAs<skip_button_manager>(L); }

// The f and t of a table at the stack index (defaults "" and 0).
void skip_args(lua_State* L, int index, str* f, float* t) {
  *f = str();
  *t = 0.0f;
  if (!lua_istable(L, index)) return;
  lua_getfield(L, index, "f");
  if (lua_type(L, -1) == LUA_TSTRING) *f = lua_tostring(L, -1);
  lua_pop(L, 1);
  lua_getfield(L, index, "t");
  if (lua_type(L, -1) == LUA_TNUMBER) {
    const double v = lua_tonumber(L, -1);
    *t = std::isfinite(v) ? float(std::clamp(v, -1e6, 1e6)) : 0.0f;
  }
  lua_pop(L, 1);
}

int lua_skip_set_w_table(lua_State* L) {
  str f;
  float t = 0.0f;
  skip_args(L, 1, &f, &t);
  if (skip_button_manager* m = self(L)) m->set_skip(f, t);
  return 0;
}

int lua_skip_unset(lua_State* L) {
  if (skip_button_manager* m = self(L)) m->reset();
  return 0;
}

const char* const kGlobals[] = {"skip_set_w_table", "skip_unset"};

}  // namespace

bool skip_charge_timer::update(float dt) {
  if (mRemaining <= 0.0f) return false;
  mRemaining -= dt;
  return mRemaining <= 0.0f;
}

skip_button_charging::skip_button_charging() { mSound.load(skip_button_manager::kChargingSound, false, 0); }

void skip_button_charging::click(float dx, float dy) {
  ent_2d::click(dx, dy);
  if (mBoard) mBoard->show_description(game_text("skip_button_charging"));
  if (mSound.variant_count() > 0) mSound.play();
}

void skip_button_callback::on_click(float, float) { mManager->skip_pressed(); }

void skip_button_face::load_faces(const str& base, const str& ext) {
  load_images(base, ext);
  mReady.load(base + "_ready." + ext);
  mGlow.load(base + "_glow." + ext);
}

void skip_button_face::set_charged(bool charged) {
  if (charged == mCharged) return;
  mCharged = charged;
  mGlowValue = 0.0f;
  mGlowRising = true;
}

void skip_button_face::advance_glow(float dt) {
  if (!mCharged) return;
  // Up and down once in 1.6 seconds, never quite out.
  constexpr float kRate = 1.0f / 0.8f, kLow = 0.35f;
  mGlowValue += (mGlowRising ? kRate : -kRate) * dt;
  if (mGlowValue >= 1.0f) {
    mGlowValue = 1.0f;
    mGlowRising = false;
  } else if (mGlowValue <= kLow) {
    mGlowValue = kLow;
    mGlowRising = true;
  }
}

void skip_button_face::print_glow() {
  if (!mCharged) return;
  float x = 0.0f, y = 0.0f;
  get_pos(&x, &y);
  mGlow.set_alpha(mGlowValue);
  mGlow.print_at(x, y);
  // The label stays readable through the light.
  label().print_at(x, y);
}

void skip_button_face::print_at(float px, float py) {
  if (!mCharged) {
    button::print_at(px, py);
    return;
  }
  // Hover and press keep their own images; at rest a charged skip shows its ready face.
  if (shown_slot() == kNormal && mReady.get_texture()) {
    mReady.print_at(px, py);
    label().print_at(px, py);
  } else {
    button::print_at(px, py);
  }
}

skip_button_manager::skip_button_manager() {
  lua_State* L = game_lua_state();
  QM50::LuaSetOwnedGlobal(L, kGlobals[0], &lua_skip_set_w_table, this);
  QM50::LuaSetOwnedGlobal(L, kGlobals[1], &lua_skip_unset, this);
}

skip_button_manager::~skip_button_manager() {
  lua_State* L = game_lua_state();
  for (const char* name : kGlobals) QM50::LuaReleaseOwnedGlobal(L, name, this, QM50::TLuaReleased::kNil);
  if (mHandler && mLayer >= 0) mHandler->remove_layer(mLayer);
}

void skip_button_manager::attach(board* b) {
  game_manager::attach(b);
  if (b) configure();
}

void skip_button_manager::configure() {
  board_services* b = services();
  mButton.set_on_click(&mButtonCb);
  mButton.set_clickable(false);
  mChargingArea.set_board(b);
  mHandler = b->entity_handler();
  if (mHandler) {
    mLayer = mHandler->add_layer(nullptr);
    mHandler->add(mLayer, &mButton);
    mHandler->add(mLayer, &mChargingArea);
  }
  b->add_save_module(&mPersMod);
  std::unique_ptr<TLuaTable> conf(game_script() ? game_script()->GetGlobalTable("skip_conf") : nullptr);
  if (!conf) {
    QM50::DebugLog(str("skip_button_manager: the Lua table skip_conf is missing; there is no skip button"));
    reset();
    return;
  }
  mConfigured = true;
  mRestX = conf_number(*conf, "background_x");
  mRestY = conf_number(*conf, "background_y");
  mBackground.load(conf->GetString("button_background", str()));
  mBackground.set_pos(mRestX, mRestY);
  const str base = conf->GetString("button_base", str()), ext = conf->GetString("button_ext", str());
  mButton.load_faces(base, ext);
  mButton.set_label(game_text("skip_button"), kLabelFont, kLabelSize, 0xFFFFFF);
  int32_t w = 0, h = 0;
  mButton.get_size(&w, &h);
  mButtonDx = conf_number(*conf, "button_x");
  mButtonDy = conf_number(*conf, "button_y");
  mButton.set_pos(mRestX + mButtonDx, mRestY + mButtonDy);
  mChargingArea.set_pos(mRestX + mButtonDx, mRestY + mButtonDy);
  mChargingArea.set_size(w, h);
  mChargingArea.set_clickable(false);
  mHighlight.load(conf->GetString("highlight", str()));
  mHighlightDx = conf_number(*conf, "highlight_x");
  mHighlightDy = conf_number(*conf, "highlight_y");
  mHighlight.set_pos(mRestX + mHighlightDx, mRestY + mHighlightDy);
  mHighlight.set_alpha(0.5f);
  mHighlight.set_blend_mode(ent_texture::kBlendAdditive);
  mParticles.load_system(kParticles);
  mCover.load(conf->GetString("cover_image", str()));
  mCover.set_pos(conf_number(*conf, "cover_x"), conf_number(*conf, "cover_y"));
  const float dist = float(checked_int(conf->GetNumber("travel_dist", 0.0), -4096, 4096, "skip_conf.travel_dist"));
  const float travel = conf_number(*conf, "travel_time");
  mOut.set_duration(travel);
  mOut.set_org(mRestX, mRestY);
  mOut.set_dest(mRestX - dist, mRestY);
  mBack.set_duration(travel);
  mBack.set_org(mRestX - dist, mRestY);
  mBack.set_dest(mRestX, mRestY);
  mArmSound.load(kArmSound, false, 0);
  mDefaultChargeTime = conf_number(*conf, "time_to_pop");
  if (is_cheat_mode() && game_script() && game_script()->GetGlobalNumber("hyperactive") == 1.0) mDefaultChargeTime = 1.0f;
  mChargeTimer.set(mDefaultChargeTime);
  reset();
}

str skip_button_manager::current_scene() const {
  board_services* b = services();
  return b ? b->current_scene_name() : str();
}

void skip_button_manager::release_callback() { mCallback.reset(); }

void skip_button_manager::set_charged(bool charged) {
  mButton.set_clickable(charged);
  mChargingArea.set_clickable(!charged);
  mButton.set_charged(charged);
}

void skip_button_manager::set_skip(const str& f, float t) {
  if (is_hard()) return;
  release_callback();
  mCallbackName = f;
  if (lua_State* L = game_lua_state()) {
    lua_getglobal(L, f.c_str());
    if (lua_isfunction(L, -1)) {
      mCallback = std::make_unique<QM50::TLuaFunction>(L);  // pops the function
      ++mCallbackGeneration;
    } else {
      lua_pop(L, 1);
    }
  }
  // Armed again in the same visit: the charge that runs (or has run) stays as it is.
  if (mArmed) return;
  const str scene_name = current_scene();
  auto found = mRecords.find(scene_name);
  if (is_cheat_mode() && game_script() && game_script()->GetGlobalNumber("hyperactive") != 0.0) {
    mChargeTime = 1.0f;
    mChargeTimer.set(mDefaultChargeTime);
    mChargeTimer.restart();
    set_charged(false);
  } else if (found != mRecords.end() && found->second.remaining < found->second.charge_time) {
    const skip_record& r = found->second;
    mChargeTime = r.charge_time;
    if (r.remaining > 0.0f) {
      mChargeTimer.set(r.charge_time);
      mChargeTimer.restart();
      const float fraction = std::clamp(r.remaining / r.charge_time, 0.0f, 1.0f);
      mChargeTimer.set_remaining(r.charge_time * fraction);
      set_charged(false);
    } else {
      set_charged(true);
    }
  } else {
    mChargeTime = t > 0.0f ? t : mDefaultChargeTime;
    mChargeTimer.set(mChargeTime);
    mChargeTimer.restart();
    // The scene's record holds the whole charge time as left: nothing is charged yet. (A
    // record without a partial charge is replaced: one a reset left after a skip was taken
    // would otherwise keep the scene from remembering its next charge.)
    mRecords[scene_name] = skip_record{mChargeTime, mChargeTime};
    set_charged(false);
  }
  mParticles.set_active(true);
  mOut.restart();
  mArmed = true;
  if (mArmSound.variant_count() > 0) mArmSound.play();
}

void skip_button_manager::reset() {
  if (mArmed) {
    mBack.restart();
    mArmed = false;
    skip_record& r = mRecords[current_scene()];
    r.remaining = r.charge_time * std::clamp(mChargeTimer.fraction_left(), 0.0f, 1.0f);
  }
  release_callback();
  // A reset skip takes no click: the button only counts while a skip is armed.
  mButton.set_clickable(false);
  mButton.set_charged(false);
  mChargingArea.set_clickable(false);
  mChargeTimer.reset();
  mParticles.set_active(false);
}

void skip_button_manager::skip_pressed() {
  board_services* b = services();
  if (mCallback) {
    // The function is held here while it runs: it may unset the skip or arm the next one, and
    // either releases the stored callback.
    std::unique_ptr<QM50::TLuaFunction> running = std::move(mCallback);
    const uint64_t generation = mCallbackGeneration;
    if (b) b->call_object_callback(nullptr, running.get());
    // A function that armed a new skip stored a callback of a later generation: that one stays.
    if (mCallbackGeneration == generation) release_callback();
    // Taken: the button is spent until the next arming.
    if (mCallbackGeneration == generation) {
      mButton.set_clickable(false);
      mButton.set_charged(false);
    }
    mChargingArea.set_clickable(false);
    if (profiles* store = game_profiles()) store->set_user_int("puzzle_skips", store->get_user_int("puzzle_skips", 0) + 1);
  }
  mRecords.erase(current_scene());
}

void skip_button_manager::update() {
  if (!mConfigured) return;
  // A mover that ends in this frame still gives its last point: the panel comes to rest where
  // it goes, however long the frame.
  const bool out_moving = !mOut.is_completed(), back_moving = !mBack.is_completed();
  mOut.advance();
  mBack.advance();
  float bx = 0.0f, by = 0.0f;
  mBackground.get_pos(&bx, &by);
  if (out_moving) {
    bx = mOut.x();
    by = mOut.y();
  } else if (back_moving) {
    bx = mBack.x();
    by = mBack.y();
  }
  mBackground.set_pos(bx, by);
  mButton.set_pos(bx + mButtonDx, by + mButtonDy);
  mChargingArea.set_pos(bx + mButtonDx, by + mButtonDy);
  mHighlight.set_pos(bx + mHighlightDx, by + mHighlightDy);
  mButton.update();
  mButton.advance_glow(game_frame_time());
  const bool fired = mChargeTimer.update(game_frame_time());
  if (mChargeTimer.is_running()) {
    const float f = mChargeTimer.fraction_left();
    int32_t w = 0, h = 0;
    mHighlight.get_size(&w, &h);
    mHighlight.set_crop(0, 0, int32_t(float(w) * (1.0f - f)), h);
    mHighlight.crop_calib();
    mParticles.set_pos(bx + mHighlightDx - float(w / 2) + float(w) * (1.0f - f), by + mHighlightDy);
    mParticles.update();
  }
  if (fired) set_charged(true);
}

void skip_button_manager::print() {
  if (!mConfigured) return;
  mButton.print();
  // A charged skip keeps its bar full.
  if (mChargeTimer.is_running() || mButton.is_charged()) {
    if (!mChargeTimer.is_running()) {
      int32_t w = 0, h = 0;
      mHighlight.get_size(&w, &h);
      mHighlight.set_crop(0, 0, w, h);
      mHighlight.crop_calib();
    }
    mHighlight.print();
  }
  mBackground.print();
  // The glow of a charged button rings the plate's window around it.
  mButton.print_glow();
  if (mChargeTimer.is_running()) mParticles.print();
  mCover.print();
}

void skip_pers_mod::read(TLuaTable* table) {
  if (!table || !mManager || !table->GetBool("skip_on", false)) return;
  // The saved name and time go into tmp_skip as values (never as Lua source), then arm the skip.
  const str f = table->GetString("f", str());
  double t = table->GetNumber("t", 0.0);
  if (!std::isfinite(t)) t = 0.0;
  lua_State* L = game_lua_state();
  if (!L) return;
  lua_newtable(L);
  lua_pushstring(L, f.c_str());
  lua_setfield(L, -2, "f");
  lua_pushnumber(L, t);
  lua_setfield(L, -2, "t");
  lua_setglobal(L, "tmp_skip");
  lua_getglobal(L, "tmp_skip");
  str name;
  float time = 0.0f;
  skip_args(L, lua_gettop(L), &name, &time);
  lua_pop(L, 1);
  mManager->set_skip(name, time);
}

void skip_pers_mod::write(TLuaTable* table) {
  if (!table || !mManager) return;
  table->SetBool("skip_on", mManager->armed());
  table->SetString("f", mManager->callback_name());
  table->SetNumber("t", finite_or_zero(mManager->charge_time(), "skip_pers_mod: t"));
}
