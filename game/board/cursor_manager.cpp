/*
 * Keeps the list of mouse pointers and settles which one shows and whether the platform or the
 * game draws it. load_config fills the list, set_pointer puts the chosen id into mSelected, and
 * update copies a nonzero choice into mApplied and tells the platform whether its own pointer is
 * visible. tirel_cursor checks what is under the mouse before that step, so an entity can change
 * the choice. Drawing reads the state these calls left.
 */
#include "board/cursor_manager.h"

#include <lua.hpp>

#include "base/checked_number.h"
#include "base/debug_output.h"
#include "base/game_host.h"
#include "base/game_mouse.h"
#include "base/profile_options.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/render/surfacetexture.h"
#include "core/render/texture.h"
#include "core/script/script.h"
#include "entities/mouse_state.h"

using namespace QM50;

namespace {

constexpr const char* kConfigFile = "misc/pointers/cursor_conf.lua";

// A pointer's hot spot offset, within a screen's size either way.
int32_t table_int(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  const int32_t value =
      lua_isnumber(L, -1) ? checked_int(lua_tonumber(L, -1), -4096, 4096, "misc/pointers/cursor_conf.lua: offset") : 0;
  lua_pop(L, 1);
  return value;
}

}  // namespace

cursor_manager::cursor_manager() = default;
cursor_manager::~cursor_manager() = default;

void cursor_manager::load_config() {
  mNames.clear();
  mImages.clear();
  // mCurrent points into mImages, so it is dropped with the rows; set_pointer takes a new address
  // only once the list has stopped growing.
  mCurrent = nullptr;
  // Rows 0 and 1 are placeholders for no pointer and the system pointer, which makes an id its own
  // index in mImages.
  mImages.resize(2);
  TScript* script = game_script();
  lua_State* L = game_lua_state();
  if (script && L) {
    script->DoFile(kConfigFile);
    lua_getglobal(L, "pointers");
    if (lua_istable(L, -1)) {
      const int pointers = lua_gettop(L);
      // Entries are read from Lua index 2 up to the first one that is not a table, so anything
      // after a gap is ignored.
      for (int32_t i = 2;; ++i) {
        lua_rawgeti(L, pointers, i);
        if (!lua_istable(L, -1)) {
          lua_pop(L, 1);
          break;
        }
        const int entry = lua_gettop(L);
        lua_getfield(L, entry, "name");
        const str name = lua_type(L, -1) == LUA_TSTRING ? str(lua_tostring(L, -1)) : str();
        lua_pop(L, 1);
        mNames.emplace(name, i);  // a repeated name keeps its first id
        pointer_image image;
        image.texture = TSurfaceTexture::Load(str("misc/pointers/") + name + ".png", true);
        if (!image.texture) debug_log("cursor", "pointer image '%s' not found", name.c_str());
        image.cx = table_int(L, entry, "cx");
        image.cy = table_int(L, entry, "cy");
        lua_getfield(L, entry, "hides");
        image.hides = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        // Pushed even when the texture did not load, or the later ids would slip by one.
        mImages.push_back(image);
        lua_pop(L, 1);
      }
    } else {
      debug_log("cursor", "%s defines no table 'pointers'", kConfigFile);
    }
    lua_pop(L, 1);
  }
  set_pointer(1);
}

void cursor_manager::set_pointer(int32_t id) {
  if (id < 0 || id >= pointer_count()) {
    debug_log("cursor", "no pointer %d", id);
    return;
  }
  // With the option off and pointer 1 selected, a request for an image pointer changes nothing;
  // with a hiding pointer selected, the same request selects 1.
  if (id >= 2 && !mImages[size_t(id)].hides) {
    const profile_options* options = game_options();
    if (options && !options->custom_cursor) {
      // The system pointer's player: a hiding pointer gives way to it, anything else stays.
      if (mSelected < 2 || !mImages[size_t(mSelected)].hides) return;
      id = 1;
    }
  }
  mSelected = id;
  if (id >= 2) {
    mCurrent = &mImages[size_t(id)];
    const int32_t w = mCurrent->texture ? int32_t(mCurrent->texture->GetWidth()) : 0;
    const int32_t h = mCurrent->texture ? int32_t(mCurrent->texture->GetHeight()) : 0;
    mHotX = w / 2 + mCurrent->cx;
    mHotY = h / 2 + mCurrent->cy;
  }
}

void cursor_manager::set_pointer_by_name(const str& name) {
  auto it = mNames.find(name);
  if (it == mNames.end()) {
    // Remembered as the system pointer, so that the log names it once.
    DebugLog(str::Printf("cursor: %s names no pointer '%s'; the system pointer is used", kConfigFile, name.c_str()));
    it = mNames.emplace(name, 1).first;
  }
  set_pointer(it->second);
}

// update never copies 0 into mApplied, so it still holds the pointer to return to.
void cursor_manager::hide(bool hide) { set_pointer(hide ? 0 : mApplied); }

void cursor_manager::update() {
  if (mSelected == 0 || mSelected == mApplied) return;
  mApplied = mSelected;
  if (TPlatform* platform = TPlatform::Instance()) platform->ShowCursor(mApplied == 1);
}

void cursor_manager::draw() const {
  if (mSelected < 2 || !mCurrent || mCurrent->hides || !mCurrent->texture) return;
  draw_at_mouse(*mCurrent);
}

void cursor_manager::draw_at_mouse(const pointer_image& p) {
  const int32_t w = int32_t(p.texture->GetWidth()), h = int32_t(p.texture->GetHeight());
  // Half the size plus the offset is added to the mouse position: for a 32 pixel wide image with
  // cx -4 that is mouse x + 12.
  p.texture->DrawSprite(float(w / 2 + p.cx) + game_mouse_x(), float(h / 2 + p.cy) + game_mouse_y(), 1.0f, 1.0f, 0.0f, 0);
}

int32_t cursor_manager::id_of(const str& name) const {
  const auto it = mNames.find(name);
  return it == mNames.end() ? -1 : it->second;
}

const cursor_manager::pointer_image* cursor_manager::image(int32_t id) const {
  return id >= 2 && id < int32_t(mImages.size()) ? &mImages[size_t(id)] : nullptr;
}

void tirel_cursor::set_default_pointer(int32_t id) {
  if (id == mDefault) return;
  mDefault = id;
  // Makes the next update see a change, even if the mouse stays where it is.
  mLastWanted = kUnknown;
}

void tirel_cursor::update() {
  if (mSelected != 0 && mHover) {
    int32_t wanted = mHover();
    if (mDefault != 0 && (wanted < 0 || wanted == 1)) wanted = mDefault;
    // Only a change of the wanted id switches: with nothing under the mouse and default 2, wanted
    // stays 2, and a 5 selected by a puzzle survives.
    if (wanted != mLastWanted && wanted >= 0 && wanted != mSelected) set_pointer(wanted);
    mLastWanted = wanted;
  }
  cursor_manager::update();
}

void tirel_cursor::draw_over_windows(bool over_scene) const {
  bool system = false;
  if (mouse_state::instance().mX < 0.0f) {
    // No mouse event has come yet: where the pointer is, only the system knows.
    system = true;
  } else if (over_scene) {
    draw();
    system = mApplied == 1;
  } else {
    const profile_options* options = game_options();
    const pointer_image* arrow = image(kGamePointer);
    if ((options && !options->custom_cursor) || !arrow || !arrow->texture) {
      system = true;
    } else {
      draw_at_mouse(*arrow);
    }
  }
  // Runs on every call and replaces what update told the platform, since a window over the scene
  // needs another answer.
  if (TPlatform* platform = TPlatform::Instance()) platform->ShowCursor(system);
}

namespace {
tirel_cursor* gCursor = nullptr;
}

tirel_cursor* game_cursor() { return gCursor; }
void set_game_cursor(tirel_cursor* cursor) { gCursor = cursor; }
