// Carry release of one out-of-core result chunk into the result file.

#include <cstdint>
#include <span>

#include "disknum/block_io.h"
#include "disknum/checks.h"
#include "multiply/carry_chains.h"
#include "multiply/digits.h"
#include "multiply/routines.h"
#include "platform/kernel_target.h"

VARDIS_KERNELS_BEGIN

namespace vardis {
inline namespace VARDIS_KERNELS_NS {

namespace {

// Entries of relative word v (word o+v of the result) in a chunk's product array.
std::int64_t high_entry(std::int64_t v) { return 2 * v - 3; }
std::int64_t low_entry(std::int64_t v) { return 2 * v - 2; }

}  // namespace

double release_chunk(RunContext& run, std::span<double> D, File& r, std::int64_t b, std::int32_t f,
                     std::span<std::int32_t> buffer, ChunkRelease how, double carry_in) {
  const std::int64_t L = run.block_length;
  const std::int64_t Q = chunk_length(b);
  VARDIS_EXPECT(Q % L == 0 && f >= 1);
  VARDIS_EXPECT(static_cast<std::int64_t>(D.size()) >=
                (how == ChunkRelease::Tail ? static_cast<std::int64_t>(kSpareEntries) : b));
  const std::int64_t o = (f - 1) * Q;
  const std::int64_t g = o / L;
  const std::int64_t m = Q / L;
  VARDIS_EXPECT(usable_block_scratch(run, buffer, D));

  // The carry chains run on whole words in 64-bit integers (one rounded-down
  // division per word: a word and its carry are fixed by its value alone);
  // the carries in and out are exact integers in doubles.
  if (how == ChunkRelease::Tail) {
    // Words o+1 and o+2 from entries 0 .. 4; entries 3 and 4 are word o+3, dropped.
    block_read(run, r, g + 1, buffer.data());
    WordCarry carry(D[3], D[4]);
    buffer[1] = carry.reduce(D[1], D[2]);
    buffer[0] = carry.reduce(0.0, D[0]);
    block_write(run, r, g + 1, buffer.data());
    return static_cast<double>(carry.carry());
  }

  // Upper half of D into the stored words of chunk f+1.
  WordCarry carry(std::int64_t{0});
  if (how == ChunkRelease::FirstChunk) {
    // Only words o+Q+1 and o+Q+2 (n+1, n+2) exist above; word n+3 gives its carry.
    block_read(run, r, g + m + 1, buffer.data());
    carry = WordCarry(D[b / 2 + 3], D[b / 2 + 4]);
    for (std::int64_t u = 2; u >= 1; --u) {
      const std::int64_t v = Q + u;
      buffer[u - 1] = carry.add_to(buffer[u - 1], D[high_entry(v)], D[low_entry(v)]);
    }
    block_write(run, r, g + m + 1, buffer.data());
  }
  // Word v of the chunk (o+v of the result) takes entries 2v-3 and 2v-2.
  const ProductWords words{D.data(), 0};
  if (how == ChunkRelease::InnerChunk) {
    // The stored words join the low entries (integers far below 2^53 both,
    // so the sums are exact), then the words are reduced in interleaved
    // chains as one and written back.
    for (std::int64_t k = 2 * m; k >= m + 1; --k) {
      block_read(run, r, g + k, buffer.data());
      for (std::int64_t u = L; u >= 1; --u) words.kept((k - 1) * L + u) += buffer[u - 1];
    }
    carry = WordCarry(reduce_words_shared(words, Q + 1, 2 * Q + 1, carry.carry(), run.threads));
    for (std::int64_t k = 2 * m; k >= m + 1; --k) {
      for (std::int64_t u = L; u >= 1; --u) buffer[u - 1] = static_cast<std::int32_t>(words.kept((k - 1) * L + u));
      block_write(run, r, g + k, buffer.data());
    }
  }

  // Lower half of D as chunk f, with the carry left by the previous call.
  carry =
      WordCarry(reduce_words_shared(words, 2, Q + 1, carry.carry() + static_cast<std::int64_t>(carry_in), run.threads));
  for (std::int64_t k = m; k >= 1; --k) {
    for (std::int64_t u = L; u >= (k == 1 ? 2 : 1); --u) {
      buffer[u - 1] = static_cast<std::int32_t>(words.kept((k - 1) * L + u));
    }
    if (k == 1) {
      // Word o+1: its high digit lies in the next chunk's array, which adds the
      // rest; chunk 1 keeps everything in word 1, unreduced.
      buffer[0] = f == 1 ? carry.top_word(D[0]) : carry.reduce(0.0, D[0]);
    }
    block_write(run, r, g + k, buffer.data());
  }
  return static_cast<double>(carry.carry());
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis

VARDIS_KERNELS_END
