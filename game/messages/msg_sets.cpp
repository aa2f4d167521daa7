/*
 * Puts a board's message prototypes into the message manager and runs the start-up sequence around
 * that. Each set lists pointers to its own members in an array and registers them one after the
 * other. start_messages ties the two sets together with the developer switches and the kind
 * declarations, and its order of calls decides both the message indexes and what the dump
 * contains.
 */
#include "messages/msg_sets.h"

#include "base/kind_hierarchy.h"
#include "messages/message_manager.h"

void msg_generic_set::register_all(message_mngr& mngr) {
  // Position in this list is the message's index: on a fresh manager mPosSet gets 1 and
  // mDoorSetScene 77. An entry put in the middle moves those after it, and one put at the end
  // still moves the board's set. Members are passed by pointer, so the set must live as long as
  // the manager uses them.
  message* const all[] = {
      &mPosSet,
      &mPosCornerSet,
      &mPrintAt,
      &mAlphaSet,
      &mScaleSet,
      &mScaleXySet,
      &mRotationSet,
      &mColorSet,
      &mXQ,
      &mYQ,
      &mXCornerQ,
      &mYCornerQ,
      &mDxQ,
      &mDyQ,
      &mRotationQ,
      &mAlphaQ,
      &mClickableSet,
      &mFlipSet,
      &mClick,
      &mClickXQ,
      &mClickYQ,
      &mActivate,
      &mActiveQ,
      &mStringSet,
      &mStringPlainSet,
      &mUseQ,
      &mFreeSet,
      &mFreeQ,
      &mSimpleDragNfo,
      &mSpeedSet,
      &mPlaySet,
      &mBackwardSet,
      &mBackwardSwitch,
      &mRewind,
      &mLoadAnimGfx,
      &mHardReturn,
      &mUsableUsedByQ,
      &mUsableAllowUse,
      &mUsableReject,
      &mUsableNoDeactivate,
      &mAddUse,
      &mRestoreUses,
      &mSetUses,
      &mUsesQ,
      &mMakeUse,
      &mAddItemReject,
      &mSetSprite,
      &mNumSpritesQ,
      &mSetCrop,
      &mCropCalib,
      &mLoadSpr,
      &mStateSet,
      &mStateQ,
      &mSpinArrive,
      &mAnglesSet,
      &mOnDragBeginInfo,
      &mOnDragBeginReturnObj,
      &mOnDragEndInfo,
      &mOnDragEndReturnObj,
      &mOnDragLeaveInfo,
      &mGridAddPair,
      &mGridObjQ,
      &mGridItemQ,
      &mGridPutItemQ,
      &mGridSlotClear,
      &mGridSlotBlock,
      &mGridSlotAdd,
      &mGridReset,
      &mGridSlotXQ,
      &mGridSlotYQ,
      &mGridReactGet,
      &mGridReactAllow,
      &mGridReactChooseObj,
      &mGridReactShift,
      &mGridSlotQ,
      &mGridPaintSet,
      &mDoorSetScene,
  };
  for (message* m : all) mngr.register_message(m);
}

void msg_board_set::register_all(message_mngr& mngr) {
  // Registered after the 77 generic messages, these take indexes 78 to 96.
  message* const all[] = {
      &mZoomSet,       &mZoomGet,      &mFramePosSet,         &mViewReset,        &mLinkObject,
      &mLinkObjectExt, &mMapAreaAdd,   &mMapAreaEnable,       &mMapFocusAt,       &mMapWorldToScreen,
      &mMapTravel,     &mMapSetSignal, &mMapCheckPendingTrip, &mPrintJigsawPiece, &mJigsawSetPiece,
      &mSkipCoded,     &mFollowMouse,  &mConstellationSet,    &mMatching,
  };
  for (message* m : all) mngr.register_message(m);
}

void start_messages(message_mngr& mngr, msg_generic_set& generic, msg_board_set& board, bool developer) {
  generic.register_all(mngr);
  // Has to stay above board.register_all; placed after it, the dump would cover 96 messages
  // instead of 77.
  if (developer) mngr.dump_to_file();
  mngr.set_kind_check(developer);
  mngr.set_developer_mode(developer);
  declare_base_kind_hierarchy(mngr);
  declare_object_kind_hierarchy(mngr);
  board.register_all(mngr);
  declare_game_board_kind_hierarchy(mngr);
}
