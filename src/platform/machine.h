#pragma once
// What a result was measured on: the machine and this program's build. The one
// place that reads /proc/cpuinfo, /proc/meminfo, uname and /etc/os-release for it.

#include <cstdint>
#include <string>
#include <string_view>

namespace vardis {

struct SystemInfo {
  std::string cpu_model;           // "Intel(R) Xeon(R) Processor"
  unsigned cores = 0;              // processors online
  std::uint64_t memory_bytes = 0;  // total physical memory
  std::string os;                  // "Debian GNU/Linux 12 (bookworm)"
  std::string kernel;              // "Linux 6.1.0-18-amd64 x86_64"
  std::string version;             // of this program: "1.1.0"
  std::string build;               // compiler and flags: "GNU 12.2.0 -O3 -DNDEBUG ..."
  std::string kernel_level;        // of the transforms and products: "x86-64-v3" (platform/kernel_level.h)

  // The same machine: the results of one can be compared with the other's.
  bool same_machine(const SystemInfo& other) const {
    return cpu_model == other.cpu_model && cores == other.cores && memory_bytes == other.memory_bytes;
  }
};

// This program's version, "1.1.0": the one that --version, the About box and
// the results give.
std::string_view program_version();

// Reads the machine's details once per call; a detail that cannot be read is
// left empty (or 0), never an error.
SystemInfo query_system();

// The first "model name" (or, where there is none, "Hardware" or "cpu") of /proc/cpuinfo.
std::string cpu_model_from_cpuinfo(std::string_view cpuinfo);

// PRETTY_NAME of os-release, unquoted; else NAME and VERSION.
std::string os_from_os_release(std::string_view os_release);

}  // namespace vardis
