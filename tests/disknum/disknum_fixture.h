#pragma once
// A run context over a scratch directory, and DiskNumbers written and read
// as plain vectors of words (index 0 is word 1).

#include <cstdint>
#include <string>
#include <vector>

#include "disknum/disknum.h"
#include "test_host.h"

namespace vardis::testing {

using Words = std::vector<std::int32_t>;

// Positions of the last block past word n+2 hold this, to see who keeps them.
inline constexpr std::int32_t kTailSentinel = 77777777;

class DiskFixture {
 public:
  explicit DiskFixture(std::int32_t block_length) : run(host, block_length) {}

  File make(const std::string& name) { return File::create(dir / name); }

  // Writes words 1 .. words.size() followed by the sentinel up to the end of block L.
  void store(File& file, const Words& words, std::int32_t n) {
    const std::int32_t L = run.block_length;
    std::vector<std::int32_t> all(static_cast<std::size_t>(n / L + 1) * L, kTailSentinel);
    std::copy(words.begin(), words.end(), all.begin());
    file.write_at(0, all.data(), all.size() * 4);
  }
  Words load(const File& file, std::int32_t count) {
    Words words(static_cast<std::size_t>(count));
    file.read_at(0, words.data(), words.size() * 4);
    return words;
  }
  std::int32_t word_at(const File& file, std::int64_t w) {
    std::int32_t value = 0;
    file.read_at(static_cast<std::uint64_t>(w - 1) * 4, &value, 4);
    return value;
  }

  ScratchDir dir;
  TestHost host;
  RunContext run;
};

}  // namespace vardis::testing
