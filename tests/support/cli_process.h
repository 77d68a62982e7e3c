#pragma once
// One run of a program of this build as its own process: stdin from
// /dev/null, stdout and stderr into files of a scratch directory of its own
// (or stdout into a pipe the test reads and can close), with a file-size
// limit of its own when asked.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_host.h"

extern char** environ;

namespace vardis::testing {

struct ProcessOptions {
  // Writes that would make a file longer fail (the process's RLIMIT_FSIZE,
  // `ulimit -f`); the program itself decides what SIGXFSZ does.
  std::optional<std::uint64_t> file_size_limit;
  // stdout into a pipe: read_out_line() and close_out() instead of out().
  bool out_to_pipe = false;
  // Where the process starts (empty: here) and its whole environment (empty:
  // this process's own).
  std::filesystem::path directory;
  std::vector<std::string> environment;
};

class CliProcess {
 public:
  CliProcess(std::string program, std::vector<std::string> args, ProcessOptions options = {}) {
    std::vector<char*> argv{program.data()};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto out = output_ / "stdout", err = output_ / "stderr";
    std::vector<char*> envp;
    for (auto& variable : options.environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    char* const* environment = options.environment.empty() ? environ : envp.data();
    int pipe_fds[2] = {-1, -1};
    if (options.out_to_pipe && ::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("cannot start " + program);
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      const int in_fd = ::open("/dev/null", O_RDONLY);
      const int out_fd = options.out_to_pipe ? pipe_fds[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::dup2(in_fd, STDIN_FILENO) < 0 ||
          ::dup2(out_fd, STDOUT_FILENO) < 0 || ::dup2(err_fd, STDERR_FILENO) < 0)
        ::_exit(127);
      if (options.file_size_limit) {
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
      }
      if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(127);
      ::execve(argv[0], argv.data(), environment);
      ::_exit(127);
    }
    if (options.out_to_pipe) {
      ::close(pipe_fds[1]);
      out_pipe_ = pipe_fds[0];
    }
  }
  ~CliProcess() {
    close_out();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  void signal(int signal_number) const { ::kill(pid_, signal_number); }
  pid_t pid() const { return pid_; }
  // The exit status, or 1000 + the number of the signal that ended it.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  std::string out() const { return read_file(output_ / "stdout"); }
  std::string err() const { return read_file(output_ / "stderr"); }

  // With out_to_pipe: the next line of stdout without its line feed;
  // nothing at the end of the output.
  std::optional<std::string> read_out_line() {
    std::string line;
    for (char c; ::read(out_pipe_, &c, 1) == 1;) {
      if (c == '\n') return line;
      line += c;
    }
    return std::nullopt;
  }
  // Stops reading stdout, as `| head -1` does once it has its line.
  void close_out() {
    if (out_pipe_ >= 0) ::close(out_pipe_);
    out_pipe_ = -1;
  }

 private:
  ScratchDir output_;
  pid_t pid_ = -1;
  int out_pipe_ = -1;
};

}  // namespace vardis::testing
