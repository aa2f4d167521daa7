/*
 * Holds the arguments and answers of the puzzle messages as public members during a send. Each
 * class derives from message_to with the interface it needs, so apply turns away a target that
 * doesn't implement that interface before act runs. The kind constants serve a separate, earlier
 * check: declare stores them, and the manager looks at the target's kind first. Members start at
 * the same values that absent keys produce.
 */
#pragma once

// The messages the game board adds for its puzzle objects: the map (zoom, view, linked objects,
// areas, trips), the jigsaw, the coded lock and the telescope. The map and the telescope have no
// parent kind, so they take their own messages only.

#include <cstdint>

#include "core/base/str.h"
#include "messages/msg_base.h"
#include "objects/msg_targets.h"
#include "properties/object_link.h"

namespace QM50 {
// A forward declaration is enough, as this header only stores pointers to tables.
class TLuaTable;
}

// Kind ids of the puzzle objects these messages are for.
inline constexpr int32_t kKindCoded = 31;
// Has to agree with the kind the map object reports, since the manager checks it before apply is
// called.
inline constexpr int32_t kKindMap = 33;
inline constexpr int32_t kKindJigsaw = 34;
inline constexpr int32_t kKindTele = 36;

class msg_zoom_set : public message_to<msg_map_target> {
 public:
  msg_zoom_set();

  float mZ = 0.0f;

 private:
  void act(msg_map_target& target) override;
};

class msg_zoom_get : public message_to<msg_map_target> {
 public:
  msg_zoom_get();

  // Written by act and turned into text by reply_text; read_args leaves it alone because its field
  // is named reply.
  float mReply = 0.0f;

 private:
  void act(msg_map_target& target) override;
};

class msg_frame_pos_set : public message_to<msg_map_target> {
 public:
  msg_frame_pos_set();

  float mX = 0.0f;
  float mY = 0.0f;

 private:
  void act(msg_map_target& target) override;
};

class msg_view_reset : public message_to<msg_map_target> {
 public:
  msg_view_reset();

 private:
  void act(msg_map_target& target) override;
};

class msg_link_object : public message_to<msg_map_target> {
 public:
  msg_link_object();

  object_link mObj;

 private:
  void act(msg_map_target& target) override;
};

class msg_link_object_ext : public message_to<msg_map_target> {
 public:
  msg_link_object_ext();

  object_link mObj;
  float mX = 0.0f;
  float mY = 0.0f;

 private:
  void act(msg_map_target& target) override;
};

class msg_map_area_add : public message_to<msg_map_target> {
 public:
  msg_map_area_add();

  // Belongs to the message once a send fills it: release_tables deletes it and sets it back to
  // null. It must start as null, since read_args calls release_tables before the first read and
  // would otherwise delete a garbage pointer.
  QM50::TLuaTable* mArea = nullptr;

 private:
  void act(msg_map_target& target) override;
};

class msg_map_area_enable : public message_to<msg_map_target> {
 public:
  msg_map_area_enable();

  int32_t mAIdx = 0;
  bool mEnableCmd = false;

 private:
  void act(msg_map_target& target) override;
};

class msg_map_focus_at : public message_to<msg_map_target> {
 public:
  msg_map_focus_at();

  float mX = 0.0f;
  float mY = 0.0f;

 private:
  void act(msg_map_target& target) override;
};

class msg_map_world_to_screen : public message_to<msg_map_target> {
 public:
  msg_map_world_to_screen();

  // Serves as input and output: act reads x and y from it and then overwrites them. It is freed in
  // the same way as msg_map_area_add::mArea.
  QM50::TLuaTable* mTab = nullptr;

 private:
  void act(msg_map_target& target) override;
};

class msg_map_travel : public message_to<msg_map_target> {
 public:
  msg_map_travel();

  // Counts from 1 according to the description scripts see, so the initial 0 names no area.
  int32_t mAIdx = 0;

 private:
  void act(msg_map_target& target) override;
};

class msg_map_set_signal : public message_to<msg_map_target> {
 public:
  msg_map_set_signal();

  float mX = 0.0f;
  float mY = 0.0f;

 private:
  void act(msg_map_target& target) override;
};

class msg_map_check_pending_trip : public message_to<msg_map_target> {
 public:
  msg_map_check_pending_trip();

 private:
  void act(msg_map_target& target) override;
};

class msg_print_jigsaw_piece : public message_to<msg_jigsaw_target> {
 public:
  msg_print_jigsaw_piece();

  int32_t mPiece = 0;
  float mX = 0.0f;
  float mY = 0.0f;
  float mS = 0.0f;
  float mA = 0.0f;

 private:
  void act(msg_jigsaw_target& target) override;
};

class msg_jigsaw_set_piece : public message_to<msg_jigsaw_target> {
 public:
  msg_jigsaw_set_piece();

  int32_t mPiece = 0;

 private:
  void act(msg_jigsaw_target& target) override;
};

// Has no fields, so read_args has nothing to fill and the send itself is the whole request.
class msg_skip_coded : public message_to<msg_coded_target> {
 public:
  msg_skip_coded();

 private:
  void act(msg_coded_target& target) override;
};

class msg_follow_mouse : public message_to<msg_tele_target> {
 public:
  msg_follow_mouse();

  bool mFollow = false;

 private:
  void act(msg_tele_target& target) override;
};

class msg_constellation_set : public message_to<msg_tele_target> {
 public:
  msg_constellation_set();

  QM50::str mName;

 private:
  void act(msg_tele_target& target) override;
};

class msg_matching : public message_to<msg_tele_target> {
 public:
  msg_matching();

  bool mReply = false;

 private:
  void act(msg_tele_target& target) override;
};
