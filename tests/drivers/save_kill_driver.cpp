// A game that saves again and again, for the crash-safety test: the real board with its save
// modules, the persistence manager and the preferences database file of the user folder given.
//
//   save_kill_driver <folder> [assets folder]
//
// It resumes the saved game of <folder>/user (a new game when there is none), checks that every
// part of it belongs to one save, and prints "R <generation> <ok|MIXED> <cut|whole> <details>".
// Then, for generation g = resumed + 1, + 2, ..., it changes the game so that every saved table
// holds g (the global and group level variables, a value of an object in each scene, the item
// held in the inventory bar, the click-block counter and, by its parity, the current scene), saves with the marker
// through the board's updates and prints "S <g>" once the save job has ended. It runs until it
// is killed.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/game_globals.h"
#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/base/debuglog.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/script/script.h"
#include "objects/obj_get.h"
#include "objects/obj_item.h"
#include "persist/profiles.h"

using QM50::str;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<QM50::TScript> gScript;
std::unique_ptr<t5_board> gBoard;

void frame() {
  set_game_frame_time(0.05f);
  gBoard->update();
  // The fade darkener moves in the draw pass (nothing is drawn without a renderer).
  gBoard->draw_scene();
}

double lua_number(const std::string& expression) {
  gScript->DoLuaString(("h26s_probe = " + expression).c_str());
  return gScript->GetGlobalNumber("h26s_probe");
}

object* find(const char* scene_name, const char* object_name) {
  scene* s = gBoard->find_scene(scene_name);
  return s ? s->find(object_name) : nullptr;
}

// The generation a text "g<n>" names; -1 for anything else, 0 for an empty text.
long generation_of(const str& text) {
  if (text.IsEmpty()) return 0;
  if (text.c_str()[0] != 'g') return -1;
  return std::strtol(text.c_str() + 1, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: save_kill_driver <folder> [assets folder]\n");
    return 2;
  }
  const fs::path root = fs::absolute(argv[1]);
  const fs::path assets = fs::absolute(argc > 2 ? argv[2] : "assets");
  fs::create_directories(root / "user");
  fs::create_directories(root / "log");
  QM50::OpenLog((root / "log").c_str());
  fs::current_path(assets.parent_path());
  QM50::FileIndexClear();
  QM50::SetFileRoots(str((root / "user").c_str()), str(), str());
  QM50::FileIndexBuild();
  get_path_helper().init();
  get_path_helper().set_slot(get_path_helper().add_slot(), str("::") + assets.c_str() + "/");
  QM50::TSettings::Set("encryptionkey", "a2lsbC10ZXN0");
  set_screen_size(1024, 768);

  profiles store;
  store.init(true);
  set_game_profiles(&store);
  if (store.get_num_users() == 0) store.add_user("Kim");
  store.select_user(0);

  gScript = std::make_unique<QM50::TScript>();
  set_game_script(gScript.get());
  gScript->DoFile("settings.lua");
  gBoard = std::make_unique<t5_board>();
  gBoard->init("game", "lv");
  gBoard->start_game("airship1", false, true, false);
  for (int i = 0; i < 200 && (gBoard->persistence_status() != pers_manager::kIdle || !gBoard->get_current_scene() ||
                              gBoard->states().root_id() != kStateGame);
       ++i)
    frame();

  // What the resumed game holds, part by part.
  auto* get = dynamic_cast<obj_get*>(find("airship1", "crank_get"));
  obj_item* crank = gBoard->items().find("crank");
  object* deck = find("airship2", "deck_background");
  const long g = long(lua_number("lv_g.gen or 0"));
  const long lv = long(lua_number("lv.gen or 0"));
  const long cabin_text = get ? generation_of(get->get_free_text()) : -2;
  const long deck_text = deck ? generation_of(deck->get_free_text()) : 0;
  const long item_text = crank ? generation_of(crank->get_free_text()) : -2;
  const long block = gBoard->allow_click_counter();
  const str current = gBoard->current_scene_name();
  const char* expected_scene = g % 2 ? "airship2" : "airship1";
  bool ok = lv == g && cabin_text == g && item_text == g && block == g % 5 && current == expected_scene &&
            gBoard->states().root_id() == kStateGame;
  // Before the first save the deck is not loaded and the crank not taken.
  if (g >= 1) ok = ok && deck_text == g && crank && gBoard->inventory().item_at(0) == crank;
  std::printf("R %ld %s %s lv_g=%ld lv=%ld cabin=%ld deck=%ld item=%ld block=%ld scene=%s\n", g, ok ? "ok" : "MIXED",
              gBoard->persistence().last_save_cut_short() ? "cut" : "whole", g, lv, cabin_text, deck_text, item_text,
              block, current.c_str());
  std::fflush(stdout);
  if (!ok) {
    std::fprintf(stderr, "saved scene list: %s\nsaved state: %s\n",
                 gBoard->persistence().read_entry("game_spec").c_str(),
                 gBoard->persistence().read_entry("game_state").c_str());
    std::_Exit(1);
  }

  // The crank is taken once, in the first game.
  if (get && !get->is_already_get()) get->click(0, 0);
  for (long n = g + 1;; ++n) {
    const char* target = n % 2 ? "airship2" : "airship1";
    // The deck is loaded by the door's scene change the first time, then entered directly.
    if (!gBoard->find_scene(target)) {
      gBoard->change_scene(target, false, false, false);
      for (int i = 0; i < 200 && !(gBoard->states().root_id() == kStateGame && gBoard->current_scene_name() == target);
           ++i)
        frame();
    } else {
      gBoard->go_to_scene(target, true);
    }
    const std::string text = "g" + std::to_string(n);
    gScript->DoLuaString(("lv_g.gen = " + std::to_string(n) + "; lv.gen = " + std::to_string(n)).c_str());
    if (object* o = find("airship1", "crank_get")) o->set_free_text(text.c_str());
    if (object* o = find("airship2", "deck_background")) o->set_free_text(text.c_str());
    if (crank) crank->set_free_text(text.c_str());
    gBoard->set_allow_click_counter(int32_t(n % 5));
    gBoard->save_game(nullptr, true);
    // A frame a millisecond until the save has ended: its commit runs on the database's worker.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (gBoard->persistence().is_saving() && std::chrono::steady_clock::now() < give_up) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (gBoard->persistence().is_saving()) {
      std::printf("E save %ld did not end\n", n);
      std::fflush(stdout);
      std::_Exit(1);
    }
    if (std::getenv("KS_SAVE_KILL_VERBOSE"))
      std::fprintf(stderr, "save %ld: %zu scenes, current %s, state %d\n", n, gBoard->scene_count(),
                   gBoard->current_scene_name().c_str(), gBoard->states().root_id());
    std::printf("S %ld\n", n);
    std::fflush(stdout);
  }
}
