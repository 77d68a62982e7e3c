#pragma once
// Run-wide state shared by every routine of one computation, and the two ways a
// run is abandoned from any depth (the unwind point is calculate_pi's catch).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace vardis {

inline constexpr std::int32_t kMaxBlockLength = 16384;                  // words of the largest block
inline constexpr std::int32_t kMaxSpectrumBlock = kMaxBlockLength / 2;  // doubles of one block

// Thrown by a block transfer when the user has confirmed Stop.
struct RunStopped {};

// Thrown after a fatal check has shown its message (or for a file error,
// whose message the catcher shows).
class RunFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Values that live for one run.
struct RunContext {
  RunContext(Host& run_host, std::int32_t words_per_block);

  Host& host;
  std::int32_t block_length;  // words per block, a power of two <= kMaxBlockLength
  int threads = 1;            // threads the transforms and products share their work among

  std::int32_t half_block_length() const { return block_length / 2; }
  std::size_t block_bytes() const { return 4 * static_cast<std::size_t>(block_length); }

  // The element-wise operations' own scratch (disknum.cpp), two blocks: the
  // first operand and then the result in `first`, the second operand in
  // `second`. Nothing else uses it; every other routine that moves words
  // between a file and memory takes a block of its own (block_scratch_words).
  struct ElementScratch {
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> second;
  };
  ElementScratch element_scratch;
};

// Words of the scratch a routine needs to move one block between a file and
// memory.
inline std::size_t block_scratch_words(const RunContext& run) { return static_cast<std::size_t>(run.block_length); }

// Shows `text` in a message box with `caption` and abandons the run.
[[noreturn]] void fail_run(RunContext& run, std::string_view text, std::string_view caption = "ERROR");

}  // namespace vardis
