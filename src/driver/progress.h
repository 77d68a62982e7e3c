#pragma once
// The timed lines of a run's log, shared by the driver and both front ends.

#include <cstdint>
#include <string>

namespace vardis {

// "%3dh %02dm %02ds" of an elapsed time in milliseconds: "  0h 01m 05s".
std::string elapsed_text(std::int64_t elapsed_ms);

// The first line of a run: the size name and " Calculation Start.  %d iterations.\n".
std::string start_line(int k);

// The last line of a successful run, without a line feed.
std::string output_line(std::int64_t elapsed_ms);

// Milliseconds as seconds with three decimals: "0.052".
std::string seconds_text(double ms);

// A memory figure for a person, in the largest binary unit it fills, with the
// exact count: "16.0 KiB (16424 bytes)", "1.50 GiB (1610612736 bytes)"; under
// 1 KiB just "1000 bytes".
std::string memory_text(std::uint64_t bytes);

// The exact time of a run, without a line feed: "Total 1.532 s".
std::string total_line(std::int64_t elapsed_ms);

}  // namespace vardis
