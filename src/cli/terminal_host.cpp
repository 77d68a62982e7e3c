#include "cli/terminal_host.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <stdexcept>

#include "driver/progress.h"
#include "summary/sizes.h"
#include "platform/clock.h"

namespace vardis::cli {

namespace {

// The one thing a signal handler may touch. It lives outside any object
// because a handler gets no context; SignalCatcher owns its lifetime.
volatile std::sig_atomic_t caught_signal = 0;
bool catcher_installed = false;

extern "C" void note_stop_signal(int signal_number) {
  if (caught_signal == 0) caught_signal = signal_number;
}

constexpr std::int64_t kRedrawEveryMs = 250;
constexpr std::string_view kClearLine = "\r\033[K";

void install(int signal_number, struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, old);
}

}  // namespace

SignalCatcher::SignalCatcher() {
  if (catcher_installed) throw std::logic_error("a SignalCatcher is already installed");
  catcher_installed = true;
  caught_signal = 0;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) install(kStopSignals[i], &old_[i]);
}

SignalCatcher::~SignalCatcher() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) sigaction(kStopSignals[i], &old_[i], nullptr);
  catcher_installed = false;
}

int SignalCatcher::caught() const { return caught_signal; }

void SignalCatcher::stop_as(int signal_number) { note_stop_signal(signal_number); }

TerminalHost::TerminalHost(int k, SignalCatcher& signals, ConsoleOptions console)
    : k_(k), signals_(signals), console_(console) {}

void TerminalHost::start(std::int64_t start_tick) {
  start_tick_ = start_tick;
  live_ = console_.live_progress;
  draw_progress(tick_ms());
}

void TerminalHost::finish() {
  clear_progress();
  live_ = false;
}

bool TerminalHost::pump_events() {
  if (live_) {
    const std::int64_t now = tick_ms();
    if (now - last_draw_ >= kRedrawEveryMs) draw_progress(now);
  }
  return stop_requested();
}

bool TerminalHost::stop_requested() const { return signals_.caught() != 0; }

void TerminalHost::append_log(std::string_view line) {
  note_progress(line);
  if (console_.log != nullptr) {
    clear_progress();
    put(console_.log, line);
  }
  if (live_) draw_progress(tick_ms());
}

void TerminalHost::message_box(std::string_view text, std::string_view caption) {
  clear_progress();
  std::string message(caption);
  message.append(": ").append(text).append("\n");
  put(console_.errors, message);
}

// A terminal is read in English: the explanation stands for the box text.
void TerminalHost::explained_message_box(std::string_view, std::string_view caption, std::string_view explanation) {
  message_box(explanation, caption);
}

// Follows the run through its log lines: the initial value, then "Loop N finished.".
void TerminalHost::note_progress(std::string_view line) {
  if (line.find("The initial value finished.") != std::string_view::npos) {
    loop_ = 1;
    return;
  }
  const auto at = line.find(" Loop ");
  if (at == std::string_view::npos) return;
  int finished = 0;
  const char* first = line.data() + at + 6;
  if (std::from_chars(first, line.data() + line.size(), finished).ec == std::errc{}) loop_ = finished + 1;
}

void TerminalHost::draw_progress(std::int64_t now) {
  if (!live_) return;
  last_draw_ = now;
  std::string status(kClearLine);
  status += size_name(k_);
  if (loop_ == 0) {
    status += "  initial value";
  } else {
    const int announced = k_ - 1;
    status += "  loop " + std::to_string(loop_) + " of " + std::to_string(std::max(announced, loop_));
  }
  status += "  " + elapsed_text(now - start_tick_);
  put(console_.errors, status);
  drawn_ = true;
}

void TerminalHost::clear_progress() {
  if (!drawn_) return;
  put(console_.errors, kClearLine);
  drawn_ = false;
}

// `vardis-cli 4M | head -1`: once head has gone, nobody reads the log, and the
// run ends as SIGPIPE would end it, with its work files deleted.
void TerminalHost::put(std::FILE* stream, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if ((std::fflush(stream) != 0 || !written) && errno == EPIPE) signals_.stop_as(SIGPIPE);
}

}  // namespace vardis::cli
