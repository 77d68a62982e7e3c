#pragma once
// The host: how the numerical code reaches the user. The desktop window, the
// terminal program and the tests each implement it.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vardis {

class Host {
 public:
  virtual ~Host() = default;
  // Handles the events that are waiting (repaints, menu commands, signals).
  // Returns true if any were handled; the caller then looks at stop_requested().
  virtual bool pump_events() = 0;
  // True once the user has confirmed Stop or closed the program.
  virtual bool stop_requested() const = 0;
  // Appends one progress line (with its own line feed, if any) to the log.
  virtual void append_log(std::string_view line) = 0;
  // Shows a message and waits until the user has seen it.
  virtual void message_box(std::string_view text, std::string_view caption) = 0;
  // A message whose box text is not English, with what it means in plain
  // English: a window shows the text with the explanation under it, a
  // terminal only the explanation.
  virtual void explained_message_box(std::string_view text, std::string_view caption, std::string_view explanation) {
    message_box(std::string(text).append("\n").append(explanation), caption);
  }
  // A file of the run could not be made, read or written (the message names
  // the file and the reason); a window adds the folder and what to do.
  virtual void file_error_box(std::string_view text) { message_box(text, "ERROR"); }
  // Milliseconds the run has spent waiting for a person since it started (a
  // question standing open); its times leave them out.
  virtual std::int64_t paused_ms() const { return 0; }
};

// A host with nobody watching, for benchmarks and batch runs: no events, no
// stop, no log; a message goes to stderr as "caption: text".
class QuietHost final : public Host {
 public:
  bool pump_events() override { return false; }
  bool stop_requested() const override { return false; }
  void append_log(std::string_view) override {}
  void message_box(std::string_view text, std::string_view caption) override {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
  }
  void explained_message_box(std::string_view, std::string_view caption, std::string_view explanation) override {
    message_box(explanation, caption);
  }
};

}  // namespace vardis
