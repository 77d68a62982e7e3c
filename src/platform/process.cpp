#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <sstream>
#include <string>

namespace vardis {

namespace {

// The boot time, "btime" in /proc/stat.
std::optional<std::time_t> boot_time() {
  std::ifstream stat("/proc/stat");
  for (std::string key; stat >> key;) {
    if (key == "btime") {
      std::time_t seconds = 0;
      if (stat >> seconds) return seconds;
      return std::nullopt;
    }
    stat.ignore(1 << 20, '\n');
  }
  return std::nullopt;
}

}  // namespace

int this_process_id() { return static_cast<int>(::getpid()); }

bool process_exists(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::optional<std::time_t> process_start_time(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(file, text)) return std::nullopt;
  // The command name in brackets may hold spaces and brackets itself: the
  // fields are counted from the last ')', field 3 (the state) first.
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  for (int number = 3; number < 22; ++number) fields >> field;
  unsigned long long ticks = 0;
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  const auto boot = boot_time();
  if (!(fields >> ticks) || ticks_per_second <= 0 || !boot) return std::nullopt;
  return *boot + static_cast<std::time_t>(ticks / static_cast<unsigned long long>(ticks_per_second));
}

}  // namespace vardis
