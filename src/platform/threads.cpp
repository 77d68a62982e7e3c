#include "platform/threads.h"

#include <omp.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>

namespace vardis {

int usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, omp_get_num_procs());
}

void use_threads(int count) { omp_set_num_threads(std::max(1, count)); }

void limit_idle_spinning(char** argv) {
  constexpr const char* kSpinCount = "GOMP_SPINCOUNT";
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv(kSpinCount) != nullptr) return;
  if (setenv(kSpinCount, "10000", 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not restarted: carry on with the default (the variable stays set, but
  // nothing reads it again).
}

}  // namespace vardis
