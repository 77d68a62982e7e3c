#pragma once
// vardis-cli --stress: the stress test in the terminal.

#include <cstdio>

#include "cli/args.h"
#include "platform/machine.h"

namespace vardis::cli {

// Runs the stress test of `options` (Action::Stress) and returns the exit
// status: 0 every run verified, 3 wrong digits on some CPU (or a crash found
// on resuming), 1 a run failed for another reason, 2 bad usage, 130/143 stopped.
int run_stress_test(const Options& options, const SystemInfo& system, std::FILE* out, std::FILE* err);

}  // namespace vardis::cli
