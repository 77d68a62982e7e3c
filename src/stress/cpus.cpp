/*
 * Lists the logical CPUs in this process's affinity mask, with core and package read from sysfs,
 * and pins the calling thread to one of them.
 */
#include "stress/cpus.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vardis::stress {

namespace {

// A topology figure from sysfs, or `fallback` when it cannot be read.
int topology_value(int cpu, const char* name, int fallback) {
  std::ifstream in("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/" + name);
  int value = fallback;
  return in >> value ? value : fallback;
}

}  // namespace

std::vector<StressCpu> allowed_stress_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<StressCpu> cpus;
  // When the mask cannot be read the list is empty rather than a guess at every CPU.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  // Where sysfs has no figure, the core falls back to the CPU's own number and the package to 0.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set))
      cpus.push_back({cpu, topology_value(cpu, "core_id", cpu), topology_value(cpu, "physical_package_id", 0)});
  }
  return cpus;
}

void pin_thread_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  const int error = pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  if (error != 0)
    throw std::runtime_error("cannot pin a run to CPU " + std::to_string(cpu) + ": " + std::strerror(error));
}

}  // namespace vardis::stress
