#pragma once
// pi_data.txt: "PI=3." and an empty line, then the 8n digits after the point in
// lines of fifty, grouped by ten, an empty line after every thousand digits,
// CR LF line ends.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "disknum/run_context.h"
#include "platform/file.h"

namespace vardis {

inline constexpr std::string_view kResultFileName = "pi_data.txt";

// Receives every byte of the result file as it is written, in order.
using ResultObserver = std::function<void(std::string_view bytes)>;

// Writes words 1 .. n of the DiskNumber in `a` (word 1 = integer part * 10^8
// plus eight digits) to `target`. The text goes to a temporary file beside it
// that is renamed over `target` only when complete, so a failed or stopped
// write leaves any earlier result as it was and no partial file.
void write_result(RunContext& run, const File& a, std::int32_t n, const std::filesystem::path& target,
                  const ResultObserver& observer = {});

}  // namespace vardis
