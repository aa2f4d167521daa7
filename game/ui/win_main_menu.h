#pragma once

// The main menu window ("menu_window"): welcomes the current player, creates the first player,
// tells the player once when the session cannot save, hides the buttons whose content or
// service is missing, plays the menu music, stands still while the application is in the
// background and runs the storm behind its buttons.

#include <cstdint>

#include "core/base/str.h"
#include "ui/main_menu_storm.h"
#include "ui/win_base_fx.h"

class win_main_menu : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_main_menu(); }
  static QM50::TWindowClassId ClassId() { return &win_main_menu::Create; }

  // The eight menu buttons, in the order they are enabled and disabled.
  static constexpr const char* kButtons[] = {"main_menu_play",    "main_menu_help",    "main_menu_hiscores",
                                             "main_menu_users",   "main_menu_quit",    "main_menu_options",
                                             "main_menu_xsell",   "main_menu_more_tirel"};

  // Sets the Lua globals create_first_user (name) and set_welcome_name ().
  win_main_menu();
  // Clears the Lua globals, removes the music context, then the storm goes.
  ~win_main_menu() override;

  const char* GetClassName() const override { return "win_main_menu"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void PostChildrenInit(QM50::TWindowStyle& style) override;
  void Draw() override;
  // Activation change (type 1000): inactive unless the name is exactly "activate".
  bool OnMessage(QM50::TMessage* message) override;
  // Redraw timer: the music is updated here, as no board runs under the menu.
  bool OnAnimate() override;

  void set_buttons_enabled(bool enabled);
  // The welcome line: with the current player's name once a player exists.
  void set_welcome_name();
  // Adds a player with that name, selects it and stores it in the options.
  void create_first_user(const QM50::str& name);
  // A requester over the menu with the string-table labels title and body.
  void show_notice(const QM50::str& title, const QM50::str& body);

  int32_t music_context() const { return mMusicContext; }
  main_menu_storm& storm() { return mStorm; }

 private:
  int32_t mMusicContext = 0;
  main_menu_storm mStorm;
};

// The window when it is a main menu window, else null.
template <class T>
T* cast_window(QM50::TWindow* window) {
  return window && window->IsKindOf(T::ClassId()) ? static_cast<T*>(window) : nullptr;
}
