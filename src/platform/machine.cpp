/*
 * Gathers a description of the machine and of this build into a SystemInfo, from /proc/cpuinfo,
 * memory.h's meminfo reading, sysconf, uname and os-release. The parsers take whole file texts, so
 * they can be called on any text. Each detail is filled on its own, and one that cannot be read
 * stays empty or 0. The kernel level comes from kernel_level(), whose error is caught here.
 */
#include "platform/machine.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/kernel_level.h"
#include "platform/memory.h"

#ifndef VARDIS_VERSION
// Builds that do not pass a version or a build description report "unknown".
#define VARDIS_VERSION "unknown"
#endif
#ifndef VARDIS_BUILD
#define VARDIS_BUILD "unknown"
#endif

namespace vardis {

namespace {

// A file that cannot be opened gives an empty string, which the parsers below treat as having no
// value.
std::string read_text(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Trims only spaces, tabs and carriage returns; a text made of nothing else becomes empty.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The value of the first "key<spaces>: value" line whose key is `key`.
std::string cpuinfo_value(std::string_view cpuinfo, std::string_view key) {
  std::istringstream lines{std::string(cpuinfo)};
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    // The key must match exactly after trimming, so "model name\t: X" matches "model name" while
    // "model" alone does not.
    if (colon != std::string::npos && trim(std::string_view(line).substr(0, colon)) == key)
      return std::string(trim(std::string_view(line).substr(colon + 1)));
  }
  return {};
}

// A KEY=value of os-release, with its shell quotes taken off.
std::string os_release_value(std::string_view os_release, std::string_view key) {
  std::istringstream lines{std::string(os_release)};
  for (std::string line; std::getline(lines, line);) {
    // The key must be followed directly by '=', so looking for "VERSION" skips a line
    // "VERSION_ID=12".
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string_view value = trim(std::string_view(line).substr(key.size() + 1));
    // Only a matching pair of quotes at both ends is removed: "\"Debian\"" becomes Debian, while
    // "\"Debian'" stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

}  // namespace

std::string cpu_model_from_cpuinfo(std::string_view cpuinfo) {
  // Tries the keys in this order, taking the first one that has a non-empty value.
  for (const std::string_view key : {"model name", "Hardware", "cpu"}) {
    std::string value = cpuinfo_value(cpuinfo, key);
    if (!value.empty()) return value;
  }
  return {};
}

std::string os_from_os_release(std::string_view os_release) {
  std::string pretty = os_release_value(os_release, "PRETTY_NAME");
  if (!pretty.empty()) return pretty;
  std::string name = os_release_value(os_release, "NAME");
  const std::string version = os_release_value(os_release, "VERSION");
  // NAME=Foo with VERSION=2 gives "Foo 2"; with no NAME the result is just "2".
  if (!version.empty()) name += (name.empty() ? "" : " ") + version;
  return name;
}

std::string_view program_version() { return VARDIS_VERSION; }

SystemInfo query_system() {
  SystemInfo info;
  info.cpu_model = cpu_model_from_cpuinfo(read_text("/proc/cpuinfo"));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, which leaves cores at 0.
  info.cores = online > 0 ? static_cast<unsigned>(online) : 0;
  info.memory_bytes = query_memory_status().total_physical;
  std::string os_release = read_text("/etc/os-release");
  // The second of the two standard os-release places.
  if (os_release.empty()) os_release = read_text("/usr/lib/os-release");
  info.os = os_from_os_release(os_release);
  utsname names{};
  // If uname fails, kernel stays empty; on success it reads like "Linux <release> x86_64".
  if (::uname(&names) == 0) info.kernel = std::string(names.sysname) + " " + names.release + " " + names.machine;
  info.version = program_version();
  info.build = VARDIS_BUILD;
  try {
    info.kernel_level = kernel_level_name(kernel_level());
  } catch (const std::runtime_error&) {
    // VARDIS_KERNELS names no level this processor runs: the programs say so
    // before they run anything; a description of the machine stays without.
  }
  return info;
}

}  // namespace vardis
