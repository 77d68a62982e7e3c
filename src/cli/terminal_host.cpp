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
    : k_(k), signals_(signals), console_(console), progress_(k, console.expected_ms) {}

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
  if (progress_.note(line)) send_progress_event(tick_ms());
  if (console_.log != nullptr) {
    clear_progress();
    put(console_.log, line);
  }
  if (live_) draw_progress(tick_ms());
}

std::string naming_folder(std::string_view message, const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(folder.empty() ? "." : folder, error);
  const std::string where = " (in " + (error ? folder : absolute).lexically_normal().string() + ")";
  const std::size_t end = std::min(message.find("; "), message.size());
  return std::string(message.substr(0, end)) + where + std::string(message.substr(end));
}

// Every message in the program's own style ("vardis-cli: text"): the
// window's box captions (ERROR, Error) say nothing a terminal line needs,
// a warning says it is one.
void TerminalHost::message_box(std::string_view text, std::string_view caption) {
  clear_progress();
  std::string message(kProgram);
  message.append(": ");
  if (caption == "WARNING") message.append("warning: ");
  message.append(text).append("\n");
  put(console_.errors, message);
}

void TerminalHost::file_error_box(std::string_view text) {
  message_box(naming_folder(text, console_.directory), "ERROR");
}

// A terminal is read in English: the explanation stands for the box text.
void TerminalHost::explained_message_box(std::string_view, std::string_view caption, std::string_view explanation) {
  message_box(explanation, caption);
}

// One JSON line per finished step, for wrappers that draw their own progress.
void TerminalHost::send_progress_event(std::int64_t now) {
  if (console_.events == nullptr) return;
  const ProgressEstimate estimate = progress_.estimate(now - start_tick_);
  char line[256];
  std::snprintf(line, sizeof line,
                "{\"event\":\"progress\",\"size\":\"%s\",\"step\":%d,\"loops\":%d,\"elapsed_ms\":%lld,"
                "\"fraction\":%.4f,\"left_ms\":%s}\n",
                std::string(short_size_name(k_)).c_str(), progress_.steps_done(), progress_.loops_announced(),
                static_cast<long long>(now - start_tick_), estimate.fraction,
                estimate.left_ms ? std::to_string(*estimate.left_ms).c_str() : "null");
  put(console_.events, line);
}

void TerminalHost::draw_progress(std::int64_t now) {
  if (!live_) return;
  last_draw_ = now;
  std::string status(kClearLine);
  status += size_name(k_);
  const int loop = progress_.loop();
  if (loop == 0) {
    status += "  initial value";
  } else {
    status += "  loop " + std::to_string(loop) + " of " + std::to_string(std::max(progress_.loops_announced(), loop));
  }
  const ProgressEstimate estimate = progress_.estimate(now - start_tick_);
  char percent[16];
  std::snprintf(percent, sizeof percent, "  %3d%%", static_cast<int>(estimate.fraction * 100));
  status += percent;
  status += "  " + elapsed_text(now - start_tick_);
  if (estimate.left_ms) status += "  " + time_left_text(estimate);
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
