/*
 * Turns a user's CPU list into a sorted, duplicate-free vector checked against the CPUs the
 * process may use, and writes such a vector back as ranges. parse_cpu_list splits on commas, reads
 * each item as one number or a dash range, expands and deduplicates them, and only then checks
 * each against the sorted allowed set. format_cpu_list gives the compact form used in the refusal
 * message.
 */
#include "stress/cpu_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace vardis::stress {

namespace {

constexpr int kLargestCpu = 1 << 16;

std::optional<int> cpu_number(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  // Empty text makes from_chars fail; last != end refuses trailing text such as "3x" or a space;
  // the ceiling keeps a range like 0-99999999 from expanding into a huge vector.
  if (text.empty() || error != std::errc() || last != end || value < 0 || value > kLargestCpu) return std::nullopt;
  return value;
}

bool is_all(std::string_view text) {
  return text.size() == 3 && std::equal(text.begin(), text.end(), "all", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

std::variant<std::vector<int>, CpuListError> parse_cpu_list(std::string_view text, std::span<const int> allowed) {
  std::vector<int> sorted_allowed(allowed.begin(), allowed.end());
  std::ranges::sort(sorted_allowed);
  if (is_all(text)) return sorted_allowed;
  if (text.empty()) return CpuListError{"an empty CPU list"};

  std::vector<int> cpus;
  std::size_t start = 0;
  // The `<=` lets the item after the last comma be read, and a trailing comma gives an empty item
  // that cpu_number refuses. For "0-3,6" the items are "0-3" and "6"; the last find gives npos,
  // clamped to the size, so start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = text.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    const std::optional<int> first = cpu_number(item.substr(0, dash));
    const std::optional<int> last = dash == std::string_view::npos ? first : cpu_number(item.substr(dash + 1));
    if (!first || !last || *last < *first)
      return CpuListError{"bad CPU list '" + std::string(text) + "' (CPU numbers and ranges such as 0-3,6)"};
    for (int cpu = *first; cpu <= *last; ++cpu) cpus.push_back(cpu);
    start = comma + 1;
  }
  std::ranges::sort(cpus);
  cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
  for (const int cpu : cpus) {
    if (!std::ranges::binary_search(sorted_allowed, cpu)) {
      return CpuListError{"CPU " + std::to_string(cpu) +
                          " is not one this process may use (allowed: " + format_cpu_list(sorted_allowed) + ")"};
    }
  }
  return cpus;
}

std::string format_cpu_list(std::span<const int> cpus) {
  std::string text;
  // Each run of consecutive numbers becomes one "a-b" item: [0,1,2,3,6] gives "0-3,6".
  for (std::size_t i = 0; i < cpus.size();) {
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(cpus[i]);
    if (j > i) text += '-' + std::to_string(cpus[j]);
    i = j + 1;
  }
  return text;
}

}  // namespace vardis::stress
