/*
 * Reports which of the four instruction-set levels of the kernels this processor runs, and picks
 * one level for the process. kLevels holds the levels in enum order, and entry() looks a level up
 * by its enum value. parse_kernel_level turns the text of VARDIS_KERNELS into a level and checks
 * it with processor_runs; with no text it takes the highest level that runs. kernel_level() parses
 * once and keeps the result for the rest of the process.
 */
#include "platform/kernel_level.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace vardis {
namespace {

// Every level in order, with its name and the instructions it adds that
// matter to the kernels.
struct LevelName {
  KernelLevel level;
  std::string_view name;
  std::string_view adds;
};
constexpr std::array<LevelName, 4> kLevels = {{{KernelLevel::Baseline, "baseline", "SSE2"},
                                               {KernelLevel::V2, "x86-64-v2", "SSE4.2"},
                                               {KernelLevel::V3, "x86-64-v3", "AVX2"},
                                               {KernelLevel::V4, "x86-64-v4", "AVX-512"}}};

// Indexes by the enum's value, so kLevels must list the levels in enum order; at() throws
// std::out_of_range for a value outside the four.
const LevelName& entry(KernelLevel level) { return kLevels.at(static_cast<std::size_t>(level)); }

std::string lower(std::string_view text) {
  std::string result(text);
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// What the processor reports; only the features the kernels are built for
// (platform/kernel_target.h) are asked.
bool processor_runs(KernelLevel level) {
#if defined(__x86_64__)
  // Sets up the processor data that __builtin_cpu_supports reads, even when this runs before the
  // program's ordinary startup.
  __builtin_cpu_init();
  const bool v2 = __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3") &&
                  __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                  __builtin_cpu_supports("popcnt");
  // Each level demands the one below it, so a processor without v2 can never report v3 or v4.
  const bool v3 = v2 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                  __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  const bool v4 = v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                  __builtin_cpu_supports("avx512vl");
  switch (level) {
    case KernelLevel::Baseline:
      return true;
    case KernelLevel::V2:
      return v2;
    case KernelLevel::V3:
      return v3;
    case KernelLevel::V4:
      return v4;
  }
  // Reached only for a value that is none of the four enumerators.
  return false;
#else
  // Off x86-64 only the baseline copy of the kernels is taken to run.
  return level == KernelLevel::Baseline;
#endif
}

KernelLevel choose_level() {
  const char* text = std::getenv("VARDIS_KERNELS");
  // An unset variable and one set to nothing both give the best level.
  return parse_kernel_level(text == nullptr ? std::string_view{} : std::string_view{text});
}

}  // namespace

std::string_view kernel_level_name(KernelLevel level) { return entry(level).name; }

std::string kernel_level_text(KernelLevel level) {
  return std::string(entry(level).name) + " (" + std::string(entry(level).adds) + ")";
}

bool kernel_level_runs(KernelLevel level) { return processor_runs(level); }

KernelLevel best_kernel_level() {
  KernelLevel best = KernelLevel::Baseline;
  // Walks the levels from lowest to highest and keeps the last one that runs; since each level
  // requires the one below it, that is the highest.
  for (const LevelName& known : kLevels) {
    if (kernel_level_runs(known.level)) best = known.level;
  }
  return best;
}

KernelLevel parse_kernel_level(std::string_view text) {
  if (text.empty()) return best_kernel_level();
  const std::string name = lower(text);
  for (const auto& [level, full, adds] : kLevels) {
    // For "x86-64-v3", find_last_of gives the last '-' and +1 skips it, leaving "v3"; "baseline"
    // has no '-', so npos+1 wraps to 0 and the whole name stays.
    const std::string_view brief = full.substr(full.find_last_of('-') + 1);  // "v3"; "baseline" stays
    if (name != full && name != brief) continue;
    if (!kernel_level_runs(level)) {
      // For example "VARDIS_KERNELS=v4: this processor does not run x86-64-v4 (AVX-512); it runs
      // up to x86-64-v3".
      throw std::runtime_error("VARDIS_KERNELS=" + std::string(text) + ": this processor does not run " +
                               kernel_level_text(level) + "; it runs up to " +
                               std::string(kernel_level_name(best_kernel_level())));
    }
    return level;
  }
  throw std::runtime_error("VARDIS_KERNELS=" + std::string(text) + ": not a kernel level (baseline, v2, v3 or v4)");
}

KernelLevel kernel_level() {
  // If choose_level throws, the static is left uninitialized, so the next call tries again.
  static const KernelLevel level = choose_level();
  return level;
}

}  // namespace vardis
