#include <SDL2/SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/win32/window_internal.h"

namespace host {
namespace window_internal {
namespace {

// Termination requests (SIGTERM, SIGINT): the first one is taken by the message pump, which
// ends the main loop in order; a second one ends the process at once, also when the main thread
// no longer pumps (a script in an endless loop).
std::atomic<int> gTerminationRequests{0};
std::atomic<int> gTerminationSignal{0};
bool gTerminationTaken = false;

void OnTerminationSignal(int sig) {
  if (gTerminationRequests.fetch_add(1) > 0) {
    static const char kText[] = "host window: second termination request: the program ends at once\n";
    const ssize_t n = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)n;
    signal(sig, SIG_DFL);
    raise(sig);  // delivered when this handler returns: the default action ends the process
    return;
  }
  gTerminationSignal = sig;
}

}  // namespace

void TakeTerminationRequest() {
  const int sig = gTerminationSignal.load();
  if (sig == 0 || gTerminationTaken) return;
  gTerminationTaken = true;
  Log(sig == SIGINT ? "SIGINT" : "SIGTERM", ": the program ends (a second request ends it at once)");
  PostQuitMessage(0);
}

}  // namespace window_internal

using namespace window_internal;

void InstallTerminationHandlers() {
  gTerminationRequests = 0;
  gTerminationSignal = 0;
  gTerminationTaken = false;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // The video library would otherwise turn them into a quit event of its own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

int GetTerminationSignal() { return gTerminationSignal.load(); }

}  // namespace host
