#pragma once
// The terminal's side of a run: log lines on a stream, an optional live
// progress line on stderr, message boxes as "caption: text" on stderr, and
// SIGINT, SIGTERM, SIGHUP and SIGPIPE as the Stop command.

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "driver/progress.h"
#include "platform/host.h"

namespace vardis::cli {

// The name every message of the program on stderr starts with: "vardis-cli: ...".
inline constexpr std::string_view kProgram = "vardis-cli";

// A file error ("cannot create ia.dat: Permission denied", perhaps followed
// by "; what became of the run") with the folder of the file, absolute, after
// the reason: "cannot create ia.dat: Permission denied (in /home/me/pi); ...".
std::string naming_folder(std::string_view message, const std::filesystem::path& folder);

// While it lives, SIGINT, SIGTERM, SIGHUP (the terminal or the SSH link went
// away) and SIGPIPE (the reader of the output went away) only set a flag, read
// through caught(); the previous handlers come back when it goes. One at a time
// per process.
class SignalCatcher {
 public:
  static constexpr std::array<int, 4> kStopSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

  SignalCatcher();
  ~SignalCatcher();
  SignalCatcher(const SignalCatcher&) = delete;
  SignalCatcher& operator=(const SignalCatcher&) = delete;
  // The number of the first stop signal that arrived, 0 if none.
  int caught() const;
  // A stop the program found for itself, counted as that signal had arrived:
  // a write to a closed pipe fails with EPIPE where SIGPIPE is ignored.
  void stop_as(int signal_number);

 private:
  std::array<struct sigaction, kStopSignals.size()> old_{};
};

struct ConsoleOptions {
  std::FILE* log = nullptr;  // where the log lines go; nullptr: nowhere
  std::FILE* errors = nullptr;
  bool live_progress = false;   // redraw a status line on `errors` (a terminal)
  std::FILE* events = nullptr;  // --json-events: a JSON line per finished step
  // What runs of this size and thread count took on this machine before.
  std::optional<std::int64_t> expected_ms;
  // The run's folder, which a file error names.
  std::filesystem::path directory;
};

class TerminalHost final : public Host {
 public:
  TerminalHost(int k, SignalCatcher& signals, ConsoleOptions console);
  ~TerminalHost() override { clear_progress(); }
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  // The tick that the run's times count from; starts the live line.
  void start(std::int64_t start_tick);
  // Removes the live line for good (the run is over).
  void finish();

  bool pump_events() override;
  bool stop_requested() const override;
  void append_log(std::string_view line) override;
  void message_box(std::string_view text, std::string_view caption) override;
  void file_error_box(std::string_view text) override;
  void explained_message_box(std::string_view text, std::string_view caption, std::string_view explanation) override;

 private:
  void draw_progress(std::int64_t now);
  void send_progress_event(std::int64_t now);
  void clear_progress();
  // Writes and flushes; output that has lost its reader stops the run.
  void put(std::FILE* stream, std::string_view text);

  int k_;
  SignalCatcher& signals_;
  ConsoleOptions console_;
  std::int64_t start_tick_ = 0;
  std::int64_t last_draw_ = 0;
  ProgressTracker progress_;
  bool live_ = false;
  bool drawn_ = false;
};

}  // namespace vardis::cli
