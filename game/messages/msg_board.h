#pragma once

// The messages the game board adds for its puzzle objects: the map (zoom, view, linked objects,
// areas, trips), the jigsaw, the coded lock and the telescope. The map and the telescope have no
// parent kind, so they take their own messages only.

#include <cstdint>

#include "core/base/str.h"
#include "messages/msg_base.h"
#include "properties/object_link.h"

namespace QM50 {
class TLuaTable;
}

// Kind ids of the puzzle objects these messages are for.
inline constexpr int32_t kKindCoded = 31;
inline constexpr int32_t kKindMap = 33;
inline constexpr int32_t kKindJigsaw = 34;
inline constexpr int32_t kKindTele = 36;

class msg_zoom_set : public message {
 public:
  msg_zoom_set();
  void apply(entity* target) override;

  float mZ = 0.0f;
};

class msg_zoom_get : public message {
 public:
  msg_zoom_get();
  void apply(entity* target) override;

  float mReply = 0.0f;
};

class msg_frame_pos_set : public message {
 public:
  msg_frame_pos_set();
  void apply(entity* target) override;

  float mX = 0.0f;
  float mY = 0.0f;
};

class msg_view_reset : public message {
 public:
  msg_view_reset();
  void apply(entity* target) override;
};

class msg_link_object : public message {
 public:
  msg_link_object();
  void apply(entity* target) override;

  object_link mObj;
};

class msg_link_object_ext : public message {
 public:
  msg_link_object_ext();
  void apply(entity* target) override;

  object_link mObj;
  float mX = 0.0f;
  float mY = 0.0f;
};

class msg_map_area_add : public message {
 public:
  msg_map_area_add();
  void apply(entity* target) override;

  QM50::TLuaTable* mArea = nullptr;
};

class msg_map_area_enable : public message {
 public:
  msg_map_area_enable();
  void apply(entity* target) override;

  int32_t mAIdx = 0;
  bool mEnableCmd = false;
};

class msg_map_focus_at : public message {
 public:
  msg_map_focus_at();
  void apply(entity* target) override;

  float mX = 0.0f;
  float mY = 0.0f;
};

class msg_map_world_to_screen : public message {
 public:
  msg_map_world_to_screen();
  void apply(entity* target) override;

  QM50::TLuaTable* mTab = nullptr;
};

class msg_map_travel : public message {
 public:
  msg_map_travel();
  void apply(entity* target) override;

  int32_t mAIdx = 0;
};

class msg_map_set_signal : public message {
 public:
  msg_map_set_signal();
  void apply(entity* target) override;

  float mX = 0.0f;
  float mY = 0.0f;
};

class msg_map_check_pending_trip : public message {
 public:
  msg_map_check_pending_trip();
  void apply(entity* target) override;
};

class msg_print_jigsaw_piece : public message {
 public:
  msg_print_jigsaw_piece();
  void apply(entity* target) override;

  int32_t mPiece = 0;
  float mX = 0.0f;
  float mY = 0.0f;
  float mS = 0.0f;
  float mA = 0.0f;
};

class msg_jigsaw_set_piece : public message {
 public:
  msg_jigsaw_set_piece();
  void apply(entity* target) override;

  int32_t mPiece = 0;
};

class msg_skip_coded : public message {
 public:
  msg_skip_coded();
  void apply(entity* target) override;
};

class msg_follow_mouse : public message {
 public:
  msg_follow_mouse();
  void apply(entity* target) override;

  bool mFollow = false;
};

class msg_constellation_set : public message {
 public:
  msg_constellation_set();
  void apply(entity* target) override;

  QM50::str mName;
};

class msg_matching : public message {
 public:
  msg_matching();
  void apply(entity* target) override;

  bool mReply = false;
};
