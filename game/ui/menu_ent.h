#pragma once

// The debug menu bar along the top of the screen: headers that open drop-down lists of
// entries; picking an entry calls its menu's callback with the entry's index. One entity
// covering the screen in a layer of its own takes the clicks while the bar is enabled (while
// the developer console is open). Developer builds only.

#ifdef KS_DEVELOPER_BUILD

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "entities/ent_2d.h"

namespace QM50 {
class TTextGraphic;
}
class ent_handler;

class menu_callback {
 public:
  virtual ~menu_callback() = default;
  virtual void select(int32_t index) = 0;
  // An empty name ends the list.
  virtual QM50::str item_name(int32_t index) = 0;
};

struct menu_entry {
  QM50::str name;
  menu_callback* callback = nullptr;  // the bar takes it
};

// One drop-down list: columns of 35 entries, 200 pixels wide, sliding down from under the bar.
class menu_ent_item {
 public:
  static constexpr int32_t kRows = 35;
  static constexpr float kColumnWidth = 200.0f;
  static constexpr float kRowHeight = 15.0f;
  static constexpr float kBarHeight = 20.0f;

  menu_ent_item();
  ~menu_ent_item();
  void draw();
  // The entry under the point; -1 for none (closed, left of or above the list, past the end).
  int32_t hit_item(float px, float py) const;
  void open();
  void close() { mOpen = false; }

  std::vector<QM50::str> entries;
  bool is_open() const { return mOpen; }
  float x = 0.0f, y = kBarHeight;

 private:
  bool mOpen = false;
  std::unique_ptr<QM50::TTextGraphic> mText;
  float mOpenTime = 0.0f;
};

class menu_ent : public ent_2d {
 public:
  static constexpr float kBarHeight = 20.0f;

  menu_ent();
  ~menu_ent() override;

  void create_text();
  // Covers the screen in a new layer of the handler (default validator).
  void attach(ent_handler* handler);
  // The handler layer attach added (-1 before or without a handler).
  int layer() const { return mLayer; }
  void set_enabled(bool on);
  bool is_enabled() const { return mEnabled; }
  // The position the handler passes is relative to the entity's.
  void click(float dx, float dy) override;
  void add_menu(const menu_entry& entry);
  void remove_menu(const QM50::str& name);
  // Once per frame, before the console.
  void draw();

  struct header {
    QM50::str name;  // the menu name and one space
    int32_t width = 0;
    std::unique_ptr<menu_ent_item> menu;
    std::unique_ptr<menu_callback> callback;
  };
  const std::list<header>& headers() const { return mHeaders; }
  // The header of that menu name (without the space); null when none.
  const header* find(const QM50::str& name) const;
  bool click_pending() const { return mClickPending; }

 private:
  menu_ent* mClickTarget = nullptr;
  std::list<header> mHeaders;
  bool mEnabled = false;
  std::unique_ptr<QM50::TTextGraphic> mBarText;
  float mClickX = 0.0f, mClickY = 0.0f;
  bool mClickPending = false;
  int mLayer = -1;
};

#endif  // KS_DEVELOPER_BUILD
