#include "platform/threads.h"

#include <omp.h>
#include <sched.h>

#include <algorithm>

namespace vardis {

int usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, omp_get_num_procs());
}

void use_threads(int count) { omp_set_num_threads(std::max(1, count)); }

}  // namespace vardis
