#pragma once
// The logical CPUs a stress test can use and the pinning of its runs.

#include <vector>

#include "stress/stress_test.h"

namespace vardis::stress {

// The CPUs this process may run on, with their cores and packages, in order.
std::vector<StressCpu> allowed_stress_cpus();

// Pins the calling thread to one CPU; throws std::runtime_error on failure.
void pin_thread_to(int cpu);

}  // namespace vardis::stress
