#include "host/win32/browser.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace host {

bool RunDetached(const char* program, const char* argument) {
  const std::string prog = (program && *program) ? program : "xdg-open";
  const std::string arg = argument ? argument : "";
  char* argv[] = {const_cast<char*>(prog.c_str()), const_cast<char*>(arg.c_str()), nullptr};
  int pipeFd[2];
  if (pipe2(pipeFd, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(pipeFd[0]);
    close(pipeFd[1]);
    return false;
  }
  if (child == 0) {
    // The intermediate child starts the program and ends at once, so nothing is left to reap.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      execvp(argv[0], argv);
      const char failed = 1;
      (void)!write(pipeFd[1], &failed, 1);
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(pipeFd[1]);
  int status = 0;
  waitpid(child, &status, 0);
  // The write end closes on a successful exec; a byte means exec failed.
  char failed = 0;
  const ssize_t n = read(pipeFd[0], &failed, 1);
  close(pipeFd[0]);
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n <= 0;
  if (!ok) std::fprintf(stderr, "host: could not start %s\n", prog.c_str());
  return ok;
}

}  // namespace host
