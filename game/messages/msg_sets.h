#pragma once

// The message prototypes the board owns: the generic set every board registers and the set the
// game board adds for its puzzles. A message's index is its registration position, so the
// registration order below is fixed.

#include "messages/msg_anim_drag.h"
#include "messages/msg_board.h"
#include "messages/msg_entity.h"
#include "messages/msg_grid.h"
#include "messages/msg_item.h"
#include "messages/msg_object.h"

class message_mngr;

// The 77 generic messages.
struct msg_generic_set {
  msg_pos_set mPosSet;
  msg_pos_corner_set mPosCornerSet;
  msg_print_at mPrintAt;
  msg_alpha_set mAlphaSet;
  msg_scale_set mScaleSet;
  msg_scale_xy_set mScaleXySet;
  msg_rotation_set mRotationSet;
  msg_color_set mColorSet;
  msg_x_q mXQ;
  msg_y_q mYQ;
  msg_x_corner_q mXCornerQ;
  msg_y_corner_q mYCornerQ;
  msg_dx_q mDxQ;
  msg_dy_q mDyQ;
  msg_rotation_q mRotationQ;
  msg_alpha_q mAlphaQ;
  msg_clickable_set mClickableSet;
  msg_flip_set mFlipSet;
  msg_click mClick;
  msg_click_x_q mClickXQ;
  msg_click_y_q mClickYQ;
  msg_activate mActivate;
  msg_active_q mActiveQ;
  msg_string_set mStringSet;
  msg_string_plain_set mStringPlainSet;
  msg_use_q mUseQ;
  msg_free_set mFreeSet;
  msg_free_q mFreeQ;
  msg_simple_drag_nfo mSimpleDragNfo;
  msg_speed_set mSpeedSet;
  msg_play_set mPlaySet;
  msg_backward_set mBackwardSet;
  msg_backward_switch mBackwardSwitch;
  msg_rewind mRewind;
  msg_load_anim_gfx mLoadAnimGfx;
  msg_hard_return mHardReturn;
  msg_usable_used_by_q mUsableUsedByQ;
  msg_usable_allow_use mUsableAllowUse;
  msg_usable_reject mUsableReject;
  msg_usable_no_deactivate mUsableNoDeactivate;
  msg_add_use mAddUse;
  msg_restore_uses mRestoreUses;
  msg_set_uses mSetUses;
  msg_uses_q mUsesQ;
  msg_make_use mMakeUse;
  msg_add_item_reject mAddItemReject;
  msg_set_sprite mSetSprite;
  msg_num_sprites_q mNumSpritesQ;
  msg_set_crop mSetCrop;
  msg_crop_calib mCropCalib;
  msg_load_spr mLoadSpr;
  msg_state_set mStateSet;
  msg_state_q mStateQ;
  msg_spin_arrive mSpinArrive;
  msg_angles_set mAnglesSet;
  msg_on_drag_begin_info mOnDragBeginInfo;
  msg_on_drag_begin_return_obj mOnDragBeginReturnObj;
  msg_on_drag_end_info mOnDragEndInfo;
  msg_on_drag_end_return_obj mOnDragEndReturnObj;
  msg_on_drag_leave_info mOnDragLeaveInfo;
  msg_grid_add_pair mGridAddPair;
  msg_grid_obj_q mGridObjQ;
  msg_grid_item_q mGridItemQ;
  msg_grid_put_item_q mGridPutItemQ;
  msg_grid_slot_clear mGridSlotClear;
  msg_grid_slot_block mGridSlotBlock;
  msg_grid_slot_add mGridSlotAdd;
  msg_grid_reset mGridReset;
  msg_grid_slot_x_q mGridSlotXQ;
  msg_grid_slot_y_q mGridSlotYQ;
  msg_grid_react_get mGridReactGet;
  msg_grid_react_allow mGridReactAllow;
  msg_grid_react_choose_obj mGridReactChooseObj;
  msg_grid_react_shift mGridReactShift;
  msg_grid_slot_q mGridSlotQ;
  msg_grid_paint_set mGridPaintSet;
  msg_door_set_scene mDoorSetScene;

  // Registers every message in the fixed order (indexes 1 to 77 on a fresh manager).
  void register_all(message_mngr& mngr);
};

// The 19 messages of the game board.
struct msg_board_set {
  msg_zoom_set mZoomSet;
  msg_zoom_get mZoomGet;
  msg_frame_pos_set mFramePosSet;
  msg_view_reset mViewReset;
  msg_link_object mLinkObject;
  msg_link_object_ext mLinkObjectExt;
  msg_map_area_add mMapAreaAdd;
  msg_map_area_enable mMapAreaEnable;
  msg_map_focus_at mMapFocusAt;
  msg_map_world_to_screen mMapWorldToScreen;
  msg_map_travel mMapTravel;
  msg_map_set_signal mMapSetSignal;
  msg_map_check_pending_trip mMapCheckPendingTrip;
  msg_print_jigsaw_piece mPrintJigsawPiece;
  msg_jigsaw_set_piece mJigsawSetPiece;
  msg_skip_coded mSkipCoded;
  msg_follow_mouse mFollowMouse;
  msg_constellation_set mConstellationSet;
  msg_matching mMatching;

  // Registers every message in the fixed order (the indexes after the generic set).
  void register_all(message_mngr& mngr);
};

// The start-up of a board's messages: the generic set registered; in developer mode the dump
// "user:messages.txt" (of the generic set) written and the kind check on, otherwise off; the entity
// and object kinds declared; then the game board's set registered and its puzzle kinds declared.
void start_messages(message_mngr& mngr, msg_generic_set& generic, msg_board_set& board, bool developer);
