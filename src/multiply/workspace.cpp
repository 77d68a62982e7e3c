// The workspace, and multiply() through the kernels of the process's level.

#include "multiply/multiply.h"
#include "multiply/routines.h"
#include "platform/kernel_level.h"

namespace vardis {

#if defined(__x86_64__)
// Every level's copy (the same sources, built per level).
#define VARDIS_MULTIPLY_LEVEL(ns)                                                                             \
  namespace ns {                                                                                              \
  void multiply_at_level(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n, Mode mode); \
  }
VARDIS_MULTIPLY_LEVEL(x86_64_v2)
VARDIS_MULTIPLY_LEVEL(x86_64_v3)
VARDIS_MULTIPLY_LEVEL(x86_64_v4)
#undef VARDIS_MULTIPLY_LEVEL
#endif

namespace {

using Product = void (*)(MulWorkspace&, const File&, const File&, File&, std::int32_t, Mode);

// Maps the detected level to that level's copy. Baseline, any value the switch does not list, and
// every non-x86-64 build fall through to the baseline copy.
Product product_for(KernelLevel level) {
#if defined(__x86_64__)
  switch (level) {
    case KernelLevel::V2:
      return x86_64_v2::multiply_at_level;
    case KernelLevel::V3:
      return x86_64_v3::multiply_at_level;
    case KernelLevel::V4:
      return x86_64_v4::multiply_at_level;
    case KernelLevel::Baseline:
      break;
  }
#else
  (void)level;
#endif
  return baseline::multiply_at_level;
}

}  // namespace

// size_ counts the work entries before the last kSpareEntries, so work must hold at least that
// many; block_ is sized once from the run.
MulWorkspace::MulWorkspace(RunContext& run, std::span<double> work, File& ix, File& iy)
    : run_(run),
      work_(work),
      size_(static_cast<std::int64_t>(work.size() - kSpareEntries)),
      ix_(ix),
      iy_(iy),
      block_(block_scratch_words(run)) {}

// The buffer only ever grows. Each reader gets two blocks, X then Y, as slot_pass lays them out:
// for example, 4 readers take 8 * kMaxSpectrumBlock doubles.
std::span<double> MulWorkspace::spectrum_blocks(int readers) {
  const std::size_t doubles = 2 * static_cast<std::size_t>(readers) * kMaxSpectrumBlock;
  if (spectrum_blocks_.size() < doubles) spectrum_blocks_.resize(doubles);
  return {spectrum_blocks_.data(), doubles};
}

void multiply(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n, Mode mode) {
  // The level is looked up on the first call only, and the chosen copy serves the whole process;
  // C++ makes this static's initialization thread-safe.
  static const Product chosen = product_for(kernel_level());
  chosen(ws, p, q, r, n, mode);
}

}  // namespace vardis
