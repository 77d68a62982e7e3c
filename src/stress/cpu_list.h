#pragma once
// The CPUs of a stress test as a user writes them.

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vardis::stress {

// What is wrong with a CPU list, as one short sentence.
struct CpuListError {
  std::string message;
};

// "all" (in any case) for every CPU in `allowed`, or CPU numbers and ranges
// separated by commas: "0-3,6". Duplicates collapse; the result is in
// ascending order. A CPU outside `allowed` is refused with a message naming
// the allowed ones.
std::variant<std::vector<int>, CpuListError> parse_cpu_list(std::string_view text, std::span<const int> allowed);

// The shortest list that parse_cpu_list reads back: "0-3,6".
std::string format_cpu_list(std::span<const int> cpus);

}  // namespace vardis::stress
