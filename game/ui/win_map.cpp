/*
 * Lays out the diary's map page from Lua values, follows the pointer over the areas and paints the
 * page in layers. The constructor loads and places the images and picks the starting area and
 * weather; PostChildrenInit then adds the player's statistics and fixes the markers. On each frame
 * Draw advances the markers and the weather and selects the area under the pointer, and PostDraw
 * paints the result from back to front. mAreas is filled in the order of the diary's area
 * definitions, so a single index, mCurrentArea, serves both lists.
 */
#include "ui/win_map.h"

#include <cmath>

#include "base/game_frame_time.h"
#include "base/game_host.h"
#include "base/game_script.h"
#include "base/game_text.h"
#include "core/base/debuglog.h"
#include "core/render/renderer.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "entities/ent_texture.h"
#include "entities/mouse_state.h"
#include "persist/diary_progress.h"
#include "persist/t5_profiles.h"
#include "sound/music_manager.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

constexpr int32_t kTextColour = 0x4a3224;
constexpr const char* kFolder = "windows/diary/";

// A missing table, a NaN, an infinity or a magnitude of 1e9 or more gives 0. The bound also keeps
// the later casts to int within the range of a 32-bit integer.
float number(const TLuaTable* t, const char* key) {
  const double v = t ? t->GetNumber(key, 0.0) : 0.0;
  return std::isfinite(v) && std::fabs(v) < 1e9 ? float(v) : 0.0f;
}

str text(const TLuaTable* t, const char* key) { return t ? t->GetString(key, str()) : str(); }

// An image entity loaded (when the name is not empty) and placed.
void place_image(ent_texture_tirel& e, const str& file, float x, float y, float rotation) {
  // An empty name skips the load only; position and rotation are still set.
  if (file.NotEmpty()) load_page_image(e, file, "win_map");
  e.set_pos(x, y);
  e.set_rotation(rotation);
}

// A note's text: a box the size of the note, centred both ways, at the note's place.
void place_note_text(ent_text& e, ent_texture_tirel& note, const TLuaTable* t, const char* line_height,
                     const char* font) {
  // The note must already be loaded and placed, because its size, position and rotation are copied
  // here once. A width or height of 0 or less becomes 1, so the text box is never empty.
  int32_t w = 0, h = 0;
  note.get_size(&w, &h);
  text_params p;
  p.width = w > 0 ? w : 1;
  p.height = h > 0 ? h : 1;
  p.size = int32_t(number(t, line_height));
  p.font = text(t, font);
  p.flags = 5;
  p.colour = kTextColour;
  e.set_params(p);
  float x = 0.0f, y = 0.0f;
  note.get_pos(&x, &y);
  e.set_pos(x, y);
  e.set_rotation(note.get_rotation());
}

}  // namespace

// The suffix order must match weather_state, because set_weather passes the state on as a frame
// number: 1 is the plain picture, 2 "_sun", 3 "_storm" and 4 "_thunder". For "map" the third file
// is windows/diary/map_storm.png. The collection takes its size from frame 1.
void win_map::load_weather_frames(ent_collection& c, const str& name) {
  const char* const suffixes[] = {"", "_sun", "_storm", "_thunder"};
  for (const char* suffix : suffixes) {
    auto* frame = new ent_texture();
    load_page_image(*frame, str(kFolder) + name + suffix + ".png", "win_map");
    c.add_frame(frame);
  }
  int32_t w = 0, h = 0;
  c.get_frame(1)->get_size(&w, &h);
  c.set_size(w, h);
  c.set_frame(1);
}

win_map::win_map() {
  // The pointer may stay null: number() and text() then return 0 and an empty string, so the page
  // is still built, with its layout values at zero.
  std::unique_ptr<TLuaTable> t(game_script() ? game_script()->GetGlobalTable("journal") : nullptr);
  if (!t) QM50::DebugLog(str("win_map: the Lua table journal is missing; the page has no layout"));
  mPictureShown = false;
  load_weather_frames(mMap, "map");
  mMap.set_pos(number(t.get(), "map_x"), number(t.get(), "map_y"));
  mMap.set_frame(1);
  diary_progress* diary = diary_progress::instance();
  if (diary) {
    // One entry is added per definition, in the same order and with none skipped. select_area and
    // Draw rely on this when they use an index into mAreas for the definitions.
    for (const diary_area_def& def : diary->area_definitions()) {
      auto area = std::make_unique<diary_map_area>();
      area->name = def.name;
      load_weather_frames(area->frames, def.name);
      area->frames.set_pos(def.x, def.y);
      area->frames.set_frame(1);
      mAreas.push_back(std::move(area));
    }
  }
  place_image(mMapStamp, text(t.get(), "map_stamp"), number(t.get(), "map_stamp_x"), number(t.get(), "map_stamp_y"),
              0.0f);
  place_image(mPictureNote, str(kFolder) + "picturesnote_alpha.png", number(t.get(), "map_image_x"),
              number(t.get(), "map_image_y"), number(t.get(), "map_image_rot"));
  // The area's picture shares the place and tilt of the note beneath it. Its image is loaded
  // later, by select_area.
  mAreaPicture.set_pos(number(t.get(), "map_image_x"), number(t.get(), "map_image_y"));
  mAreaPicture.set_rotation(number(t.get(), "map_image_rot"));
  place_image(mInfoNote, str(kFolder) + "infonote_alpha.png", number(t.get(), "info_note_x"),
              number(t.get(), "info_note_y"), number(t.get(), "info_note_rot"));
  place_note_text(mInfoText, mInfoNote, t.get(), "info_line_height", "info_text_font");
  place_image(mInfoStamp, text(t.get(), "info_stamp"), number(t.get(), "info_stamp_x"),
              number(t.get(), "info_stamp_y"), 1.0f);
  place_image(mJewelsNote, str(kFolder) + "tireljewel_alpha.png", number(t.get(), "jewels_note_x"),
              number(t.get(), "jewels_note_y"), number(t.get(), "jewels_note_rot"));
  place_note_text(mJewelsText, mJewelsNote, t.get(), "jewels_line_height", "jewels_text_font");
  place_image(mJewelsStamp, text(t.get(), "jewels_stamp"), number(t.get(), "jewels_stamp_x"),
              number(t.get(), "jewels_stamp_y"), 0.0f);
  load_page_image(mUpperMarker, str(kFolder) + "marcador_sup_alpha.png", "win_map");
  load_page_image(mLowerMarker, str(kFolder) + "marcador_inf_alpha.png", "win_map");
  mMarkerAngle = 0.0f;
  // Must follow the placing of mMap, whose position the rain and the sun take over.
  setup_weather(t.get());
  mCurrentArea = -1;
  // A current area that names no area definition (a new player's, or one the travel map set)
  // selects nothing and leaves the weather clear.
  const int i = diary ? diary->area_index(diary->current_area()) : -1;
  // With -1 this returns at once, since mCurrentArea is already -1, and the picture and info text
  // stay unset.
  select_area(i);
  set_weather(i >= 0 ? diary->area_definitions()[size_t(i)].weather : str());
}

// Runs even when PostChildrenInit never took the hold.
win_map::~win_map() { mHold.release(); }

void win_map::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  mHold.take(false);
  if (mHold.no_stats_yet()) show_child("map_tirels", false);
  const profiles* store = game_profiles();
  // The cast gives null both without a profile store and with one of another type; the time played
  // then counts as 0.
  const auto* player = dynamic_cast<const t5_profiles*>(store);
  const int seconds = player ? player->get_time_played() : 0;
  // Whole hours first, then whole minutes of the rest: 7384 seconds give 2 hours, 184 seconds
  // remain, and those give 3 minutes. The last 4 seconds are dropped.
  const int hours = seconds / 3600;
  const int minutes = (seconds - hours * 3600) / 60;
  std::unique_ptr<TLuaTable> conf(game_script() ? game_script()->GetGlobalTable("stats_conf") : nullptr);
  const int total = int(number(conf.get(), "mana_total"));
  str jewels = game_text("diary_info_pieces", str::FromInt(mHold.pieces_collected()), str::FromInt(total));
  jewels += game_text("diary_info_completion", str::FromInt(mHold.completion_percent()));
  jewels += game_text("diary_info_time", str::FromInt(hours), str::FromInt(minutes));
  mJewelsText.set_text(jewels);
  // The markers stay on the area current when the page opened.
  mMarkersShown = mCurrentArea >= 0 && mCurrentArea < int(mAreas.size());
  // Only the position is copied, so hovering another area later changes mCurrentArea but does not
  // move the markers.
  if (mMarkersShown) {
    float x = 0.0f, y = 0.0f;
    mAreas[size_t(mCurrentArea)]->frames.get_pos(&x, &y);
    mUpperMarker.set_pos(x, y);
    mLowerMarker.set_pos(x, y);
  }
}

// An invalid index or a missing diary leaves the previous selection untouched. The early return
// for the current area matters because Draw calls this on every frame the pointer rests on an
// area, and the picture would otherwise be loaded again each time.
void win_map::select_area(int i) {
  if (i == mCurrentArea) return;
  diary_progress* diary = diary_progress::instance();
  if (!diary || i < 0 || i >= int(diary->area_definitions().size())) return;
  mCurrentArea = i;
  mPictureShown = false;
  const diary_area_def& def = diary->area_definitions()[size_t(i)];
  // An area that lists no chapter shows no picture.
  if (!def.chapters.empty() && diary->has_chapter(def.chapters.front())) {
    load_page_image(mAreaPicture, str(kFolder) + def.picture, "win_map");
    mPictureShown = true;
  }
  // The text follows the picture: an area whose first chapter the player lacks gets an empty text
  // as well.
  mInfoText.set_text(mPictureShown ? game_text(str("area_info_") + def.name) : str());
}

void win_map::Draw() {
  win_base_fx::Draw();
  // One angle drives both markers with opposite signs, so they turn at the same speed in opposite
  // directions.
  mMarkerAngle += game_frame_time() * 0.2f;
  mUpperMarker.set_rotation(mMarkerAngle);
  mLowerMarker.set_rotation(-mMarkerAngle);
  update_weather();
  diary_progress* diary = diary_progress::instance();
  if (!diary) return;
  const mouse_state& mouse = mouse_state::instance();
  // PostDraw prints the areas in ascending order, so the last one lies on top; searching backwards
  // makes the topmost area win where two overlap. The test comes before the decrement, so the
  // unsigned index ends cleanly at 0 and an empty list is skipped. When nothing is hit, the last
  // selected area stays shown.
  for (size_t i = mAreas.size(); i-- > 0;) {
    diary_map_area& area = *mAreas[i];
    if (!diary->is_area_enabled(area.name) || !area.frames.hit_test(mouse.mX, mouse.mY)) continue;
    select_area(int(i));
    break;
  }
}

void win_map::PostDraw() {
  win_base_fx::PostDraw();
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (!renderer) return;
  QM50::T2dScope scope;
  scope.active = renderer->Begin2d();
  // The print order is the stacking order. The map goes first because the areas, markers and stamp
  // lie on it.
  mMap.print();
  diary_progress* diary = diary_progress::instance();
  for (auto& area : mAreas)
    if (diary && diary->is_area_enabled(area->name)) area->frames.print();
  if (mMarkersShown) {
    mLowerMarker.print();
    mUpperMarker.print();
  }
  mMapStamp.print();
  // In sunny weather this prints the map and areas a second time, over the markers and stamp
  // above, and then repeats those itself.
  draw_weather();
  mPictureNote.print();
  // Without the flag, the picture of an area selected earlier would still be printed for one that
  // has none to show.
  if (mPictureShown) mAreaPicture.print();
  mInfoNote.print();
  mInfoText.print();
  mInfoStamp.print();
  mJewelsNote.print();
  mJewelsText.print();
  mJewelsStamp.print();
}

bool win_map::OnAnimate() {
  win_base_fx::OnAnimate();
  // The page keeps the music running from its own timer while the board is paused.
  if (music_manager* music = game_music()) music->update();
  return true;
}
