#pragma once
// Other processes of this machine, as far as files left behind need to know.

#include <ctime>
#include <optional>

namespace vardis {

// The id of this process.
int this_process_id();

// Whether process `pid` exists (also one of another user).
bool process_exists(int pid);

// When process `pid` started, in seconds since the epoch (rounded down);
// nothing when no such process exists or its start cannot be read.
std::optional<std::time_t> process_start_time(int pid);

}  // namespace vardis
