#pragma once

// The board's break manager: break objects (stories, speakers, notes) queue here and run one at
// a time. While any is queued the manager is clickable over the gaming area, above the scene
// and the inventory, so every click there reaches the object in front; the game stays in the
// break state until the last one has finished. The queue does not own its objects: an object
// deleted while queued (its scene unloaded) is dropped, and when it was the one running the
// next one starts, or the game goes back to play. An object whose scene leaves the screen ends
// without finishing. A break that ends while a scene change is under way (a story's
// on_story_read calling move) leaves the change to lead back to play.

#include <cstdint>
#include <deque>
#include <memory>

#include "entities/ent_2d.h"

class board;
class obj_break;
class object;

class ent_break_mngr : public ent_2d {
 public:
  ent_break_mngr();
  ~ent_break_mngr() override;
  ent_break_mngr(const ent_break_mngr&) = delete;
  ent_break_mngr& operator=(const ent_break_mngr&) = delete;

  // Covers the rectangle centred on (x, y) and puts itself on a layer of its own in the board's
  // entity handler, with the board's click blocker as validator.
  void start(board* b, float x, float y, int32_t width, int32_t height);
  // Takes the manager off the handler (the handler may outlive the board).
  void stop();
  // Appends the object (once); the first one queued starts at once and requests state break.
  void queue(obj_break* o);
  // A click relative to the manager's centre.
  void click(float dx, float dy) override;
  // A click in screen coordinates, handed to the front object.
  void on_click(float x, float y);
  // Once per frame: objects deleted while queued leave the queue.
  void update() override;
  // The board shows the scene s: queued objects of any other scene, or of every scene when s was
  // on screen already, leave the queue; the running one ends without finishing (break_abandon)
  // and the darkener goes.
  void scene_shown(const entity* s);

  size_t queued() const { return mQueue.size(); }
  // The running object; null when none (or when it has been deleted).
  obj_break* front() const;
  int layer() const { return mLayer; }

 private:
  struct entry {
    obj_break* obj = nullptr;
    std::weak_ptr<object*> alive;
  };
  // Drops deleted objects; when the front went, starts the next or ends the break.
  void drop_deleted();
  // The front object starts; the break state learns its name.
  void start_front(bool request_state);
  void end_break();
  // The running object left the queue unfinished: the next starts, or the break ends.
  void front_went();

  std::deque<entry> mQueue;
  // The name of the scene shown last: a scene shown again is told from one newly shown.
  QM50::str mShownScene;
  int mLayer = -1;
  board* mBoard = nullptr;
};
