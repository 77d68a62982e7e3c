// Chunk transforms in the slots of ix.dat / iy.dat, and the spectrum products
// that combine slots into the work array one block at a time, plus the
// in-memory products of the small head transforms.

#include <algorithm>
#include <cstdint>
#include <span>

#include "disknum/block_io.h"
#include "multiply/routines.h"
#include "multiply/pointwise.h"
#include "platform/parallel.h"
#include "platform/kernel_target.h"

VARDIS_KERNELS_BEGIN

namespace vardis {
inline namespace VARDIS_KERNELS_NS {

namespace {

// Blocks of one slot: b doubles in blocks of L/2.
std::int64_t slot_blocks(const RunContext& run, std::int64_t b) { return b / run.half_block_length(); }

// Blocks that one thread reads in a round of a slot pass. Between rounds the
// calling thread lets the host handle its events, once for each block read,
// so a stop is seen as often as when the blocks are read one by one.
constexpr std::int64_t kRoundBlocks = 64;

// One pass over slot i of file1 (X) and, if file2 is given, slot j of file2
// (Y; otherwise Y is the work array itself): A = X*Y, X*X or 2XY, added or
// not, block by block. Entries 0 and 1 are the real terms of block 1 only.
// Long slots are read by the run's threads together, each into its own
// buffers: reading a slot is a copy out of the system's cache, a large part
// of a product out of core, and the reads of one file do not wait for each
// other.
template <Form form, bool accumulate>
void slot_pass(MulWorkspace& ws, std::span<double> A, std::int64_t b, const File& file1, std::int64_t i,
               const File* file2, std::int64_t j) {
  RunContext& run = ws.run();
  const std::int64_t per_block = run.half_block_length();
  const std::int64_t blocks = slot_blocks(run, b);
  const bool share = worth_sharing(static_cast<std::size_t>(b));
  const int readers = share ? run.threads : 1;
  const std::span<double> buffers = ws.spectrum_blocks(readers);
  const std::int64_t round = kRoundBlocks * readers;
  const std::uint64_t slot_offset = static_cast<std::uint64_t>((i - 1) * blocks) * run.block_bytes();
  const std::uint64_t other_offset = static_cast<std::uint64_t>((j - 1) * blocks) * run.block_bytes();
  for (std::int64_t first = 0; first < blocks; first += round) {
    const std::int64_t count = std::min(round, blocks - first);
    FirstFailure failure;
    for_ranges(run.threads, share, count, kRoundBlocks, Schedule::Static, [&](std::int64_t from, std::int64_t to) {
      failure.run([&] {
        double* const x = buffers.data() + 2 * (from / kRoundBlocks) * per_block;
        double* const y_buffer = x + per_block;
        for (std::int64_t k = first + from; k < first + to; ++k) {
          const std::uint64_t at = static_cast<std::uint64_t>(k) * run.block_bytes();
          double* const a = A.data() + k * per_block;
          file1.read_at(slot_offset + at, x, run.block_bytes());
          const double* y = a;
          if (file2 != nullptr) {
            file2->read_at(other_offset + at, y_buffer, run.block_bytes());
            y = y_buffer;
          }
          if (k == 0) {
            combine_entries<form, accumulate>(x, y, a, 0, per_block);
          } else {
            combine_pairs<form, accumulate>(x, y, a, 0, per_block);
          }
        }
      });
    });
    failure.rethrow();
    for (std::int64_t read = 0; read < count * (file2 != nullptr ? 2 : 1); ++read) block_done(run);
  }
}

}  // namespace

void store_transform(MulWorkspace& ws, std::span<const double> A, File& file, std::int64_t b, std::int64_t e) {
  RunContext& run = ws.run();
  const std::int64_t per_block = run.half_block_length();
  const std::int64_t blocks = slot_blocks(run, b);
  // The slot lies in the file as the spectrum lies in A: it goes in writes of
  // a round's blocks at a time, which cost the system less per byte than
  // writes of a block.
  const std::uint64_t slot_offset = static_cast<std::uint64_t>((e - 1) * blocks) * run.block_bytes();
  for (std::int64_t first = 0; first < blocks; first += kRoundBlocks) {
    const std::int64_t count = std::min(kRoundBlocks, blocks - first);
    file.write_at(slot_offset + static_cast<std::uint64_t>(first) * run.block_bytes(), A.data() + first * per_block,
                  static_cast<std::size_t>(count) * run.block_bytes());
    for (std::int64_t k = 0; k < count; ++k) block_done(run);
  }
}

void slot_combine_with_work(MulWorkspace& ws, Form form, const File& file, std::int64_t i, std::span<double> A,
                            std::int64_t b) {
  switch (form) {
    case Form::Product:
      return slot_pass<Form::Product, false>(ws, A, b, file, i, nullptr, 0);
    case Form::DoubledProduct:
      return slot_pass<Form::DoubledProduct, false>(ws, A, b, file, i, nullptr, 0);
    case Form::Square:
      return combine_spectra<Form::Square, false>(A.data(), A.data(), A.data(), b, ws.run().threads);
  }
}

void slot_combine(MulWorkspace& ws, Form form, bool accumulate, const File& file1, std::int64_t i, const File& file2,
                  std::int64_t j, std::span<double> A, std::int64_t b) {
  // A square reads X alone: no block of file2 is read for it.
  const File* second = form == Form::Square ? nullptr : &file2;
  with_form(form, accumulate, [&]<Form chosen, bool add>() { slot_pass<chosen, add>(ws, A, b, file1, i, second, j); });
}

void pointwise_combine(Form form, bool accumulate, std::span<const double> x, std::span<const double> y,
                       std::span<double> c, std::int64_t N, int threads) {
  with_form(form, accumulate,
            [&]<Form chosen, bool add>() { combine_spectra<chosen, add>(x.data(), y.data(), c.data(), N, threads); });
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis

VARDIS_KERNELS_END
