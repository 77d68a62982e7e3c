#pragma once
// Runs `body` in a child process whose files may not grow past `bytes`
// (writes beyond fail with EFBIG); returns the child's exit code.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

namespace vardis::testing {

template <typename Body>
int exit_code_with_file_size_limit(std::uint64_t bytes, Body body) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vardis::testing
