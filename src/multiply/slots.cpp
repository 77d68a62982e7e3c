// Chunk transforms in the slots of ix.dat / iy.dat, and the spectrum products
// that combine slots into the work array one block at a time, plus the
// in-memory products of the small head transforms.

#include <cstdint>
#include <span>

#include "disknum/block_io.h"
#include "multiply/routines.h"
#include "multiply/pointwise.h"
#include "platform/kernel_target.h"

VARDIS_KERNELS_BEGIN

namespace vardis {
inline namespace VARDIS_KERNELS_NS {

namespace {

// Blocks of one slot: b doubles in blocks of L/2.
std::int64_t slot_blocks(const RunContext& run, std::int64_t b) { return b / run.half_block_length(); }

// One pass over slot i of file1 (X) and, if file2 is given, slot j of file2
// (Y; otherwise Y is the work array itself): A = X*Y, X*X or 2XY, added or
// not, block by block. Entries 0 and 1 are the real terms of block 1 only.
template <Form form, bool accumulate>
void slot_pass(MulWorkspace& ws, std::span<double> A, std::int64_t b, const File& file1, std::int64_t i,
               const File* file2, std::int64_t j) {
  RunContext& run = ws.run();
  const std::int64_t per_block = run.half_block_length();
  const std::int64_t blocks = slot_blocks(run, b);
  double* x = ws.first_spectrum_block().data();
  double* y_buffer = ws.second_spectrum_block().data();
  for (std::int64_t k = 1; k <= blocks; ++k) {
    double* a = A.data() + (k - 1) * per_block;
    block_read(run, file1, (i - 1) * blocks + k, x);
    const double* y = a;
    if (file2 != nullptr) {
      block_read(run, *file2, (j - 1) * blocks + k, y_buffer);
      y = y_buffer;
    }
    if (k == 1) {
      combine_entries<form, accumulate>(x, y, a, 0, per_block);
    } else {
      combine_pairs<form, accumulate>(x, y, a, 0, per_block);
    }
  }
}

}  // namespace

void store_transform(MulWorkspace& ws, std::span<const double> A, File& file, std::int64_t b, std::int64_t e) {
  RunContext& run = ws.run();
  const std::int64_t per_block = run.half_block_length();
  const std::int64_t blocks = slot_blocks(run, b);
  for (std::int64_t k = 1; k <= blocks; ++k) {
    block_write(run, file, (e - 1) * blocks + k, A.data() + (k - 1) * per_block);
  }
}

void slot_mul_in_place(MulWorkspace& ws, std::span<double> A, const File& file, std::int64_t b, std::int64_t e) {
  slot_pass<Form::Product, false>(ws, A, b, file, e, nullptr, 0);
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
