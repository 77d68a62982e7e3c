#pragma once
// Helpers of the fault suite: files read and written whole, a directory on a
// small tmpfs of its own (root only, tmpfs_dir.h), and runs in a child
// process whose file sizes are limited.

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/calculate_pi.h"
#include "cli_process.h"
#include "test_host.h"
#include "tmpfs_dir.h"

namespace vardis::testing {

// What a directory holds before a run that must not change it.
inline const std::string kEarlierResult = "PI=3.\r\n\r\n14159 (an earlier result)\r\n";
inline const std::string kEarlierRecords = "+ 000h 00m 07s    [  16K]\n- Not calculated. [  32K]\n";

inline void put_earlier_files(const std::filesystem::path& directory) {
  write_file(directory / "pi_data.txt", kEarlierResult);
  write_file(directory / "I", kEarlierRecords);
}

// Taken as the machine's memory: a work array of 2n doubles, so every 64K
// product runs out of core through ix.dat and iy.dat (256 KiB each).
inline constexpr std::uint64_t kOutOfCoreMemory = (2 * 8192 + 5) * 8;

inline RunOptions options_for(const std::filesystem::path& directory, bool in_core) {
  RunOptions options{directory, std::nullopt};
  if (!in_core) options.memory_bytes = kOutOfCoreMemory;
  return options;
}

// What a body run in a child process gave: its exit code and the text it sent back.
struct ChildOutcome {
  int exit_code = -1;
  std::string text;
};

// Runs body(send) in a child process, with files limited to `file_size_limit`
// bytes when given (writes past it fail with EFBIG). `send` passes text back.
inline ChildOutcome run_in_child(std::optional<std::uint64_t> file_size_limit,
                                 const std::function<int(const std::function<void(const std::string&)>&)>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (file_size_limit) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{*file_size_limit, *file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const auto send = [fd = pipe_fds[1]](const std::string& text) {
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
      }
    };
    ::_exit(body(send));
  }
  ::close(pipe_fds[1]);
  ChildOutcome outcome;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    outcome.text.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return outcome;
}

}  // namespace vardis::testing
