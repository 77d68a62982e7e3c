#pragma once
// A host for tests: records the log and the message boxes, and lets a test
// decide what each event pump does (for example, ask to stop at the 7th transfer).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"

namespace vardis::testing {

class TestHost : public Host {
 public:
  bool pump_events() override {
    ++pumps;
    return on_pump ? on_pump(pumps) : false;
  }
  bool stop_requested() const override { return stop; }
  void append_log(std::string_view line) override {
    log += line;
    if (on_log) on_log(line);
  }
  void message_box(std::string_view text, std::string_view caption) override {
    boxes.emplace_back(std::string(text), std::string(caption));
  }

  // Called with the 1-based count of pumps so far; returns whether an event was handled.
  std::function<bool(std::int64_t)> on_pump;
  // Called with each line as it is appended to the log.
  std::function<void(std::string_view)> on_log;
  std::int64_t pumps = 0;
  bool stop = false;
  std::string log;
  std::vector<std::pair<std::string, std::string>> boxes;
};

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names of the files now in the directory, sorted.
  std::vector<std::string> files() const;

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

}  // namespace vardis::testing
