#pragma once

#include <cstdint>

// The game's mouse buttons as the game windows record them: record 0 the left button, 1 the
// right. A press stores the point, the window it was delivered to, and sets clicked and down; a
// release stores the pointer's point and clears down.
class mouse_button {
 public:
  void reset();

  float mPressX = -1.0f;
  float mPressY = -1.0f;
  bool mClicked = false;
  bool mDown = false;
  // The window the press was delivered to (null: any reader's).
  const void* mOwner = nullptr;
  // Taken away until the release: no reader sees it clicked or down.
  bool mSwallowed = false;
  // Presses so far, counted on and never reset: a reader that remembers the count tells a new
  // press from one it has seen, also when it came and went between two of its looks.
  uint32_t mPresses = 0;
  // Where the pointer was at the last release, and the releases so far, counted on like the
  // presses: a reader that remembers the count sees a release that came between two of its
  // looks, also when the button is down again by then (the next press within the same frame).
  float mReleaseX = -1.0f;
  float mReleaseY = -1.0f;
  uint32_t mReleases = 0;
};

class mouse_state {
 public:
  // The one game-wide mouse state.
  static mouse_state& instance();

  // While a window reads its input (its draw pass), the presses delivered to another window (a
  // message box over the game) are none of its clicks: they are neither down nor clicked for it.
  class reader_scope {
   public:
    explicit reader_scope(const void* reader);
    ~reader_scope();
    reader_scope(const reader_scope&) = delete;
    reader_scope& operator=(const reader_scope&) = delete;

   private:
    const void* mPrevious;
  };

  // False while input is disabled.
  bool is_down(int button) const;
  // While input is enabled: copies the press point (outputs may be null), returns the clicked
  // flag and clears it. False while disabled.
  bool take_click(int button, float* x, float* y);
  // Whether the button was clicked and the click is still there to take (it is not taken).
  bool clicked(int button, float* x = nullptr, float* y = nullptr) const;
  // The button's count of presses (0 for a button that does not exist).
  uint32_t presses(int button) const;
  // The button's count of releases (0 for a button that does not exist).
  uint32_t releases(int button) const;
  // Takes the press away from every reader until the button is released: a click that closed
  // an open panel does nothing else, nor becomes a drag.
  void swallow(int button);

  // owner: the window the press was delivered to (null: any reader's).
  void press(int button, float x, float y, const void* owner = nullptr);
  // At the pointer's point (the game moves the pointer to each button event's point first).
  void release(int button);
  void move(float x, float y);
  void reset();

  mouse_button mButtons[2];
  bool mInputEnabled = true;
  // The window reading input now (null: outside any window's draw, every press is seen).
  const void* mReader = nullptr;
  float mX = -1.0f;
  float mY = -1.0f;
};
