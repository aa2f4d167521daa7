/*
 * Runs the panel of powers: one mana pool is spread over the owned powers in mOrder, and a power
 * that is full and armed can be clicked to use it. attach() leads to configure(), which reads
 * stats_conf and the layout; scripts then bind and arm powers through two Lua globals. draw()
 * works out which powers are full, slides the panel and carries a started use to its end, where
 * the bound callback is called. Icons, hit areas and button indices have to follow mOrder, because
 * a click arrives as an index. stat_pers_mod rebuilds the state from a save through the same
 * methods.
 */
#include "stats/stat_tirel5.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/checked_number.h"
#include "base/debug_output.h"
#include "base/game_flags.h"
#include "base/game_frame_time.h"
#include "base/game_host.h"
#include "base/game_mouse.h"
#include "base/game_script.h"
#include "base/game_text.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "board/board_services.h"
#include "board/scene.h"
#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/luaowner.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "entities/ent_clock.h"
#include "entities/ent_collection.h"
#include "entities/ent_handler.h"
#include "entities/ent_text.h"
#include "objects/object.h"
#include "persist/profiles.h"
#include "stats/stats_conf.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
// The centre of the game screen, where the particles of a used power fly.
constexpr float kScreenCentreX = 512.0f, kScreenCentreY = 384.0f;

QM50::TScript* script() { return game_script(); }

stat_tirel5* self(lua_State* L) { return QM50::LuaOwnedSelfAs<stat_tirel5>(L); }

// The name of a global variable holding the value at index, or "" when none does.
str global_name_of(lua_State* L, int index) {
  // Needs an absolute index, since the key and value pushed below would shift a relative one. The
  // scan goes on after a match, so that lua_next pops its last key and the stack ends as it began.
  // When two globals hold the same value, the first one visited gives the name, and that order is
  // not defined by Lua.
  str found;
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
    // The type test comes before lua_tostring because that call would turn a number key into a
    // string in place, which confuses the next lua_next.
    if (found.IsEmpty() && lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, index)) found = lua_tostring(L, -2);
    lua_pop(L, 1);
  }
  return found;
}

// stat_bind{stat = name, on_activate = function}
int lua_stat_bind(lua_State* L) {
  stat_tirel5* m = self(L);
  if (!m || !lua_istable(L, 1)) return 0;
  lua_getfield(L, 1, "stat");
  // lua_isstring accepts numbers too. The conversion then changes just the copy of the field on
  // the stack, not the caller's table.
  const char* name = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
  const str stat = name ? str(name) : str();
  lua_pop(L, 1);
  std::shared_ptr<QM50::TLuaFunction> callback;
  str function;
  lua_getfield(L, 1, "on_activate");
  if (lua_isfunction(L, -1)) {
    // The name has to be looked up before the next line takes the function off the stack. A
    // function held by no global gives an empty name: its binding works in the running game, but
    // stat_pers_mod::write() leaves it out of the save.
    function = global_name_of(L, lua_gettop(L));
    callback = std::make_shared<QM50::TLuaFunction>(L);  // pops the function
  } else {
    lua_pop(L, 1);
  }
  m->bind_stat(stat, callback, function);
  return 0;
}

int lua_stat_activate(lua_State* L) {
  const char* name = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
  if (stat_tirel5* m = self(L)) m->activate_stat(name ? str(name) : str(), true);
  return 0;
}

const char* const kGlobals[] = {"stat_bind", "stat_activate"};
// A saved game restores this many scene bindings at most.
constexpr int32_t kMaxSavedBindings = 1024;

int32_t amount(const TLuaTable& t, const char* key) {
  // A missing key counts as 0, and the key goes into the label so that a message can tell which
  // setting was meant.
  return checked_int(t.GetNumber(key, 0.0), 0, kIntMax, (str("stats_conf.") + key).c_str());
}

// A saved mask: a whole number that fits 32 bits (a negative one is the same bits read signed).
uint32_t mask_from(double v, const char* what) {
  if (!std::isfinite(v) || v != std::floor(v) || v < -2147483648.0 || v > 4294967295.0) {
    QM50::DebugLog(str::Format("stat_pers_mod: %s is no 32-bit mask; no stat is taken from it", what));
    return 0;
  }
  // The step through int64_t matters: converting a negative double straight to uint32_t is
  // undefined, while int64_t holds the whole accepted range and then wraps modulo 2^32. So -1 and
  // 4294967295 both give a mask with all 32 bits set.
  return uint32_t(int64_t(v));
}

}  // namespace

// --- glow, mover, hit areas ---------------------------------------------------------------

void glow_pulse::advance(float dt) {
  // Moves value up and down between 0 and 1 in straight lines. Overshoot is cut off, not carried
  // into the other direction: at 0.95 with a rate of 1 and a dt of 0.1 the sum is 1.05, so value
  // becomes 1 and falls from the next call on.
  if (!active) return;
  if (rising) {
    value += rate * dt;
    if (value > 1.0f) {
      value = 1.0f;
      rising = false;
    }
  } else {
    value -= rate * dt;
    if (value < 0.0f) {
      value = 0.0f;
      rising = true;
    }
  }
}

// The index is the power's place in mOrder at the time of creation. It is passed back unchanged on
// a click, so remove_stat() makes new buttons when places shift. The kind set here is what draw()
// tests to see that the pointer is over an icon.
stat_button::stat_button(stat_tirel5* manager, int32_t index) : mManager(manager), mIndex(index) {
  mKind = kKindStatButton;
  mClassName = "stat_button";
  set_clickable(true);
}

void stat_button::click(float dx, float dy) {
  ent_2d::click(dx, dy);
  if (mManager) mManager->icon_clicked(mIndex);
}

// --- construction and configuration -------------------------------------------------------

stat_tirel5::stat_tirel5() {
  mFlashFx.set_direction(-1);
  mUseMover.set_dest(kScreenCentreX, kScreenCentreY);
  mUseMover.set_duration(1.0f);
}

stat_tirel5::~stat_tirel5() {
  lua_State* L = game_lua_state();
  for (const char* name : kGlobals) QM50::LuaReleaseOwnedGlobal(L, name, this, QM50::TLuaReleased::kDoesNothing);
  // The layer lists raw pointers to buttons that the icons own. Members are destroyed after this
  // body has run, so the layer is removed while the buttons still exist.
  if (mHandler && mLayer >= 0) mHandler->remove_layer(mLayer);
  if (mPathSlot > 0) get_path_helper().free_slot(mPathSlot);
}

void stat_tirel5::attach(board* b) {
  game_manager::attach(b);
  if (b) configure();
}

void stat_tirel5::configure() {
  board_services* b = services();
  lua_State* L = game_lua_state();
  QM50::LuaSetOwnedGlobal(L, kGlobals[0], &lua_stat_bind, this);
  QM50::LuaSetOwnedGlobal(L, kGlobals[1], &lua_stat_activate, this);
  b->add_save_module(&mPersMod);
  mPathSlot = get_path_helper().add_slot();
  get_path_helper().set_slot(mPathSlot, "misc/stats/");
  mHandler = b->entity_handler();
  if (mHandler) mLayer = mHandler->add_layer(nullptr);

  std::unique_ptr<TLuaTable> conf(script() ? script()->GetGlobalTable("stats_conf") : nullptr);
  // The globals, the save module and the layer are already set up here, so scripts can still call
  // in when the table is missing. mConfigured then stays false, which makes draw() and add_stat()
  // return early.
  if (!conf) {
    QM50::DebugLog(str("stat_tirel5: the Lua table stats_conf is missing; there are no stats"));
    return;
  }
  // Has to be set before the cheats at the end, because give_all_stats() goes through add_stat(),
  // which acquires nothing while this is false.
  mConfigured = true;
  mManaAdd = amount(*conf, "mana_add");
  mManaUse = amount(*conf, "mana_use");
  mManaSub = amount(*conf, "mana_sub");
  std::vector<str> names;
  if (std::unique_ptr<TLuaTable> all{conf->GetTable("all_stats")}) {
    // Lua arrays start at 1, and the first missing or empty entry ends the list, so a gap hides
    // the names behind it. The order matters for saves: read() takes bit 0 for the first name, bit
    // 1 for the second and so on, so moving a name changes which power an existing save gives.
    for (int n = 1;; ++n) {
      const str name = all->GetStringAt(n, str());
      if (name.IsEmpty()) break;
      names.push_back(name);
    }
  }
  set_catalogue(names);
  mTimeGlow = conf_number(*conf, "time_glow");
  mUnusableAlpha = conf_number(*conf, "unusable_alpha");
  mShownTime = conf_number(*conf, "shown_time");
  mPanelMover.set_duration(conf_number(*conf, "acc_time"));
  mUseDelay.set(conf_number(*conf, "time_delay_use"), 0.0f);
  mFlashFx.set_duration(conf_number(*conf, "time_flash"));
  mSparkleRunning.set(conf_number(*conf, "activable_running"), 0.0f);
  mSparkleWaiting.set(conf_number(*conf, "activable_waiting"), 0.0f);
  mCompletion.set(conf_number(*conf, "complete_time"), 0.0f);
  load_conf_sound(mUseSnd, conf->GetString("use_snd", str()));
  load_conf_sound(mUseEndSnd, conf->GetString("use_end_snd", str()));
  load_conf_sound(mPopupSnd, conf->GetString("popup_snd", str()));
  load_conf_sound(mPopoffSnd, conf->GetString("popoff_snd", str()));
  load_conf_sound(mCompleteSnd, conf->GetString("complete_snd", str()));
  mLens.configure(std::unique_ptr<TLuaTable>(conf->GetTable("help")).get(), is_hard());
  load_layout();
  conf.reset();

  if (is_cheat_mode() && script()) {
    if (script()->GetGlobalNumber("hyperactive") == 1.0) mLens.fill_in_one_second();
    if (script()->GetGlobalNumber("unleash_power") != 0.0) give_all_stats(true);
    if (script()->GetGlobalNumber("innervate") != 0.0) {
      // Runs after the powers were given, so their capacities are counted too. Capacities of 30
      // and 50 give a pool of 80, which fills both. The sum is 64 bits wide and capped, since
      // several large capacities could overflow an int32_t.
      int64_t sum = 0;
      for (const str& name : mOrder)
        if (const stat_info* info = find_stat(name)) sum += info->capacity;
      set_mana(int32_t(std::min<int64_t>(sum, kIntMax)));
    }
  }
}

void stat_tirel5::load_layout() {
  if (!mLayout.load(kLayoutFile)) {
    QM50::DebugLog(str::Format("stat_tirel5: %s could not be loaded; the stat panel is not shown", kLayoutFile));
  }
  // A kind of -1 accepts whatever entity has the name. For other kinds the test here is what makes
  // the static_casts below valid. A missing or mismatched entity is logged and stays null, so
  // users of these pointers have to test them.
  auto find = [this](const char* name, int32_t kind) -> ent_2d* {
    ent_2d* e = mLayout.find(name);
    if (e && kind >= 0 && e->get_kind() != kind) e = nullptr;
    if (!e) QM50::DebugLog(str::Format("stat_tirel5: %s has no entity \"%s\" of the kind asked for", kLayoutFile, name));
    return e;
  };
  mPosAndSep = find("pos_and_sep", -1);
  mPosHidden = find("pos_hidden", -1);
  mAmount = static_cast<ent_text*>(find("amount", entity::kKindText));
  mInfoArea = find("info_area", -1);
  auto* help_fill = static_cast<ent_collection*>(find("help_fill", entity::kKindCollection));
  // Looked up directly and not through find, so a layout without this entity gets no log line.
  auto* help_clock = dynamic_cast<ent_clock*>(mLayout.find("help_clock"));
  ent_2d* help_button = find("help_button", -1);
  ent_2d* parts[3] = {find("help_complete_parts", -1), find("activable", -1), find("complete_parts", -1)};
  ent_part* particles[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; ++i) {
    particles[i] = dynamic_cast<ent_part*>(parts[i]);
    if (parts[i] && !particles[i]) QM50::DebugLog(str("stat_tirel5: a particle entity of the stat layout is of another kind"));
  }
  mActivable = particles[1];
  mCompleteParts = particles[2];
  mFlash = static_cast<ent_texture*>(find("flash", entity::kKindTexture));
  mTapa = static_cast<ent_texture*>(find("tapa", entity::kKindTexture));
  mOffIcon.load(kOffIcon);
  if (mFlash) mFlashFx.set_target(mFlash);
  float hx = 0.0f, hy = 0.0f;
  if (mPosHidden) mPosHidden->get_pos(&hx, &hy);
  float py = 0.0f;
  if (mPosAndSep) mPosAndSep->get_pos(nullptr, &py);
  // The panel starts at the hidden x and at the height of the icon column. Showing and hiding
  // later change just x and pass the mover's own y back to it.
  mPanelMover.place(hx, py);
  std::unique_ptr<TLuaTable> find_effect;
  if (run_script_file(help_lens::kFindScript) && script()) find_effect.reset(script()->GetGlobalTable("fx_find"));
  mLens.attach(help_fill, help_clock, help_button, particles[0], find_effect.get(), mHandler, mLayer);
}

// --- the model with its display ------------------------------------------------------------

void stat_tirel5::set_mana(int32_t pool) {
  stat_manager::set_mana(pool);
  refresh_amount_text();
}

bool stat_tirel5::add_mana() {
  // The power that takes the jewel: the first one the pool does not cover now (as the next
  // frame's icon pass finds it; a power acquired since the last frame counts too).
  const int32_t taking = first_uncovered_index();
  // The index above is taken before this call because the call changes the pool. Afterwards the
  // jewel could have completed the power, and the search would then name the next one.
  const bool taken = stat_manager::add_mana();
  if (taking != -1) {
    flash_icon(taking);
    refresh_amount_text();
    if (mFilling && (mFilling->current == 0 || mFilling->current == mFilling->capacity)) {
      mCompletion.restart();
      if (mCompleteParts) mCompleteParts->set_active(true);
      play(mCompleteSnd);
      // The first full power is told by its own message box once the completion has played;
      // the banner would share the screen with it.
      if (board_services* b = services(); b && !mFirstCompleteMessage) b->show_description(game_text("stats_complete"));
      set_icons_animating(true);
    }
  } else if (mNoJewelMessage) {
    // Reached when the pool already covers all owned powers, or when none is owned. Clearing the
    // flag below keeps the message from coming up with each further jewel.
    if (board_services* b = services()) b->show_requester("stats_no_jewel", "stats_no_jewel_tit", 0.0f, 0.0f);
    mNoJewelMessage = false;
  }
  show_panel(true);
  return taken;
}

void stat_tirel5::add_stat(const str& name, bool silent) {
  if (find_stat(name)) return;
  if (!mConfigured) {
    // Without any stats configuration there is no power to acquire.
    QM50::DebugLog(str::Format("stat_tirel5: no stats are configured; stat \"%s\" is not acquired",
                               shortened_for_log(name).c_str()));
    return;
  }
  int32_t capacity = 0;
  {
    std::unique_ptr<TLuaTable> conf(script() ? script()->GetGlobalTable("stats_conf") : nullptr);
    std::unique_ptr<TLuaTable> infos(conf ? conf->GetTable("stat_info") : nullptr);
    std::unique_ptr<TLuaTable> entry(infos ? infos->GetTableByName(name) : nullptr);
    if (!entry) debug_fatal_exit("stats", "Stat %s doesn't exist", name.c_str());
    capacity = amount(*entry, "mana");
  }
  // Without a new entry there is nothing to show, so no icon or hit area is made and the counts
  // stay as they are.
  stat_info* info = acquire(name, capacity);
  if (!info) return;

  auto icon = std::make_unique<stat_icon>();
  icon->info = info;
  icon->animation.load_frames("misc/stats/icon_" + name + "/", "png");
  generic_animation& a = icon->animation.mAnimation;
  a.mFps = 6.0f;
  a.mLooping = true;
  a.mPingPong = true;
  a.mBackward = true;
  a.mRewindOnStop = true;
  a.rewind();
  icon->glow.load("misc/stats/icon_" + name + "_glow.png");
  // The rate is the change of the glow per unit of time, so one rise or fall lasts time_glow: 0.5
  // gives a rate of 2. A setting of zero or less falls back to 1, which avoids a division by zero.
  icon->pulse.rate = mTimeGlow > 0.0f ? 1.0f / mTimeGlow : 1.0f;
  const str fx_name = "fx_" + name;
  if (run_script_file(fx_name + ".lua") && script()) {
    if (std::unique_ptr<TLuaTable> table{script()->GetGlobalTable(fx_name)}) icon->use_animation.load(*table);
  }
  // At rest the animation counts as finished, so draw() does not run it. start_power_effect()
  // rewinds it when the power is used.
  icon->use_animation.mFinished = true;
  icon->particles.load_system("misc/particles/stats_" + name + ".lua");
  // mOwnedCount is raised further down, so here it is still the zero-based place of the new power.
  icon->button = std::make_unique<stat_button>(this, mOwnedCount);
  int32_t w = 0, h = 0;
  if (mInfoArea) mInfoArea->get_size(&w, &h);
  icon->button->set_size(w, h);
  icon->button->set_tooltip(game_text(str::Format("stats_%s_tooltip", name.c_str())));
  mHitAreas.push_back(icon->button.get());
  if (mHandler && mLayer >= 0) mHandler->add(mLayer, icon->button.get());
  // The order of these children is relied on elsewhere. draw() swaps the image in child 0 and
  // shows or hides the amount in child 1, and remove_stat() replaces the button as the last child.
  // Without mAmount the group has two children and child 1 is the button, which is why draw()
  // tests for more than two.
  icon->group.add(&mOffIcon);
  if (mAmount) icon->group.add(mAmount);
  icon->group.add(icon->button.get());
  if (mAmount && mInfoArea) {
    float ax = 0.0f, ay = 0.0f, ix = 0.0f, iy = 0.0f;
    mAmount->get_pos(&ax, &ay);
    mInfoArea->get_pos(&ix, &iy);
    // The offset leads from the amount's layout position to the info area: an amount at (40, 30)
    // and an area at (100, 50) give (60, 20).
    icon->group.children()[1].x_offset = ix - ax;
    icon->group.children()[1].y_offset = iy - ay;
  }
  // The hit area is placed by the icon pass; the group only carries it.
  icon->group.children().back().visible = false;
  mIcons[name] = std::move(icon);
  ++mOwnedCount;
  refresh_amount_text();
  if (!silent)
    if (board_services* b = services()) b->show_requester("stats_get_" + name, "stats_tit", 0.0f, 0.0f);
}

void stat_tirel5::give_all_stats(bool silent) {
  for (const str& name : mCatalogue) add_stat(name, silent);
}

void stat_tirel5::remove_stat(const str& name) {
  auto it = mIcons.find(name);
  if (it == mIcons.end()) return;
  // mPowerInUse is a raw pointer into the icon erased below, so the use is dropped first. Its
  // click block is given back here because end_power_effect() will not run for it, and its
  // callback is not called either.
  if (mPowerInUse == it->second.get()) {
    mPowerInUse = nullptr;
    mUseRunning = false;
    release_use_click_block();
  }
  // The hit areas after it move up one place, as the acquisition order does.
  if (mHandler && mLayer >= 0) mHandler->clear_layer(mLayer);
  std::vector<stat_button*> kept;
  for (stat_button* hit : mHitAreas)
    if (hit != it->second->button.get()) kept.push_back(hit);
  mIcons.erase(it);
  stat_manager::remove_stat(name);
  mHitAreas.clear();
  mOwnedCount = 0;
  for (const str& owned : mOrder) {
    stat_icon* icon = mIcons[owned].get();
    // Each remaining power gets a new button with its new place. With A, B and C owned and B
    // removed, C goes from index 2 to 1. The group's last child is pointed at the new button
    // below, because this assignment destroys the old one.
    icon->button = std::make_unique<stat_button>(this, mOwnedCount++);
    int32_t w = 0, h = 0;
    if (mInfoArea) mInfoArea->get_size(&w, &h);
    icon->button->set_size(w, h);
    icon->button->set_tooltip(game_text(str::Format("stats_%s_tooltip", owned.c_str())));
    icon->group.children().back().child = icon->button.get();
    mHitAreas.push_back(icon->button.get());
  }
  if (mHandler && mLayer >= 0) {
    // The lens shares this layer, so clearing it took the lens's entities out as well and they
    // have to be added again.
    mLens.add_to(mHandler, mLayer);
    for (stat_button* hit : mHitAreas) mHandler->add(mLayer, hit);
  }
  refresh_amount_text();
}

void stat_tirel5::activate_stat(const str& name, bool with_sound) {
  stat_info* info = find_stat(name);
  board_services* b = services();
  if (!info) {
    if (b) b->show_description(game_text("stats_" + name + "_get"));
  } else {
    info->armed = true;
    // Forgetting the last scene matters for icon_clicked(), which compares it with the current
    // scene to choose its refusal text.
    info->last_used_scene = "";
    if (stat_icon* icon = mIcons[name].get()) icon->pulse.start();
    if (!is_hard()) {
      if (mActivable) mActivable->set_active(true);
      // The pause is started first, so the sparkle does not appear until the waiting time has run
      // out in draw().
      mSparkleWaiting.restart();
    }
  }
  show_panel(with_sound);
}

void stat_tirel5::bind_stat(const str& stat, const std::shared_ptr<QM50::TLuaFunction>& callback,
                             const str& function) {
  // The callback takes effect at once if the power is owned. The record below is kept per scene
  // and the first one stays: a second call in the same scene replaces the live callback but not
  // the record, which apply_binding() puts back on the next entry.
  if (stat_info* info = find_stat(stat)) info->callback = callback;
  const str scene_name = entered_scene_name();
  if (!mBindings.count(scene_name)) mBindings[scene_name] = stat_binding{stat, callback, function};
}

str stat_tirel5::entered_scene_name() const {
  // The scene made current: a scene's on_enter runs before the board takes its name as the
  // current one, and binds for that scene.
  board_services* b = services();
  if (!b) return str();
  if (scene* current = b->get_current_scene()) return current->name();
  return b->current_scene_name();
}

void stat_tirel5::restore_binding(const str& scene_name, const str& stat, const str& function) {
  if (scene_name.IsEmpty() || stat.IsEmpty() || function.IsEmpty()) return;
  // The null callback marks a function known by name alone, which apply_binding() looks up later.
  // A binding that the scene's script has already made is kept in preference to the saved one.
  if (!mBindings.count(scene_name)) mBindings[scene_name] = stat_binding{stat, nullptr, function};
  // Read after the saved scene was entered: it takes effect there now.
  if (entered_scene_name() == scene_name) apply_binding(scene_name);
}

void stat_tirel5::apply_binding(const str& scene_name) {
  auto found = mBindings.find(scene_name);
  if (found != mBindings.end()) {
    stat_binding& binding = found->second;
    // A binding from a saved game finds its function once the scene's script has run.
    if (!binding.callback && binding.function.NotEmpty()) {
      lua_State* L = game_lua_state();
      if (L) lua_getglobal(L, binding.function.c_str());
      if (L && lua_isfunction(L, -1)) {
        binding.callback = std::make_shared<QM50::TLuaFunction>(L);  // pops the function
      } else {
        if (L) lua_pop(L, 1);
        QM50::DebugLog(str::Format("stat_tirel5: the saved binding of %s in %s names %s, which is no function",
                                   binding.stat.c_str(), scene_name.c_str(), binding.function.c_str()));
        // Forgetting the name stops the lookup and its log line from repeating on each entry, and
        // it also keeps this binding out of the next save.
        binding.function = str();
      }
    }
    // After a failed lookup this sets a null callback, so the power does not keep the one from an
    // earlier scene. A scene without any binding does not get here and leaves the callback as it
    // was.
    if (stat_info* info = find_stat(binding.stat)) info->callback = binding.callback;
  }
}

void stat_tirel5::on_scene_change(const str& scene_name, bool keep_armed) {
  apply_binding(scene_name);
  if (!keep_armed) {
    for (auto& [name, owned] : mOwned) owned->armed = false;
    for (auto& [name, icon] : mIcons) icon->pulse.stop();
    hide_panel();
  }
  mLens.stop_pointing();
}

void stat_tirel5::icon_position(float* x, float* y, int32_t n) const {
  // With -1 the place is that of the first power not yet full, as the last draw() found it, or one
  // past the last icon when all are full.
  if (n == -1) n = mDisplayedIndex != -1 ? mDisplayedIndex : mOwnedCount;
  float px = 0.0f, py = 0.0f;
  int32_t w = 0, h = 0;
  if (mPosAndSep) {
    mPosAndSep->get_pos(&px, &py);
    mPosAndSep->get_size(&w, &h);
  }
  // The size of pos_and_sep serves as the step between icons. At (20, 100) with a size of 0 by 64,
  // icon 2 is at (20, 228).
  if (x) *x = px + float(n) * float(w);
  if (y) *y = py + float(n) * float(h);
}

// --- the panel ------------------------------------------------------------------------------

void stat_tirel5::show_panel(bool with_sound) {
  // The move and the sound start just when no countdown is running. Calls during the countdown
  // merely renew it, so draw() can call this on each frame while the pointer is near without
  // restarting the slide.
  if (mShownCountdown <= 0.0f) {
    float px = 0.0f;
    if (mPosAndSep) mPosAndSep->get_pos(&px, nullptr);
    mPanelMover.move_to(px, mPanelMover.y());
    if (with_sound) play(mPopupSnd);
    set_icons_animating(true);
    mPanelOut = true;
  }
  mShownCountdown = mShownTime;
}

bool stat_tirel5::pointer_near_panel() const {
  if (mOwnedCount <= 0 || !mPosAndSep) return false;
  // A margin around the icons' column, so that the edge is easy to find.
  constexpr float kMargin = 16.0f;
  float px = 0.0f, py = 0.0f;
  int32_t step_w = 0, step_h = 0, w = 0, h = 0;
  mPosAndSep->get_pos(&px, &py);
  mPosAndSep->get_size(&step_w, &step_h);
  if (mInfoArea) mInfoArea->get_size(&w, &h);
  // The icon positions are taken as centres, and the minimum and maximum below let the column run
  // either way. With three icons from (40, 200), a step of (0, 70) and an area of 60 by 60, the
  // pointer counts up to x = 86 and from y = 154 to 386. There is no left limit, so the zone
  // reaches to the screen's edge.
  const float last_x = px + float(mOwnedCount - 1) * float(step_w), last_y = py + float(mOwnedCount - 1) * float(step_h);
  const float mx = game_mouse_x(), my = game_mouse_y();
  return mx <= std::max(px, last_x) + float(w) / 2.0f + kMargin && my >= std::min(py, last_y) - float(h) / 2.0f - kMargin &&
         my <= std::max(py, last_y) + float(h) / 2.0f + kMargin;
}

void stat_tirel5::hide_panel() {
  float hx = 0.0f;
  if (mPosHidden) mPosHidden->get_pos(&hx, nullptr);
  mPanelMover.move_to(hx, mPanelMover.y());
  // Only a panel that is out makes the sound of going in (a scene entry hides it every time).
  if (mPanelOut) play(mPopoffSnd);
  mPanelOut = false;
  set_icons_animating(false);
  // Must be zero for the next show_panel() to move the panel out again, also when a scene change
  // hides it early.
  mShownCountdown = 0.0f;
}

void stat_tirel5::set_icons_animating(bool on) {
  for (const str& name : mOrder) {
    stat_icon* icon = mIcons[name].get();
    if (!icon) continue;
    // Switching off stops all icons, but switching on starts just those that are full and armed
    // and leaves the others as they are.
    if (!on)
      icon->animation.mAnimation.set_playing(false);
    else if (icon->info->current == icon->info->capacity && icon->info->armed)
      icon->animation.mAnimation.set_playing(true);
  }
}

void stat_tirel5::flash_icon(int32_t index) {
  mFlashFx.restart();
  mFlashIndex = index;
}

void stat_tirel5::refresh_amount_text() {
  int32_t capacity = 0;
  const int32_t current = current_fill(&capacity);
  // A power with nothing in it gets an empty text; 3 out of 10 is shown as 3/10.
  mAmountText = current > 0 ? str::Printf("%i/%i", current, capacity) : str();
  if (mAmount) mAmount->set_text(mAmountText);
}

void stat_tirel5::icon_clicked(int32_t index) {
  stat_icon* icon = icon_at(index);
  board_services* b = services();
  if (!icon || !b) return;
  stat_info* info = icon->info;
  // full is the value from the last draw(). It is tested before armed, so a power that lacks mana
  // gives the mana text whether it is armed or not.
  if (!info->full) {
    b->show_description(game_text("stats_nomana"));
  } else if (info->armed) {
    // One use at a time: a second click during the effect finds the power disarmed at its end.
    if (mUseRunning) return;
    if (use_mana()) {
      refresh_amount_text();
      start_power_effect(icon);
      if (game_sound* bad = b->default_sound(13)) bad->play();
    }
  } else {
    b->show_description(game_text(info->last_used_scene == b->current_scene_name() ? "stats_notagain" : "stats_nonsense"));
  }
}

void stat_tirel5::start_power_effect(stat_icon* icon) {
  if (!icon) return;
  icon->pulse.stop();
  if (mActivable) mActivable->set_active(false);
  mSparkleRunning.reset();
  mSparkleWaiting.reset();
  board_services* b = services();
  icon->info->last_used_scene = b ? b->current_scene_name() : str();
  play(mUseSnd);
  mUseDelay.restart();
  icon->use_animation.rewind();
  icon->particles.set_active(true);
  float gx = 0.0f, gy = 0.0f;
  icon->group.get_pos(&gx, &gy);
  icon->particles.set_pos(gx, gy);
  mUseMover.set_target(&icon->particles);
  // One mover serves all icons, so its target and start are set anew for each use. The particles
  // leave from where the icon stands now, even if the panel is still sliding.
  mUseMover.set_org(gx, gy);
  mUseMover.set_dest(kScreenCentreX, kScreenCentreY);
  mUseMover.restart();
  mPowerInUse = icon;
  mUseRunning = true;
  mUseEnded = false;
  // The flag records that this object holds a block, so that one block is matched by one release
  // however the use ends.
  if (b && !mHoldsClickBlock) {
    b->block_clicks(true);
    mHoldsClickBlock = true;
  }
}

void stat_tirel5::end_power_effect() {
  mUseEnded = true;
  if (!mPowerInUse) return;
  stat_info* info = mPowerInUse->info;
  info->armed = false;
  play(mUseEndSnd);
  release_use_click_block();
  mPowerInUse->particles.set_active(false);
  // The callback comes last, when the power is disarmed and clicks are released. A script that
  // arms the same power again from here therefore keeps it armed.
  if (board_services* b = services(); b && info->callback) b->call_object_callback(nullptr, info->callback.get());
}

void stat_tirel5::game_ending() {
  if (profiles* store = game_profiles()) {
    store->set_user_int("tirel_pieces", mPool);
    store->set_user_int("help_tips", mHintsUsed);
  }
}

void stat_tirel5::release_use_click_block() {
  // May be called more than once: the end of the effect, a removal and a save can each come first,
  // and the later calls find the flag cleared.
  if (!mHoldsClickBlock) return;
  mHoldsClickBlock = false;
  if (board_services* b = services()) b->block_clicks(false);
}

int32_t stat_tirel5::first_uncovered_index() const {
  int64_t running = mPool;
  for (int32_t i = 0; i < int32_t(mOrder.size()); ++i) {
    const stat_info* info = find_stat(mOrder[size_t(i)]);
    if (!info) continue;
    // Walks the powers in order and pays for each from the pool. With capacities 3 and 5 and a
    // pool of 4, the first takes 3 and the 1 left does not cover 5, so the result is 1. An exact
    // fit counts as covered.
    if (running < info->capacity) return i;
    running -= info->capacity;
  }
  return -1;
}

stat_icon* stat_tirel5::icon_at(int32_t n) const {
  if (n < 0 || size_t(n) >= mOrder.size()) return nullptr;
  auto it = mIcons.find(mOrder[size_t(n)]);
  return it == mIcons.end() ? nullptr : it->second.get();
}

const stat_icon* stat_tirel5::icon(const str& name) const {
  auto it = mIcons.find(name);
  return it == mIcons.end() ? nullptr : it->second.get();
}

stat_button* stat_tirel5::icon_button(int32_t index) const {
  return index >= 0 && size_t(index) < mHitAreas.size() ? mHitAreas[size_t(index)] : nullptr;
}

void stat_tirel5::play(game_sound& s) {
  if (s.variant_count() > 0) s.play();
}

// --- the frame ------------------------------------------------------------------------------

void stat_tirel5::draw() {
  if (!mConfigured || !services()) return;
  const float dt = game_frame_time();
  if (mHandler)
    if (ent_2d* hovered = mHandler->get_hovered(); hovered && hovered->get_kind() == stat_button::kKindStatButton)
      show_panel(true);
  // The pointer at the panel's edge in free play brings it out and keeps it there.
  if (services()->game_running() && pointer_near_panel()) show_panel(true);
  mPanelMover.advance();
  mFlashFx.advance();

  // Icons.
  mDisplayedIndex = -1;
  int64_t running = mPool;
  float x = mPanelMover.x();
  float y = 0.0f;
  int32_t step_w = 0, step_h = 0;
  if (mPosAndSep) {
    mPosAndSep->get_pos(nullptr, &y);
    mPosAndSep->get_size(&step_w, &step_h);
  }
  float ix = 0.0f, iy = 0.0f;
  if (mInfoArea) mInfoArea->get_pos(&ix, &iy);
  for (int32_t i = 0; i < int32_t(mOrder.size()); ++i) {
    stat_icon* icon = icon_at(i);
    if (!icon) continue;
    stat_info* info = icon->info;
    ent_2d* image = nullptr;
    bool amount_visible = false;
    // Same walk as in first_uncovered_index(), but the capacity is subtracted even when it is not
    // covered. With a pool of 4 and capacities 3, 5 and 1 the remainder goes 4, 1, -4: the second
    // icon is the one being filled and shows the amount, and the third sees a negative remainder
    // and hides it.
    if (running < info->capacity) {
      image = &mOffIcon;
      mOffIcon.set_alpha(mUnusableAlpha);
      if (mDisplayedIndex == -1) mDisplayedIndex = i;
      amount_visible = running >= 0;
      info->full = false;
    } else {
      image = &icon->animation;
      icon->animation.set_alpha(1.0f);
      info->full = true;
      // Overwritten by each full icon in turn, so after the loop it holds the last full one, where
      // the completion particles are drawn.
      mCompletionX = x + ix;
      mCompletionY = y + iy;
    }
    auto& children = icon->group.children();
    // mOffIcon and mAmount are shared by all the groups. That works because each group is
    // positioned and printed before the next one is set up.
    children[0].child = image;
    if (mAmount && children.size() > 2) children[1].visible = amount_visible;
    icon->group.set_pos(x, y);
    icon->button->set_pos(x, y);
    icon->group.print();
    running -= info->capacity;
    if (!mFlashFx.is_completed() && i == mFlashIndex && mFlash) mFlash->print_at(x, y);
    icon->pulse.advance(dt);
    if (icon->pulse.active) {
      icon->glow.set_alpha(icon->pulse.value);
      icon->glow.print_at(x, y);
      if (!is_hard()) {
        // The two timers start each other, which makes sparkle and pause alternate while the power
        // glows.
        if (mSparkleRunning.update()) mSparkleWaiting.restart();
        if (mSparkleWaiting.update()) mSparkleRunning.restart();
        if (mSparkleRunning.is_running() && mActivable) {
          mActivable->set_pos(x, y);
          mActivable->update();
          mActivable->print();
        }
      }
    }
    x += float(step_w);
    y += float(step_h);
  }

  // The countdown was renewed earlier in this frame if the pointer is at the panel, so it can run
  // out just after the pointer has left.
  if (mShownCountdown > 0.0f) {
    mShownCountdown -= dt;
    if (mShownCountdown <= 0.0f) hide_panel();
  }

  mLens.draw(dt);
  if (mTapa) mTapa->print();

  // A power in use: its particles fly while the delay runs, then the effect ends; its animation
  // plays to its end. The use is over when both are done, so an animation shorter than the
  // delay does not leave the power in use.
  if (mUseRunning && mPowerInUse) {
    if (!mUseEnded) {
      const bool fired = mUseDelay.update();
      if (mUseDelay.is_running()) {
        mUseMover.advance();
        mPowerInUse->particles.update();
        mPowerInUse->particles.print();
      }
      // The second test also ends the effect when the delay is not running but did not report
      // firing. Otherwise mUseEnded would stay false and the click block would be held.
      if (fired || !mUseDelay.is_running()) end_power_effect();
    }
    if (!mPowerInUse->use_animation.mFinished) mPowerInUse->use_animation.update();
    if (mUseEnded && mPowerInUse->use_animation.mFinished) {
      mUseRunning = false;
      mPowerInUse = nullptr;
    }
  }

  // update() has to stay the left operand: it moves the timer on, and with the flag first it would
  // no longer be called once the message has been shown.
  if (mCompletion.update() && mFirstCompleteMessage) {
    services()->show_requester("stats_first_complete", "stats_first_complete_tit", 0.0f, 0.0f);
    mFirstCompleteMessage = false;
  }
  if (mCompletion.is_running() && mCompleteParts) {
    mCompleteParts->set_pos(mCompletionX, mCompletionY);
    mCompleteParts->update();
    mCompleteParts->print();
  }
  mLens.draw_completion();
}

// --- the saved table ------------------------------------------------------------------------

void stat_pers_mod::read(TLuaTable* table) {
  if (!table || !mManager) return;
  stat_tirel5& m = *mManager;
  m.set_mana(checked_int(table->GetNumber("mana", 0.0), 0, kIntMax, "stat_pers_mod: mana"));
  m.set_hints_used(checked_int(table->GetNumber("help_uses", 0.0), 0, kIntMax, "stat_pers_mod: help_uses"));
  double help = table->GetNumber("help_val", 0.0);
  // Needed ahead of the clamp, which passes NaN through unchanged. An infinite value also becomes
  // 0 here and not 1.
  if (!std::isfinite(help)) help = 0.0;
  m.lens().set_fill(float(std::clamp(help, 0.0, 1.0)));
  const uint32_t got = mask_from(table->GetNumber("got_powers", 0.0), "got_powers");
  const uint32_t active = mask_from(table->GetNumber("active_powers", 0.0), "active_powers");
  const std::vector<str> catalogue = m.catalogue();
  // The bound keeps the shift below inside the mask, so kMaxCatalogue must not exceed 32. A saved
  // value of 5 has bits 0 and 2 set and gives the first and third names.
  for (size_t i = 0; i < catalogue.size() && i < stat_manager::kMaxCatalogue; ++i) {
    const uint32_t bit = uint32_t(1) << i;
    // The power has to be owned before it is armed, because activate_stat() shows a description
    // for one that is not. Both calls are made quiet, so loading brings up no message boxes or
    // panel sound.
    if (got & bit) m.add_stat(catalogue[i], true);
    if (active & bit) m.activate_stat(catalogue[i], false);
  }
  // The scenes' bindings that name a global function: {scene, stat, fnc} each.
  if (std::unique_ptr<TLuaTable> bindings{table->GetTable("bindings")}) {
    for (double i = 1; i <= double(kMaxSavedBindings); ++i) {
      std::unique_ptr<TLuaTable> entry{bindings->GetTableAt(i)};
      if (!entry) break;
      m.restore_binding(entry->GetString("scene", str()), entry->GetString("stat", str()),
                        entry->GetString("fnc", str()));
    }
  }
  // The pool was set before the powers were added, so it is spread again now that all of them are
  // there.
  m.distribute_mana();
  m.refresh_amount_text();
}

void stat_pers_mod::write(TLuaTable* table) {
  if (!table || !mManager) return;
  stat_tirel5& m = *mManager;
  table->SetNumber("mana", m.mana_pool());
  table->SetNumber("help_uses", m.hints_used());
  table->SetNumber("help_val", finite_or_zero(m.lens().level(), "stat_pers_mod: help_val"));
  table->SetNumber("got_powers", double(m.owned_mask()));
  table->SetNumber("active_powers", double(m.armed_mask()));
  if (lua_State* L = table->GetState()) {
    lua_newtable(L);
    TLuaTable bindings(L);
    double n = 0;
    for (const auto& [scene_name, binding] : m.bindings()) {
      // Bindings without a global function name cannot be found again after loading and are
      // skipped. n is raised just for entries that are written, which keeps the list free of gaps;
      // read() stops at the first missing entry.
      if (binding.function.IsEmpty() || n >= double(kMaxSavedBindings)) continue;
      lua_newtable(L);
      TLuaTable entry(L);
      entry.SetString("scene", scene_name);
      entry.SetString("stat", binding.stat);
      entry.SetString("fnc", binding.function);
      bindings.SetTableAt(++n, &entry);
    }
    table->SetTable("bindings", &bindings);
  }
  // A save made during a use gives the click block back now. When the effect ends later, the
  // cleared flag keeps it from being released a second time.
  if (m.power_in_use()) m.release_use_click_block();
}
