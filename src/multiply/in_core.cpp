// The in-core variants: the whole transform of each factor in a slice of the
// work array. Full variants transform 4n doubles (exponent log2 n + 2), half
// variants 2n (log2 n + 1). Every loaded slice is transformed at once; all
// reading of p and q is done before the release writes r. Their spectra
// never leave the work array (a kept one is reused only here), so they stay
// with their pairs in bit-reversed order: the pointwise products give the
// same values, and the two exchanges of pairs are saved.

#include <cstdint>
#include <span>

#include "disknum/disknum.h"
#include "fft/fft.h"
#include "multiply/routines.h"
#include "platform/kernel_target.h"

VARDIS_KERNELS_BEGIN

namespace vardis {
inline namespace VARDIS_KERNELS_NS {

namespace {

// The one entry past a full transform of 8 doubles (n = 2) or a half transform
// of 8 doubles (n = 4) that the correction adds to without clearing it.
constexpr std::int64_t kEntryPastSmallTransform = 8;

int full_exponent(std::int32_t n) { return ilog2(n) + 2; }
int half_exponent(std::int32_t n) { return ilog2(n) + 1; }
std::int64_t full_length(std::int32_t n) { return 4 * static_cast<std::int64_t>(n); }
std::int64_t half_length(std::int32_t n) { return 2 * static_cast<std::int64_t>(n); }

// Loads `count` words of `file` from word `first` into `slice` and transforms them.
void load_and_transform(MulWorkspace& ws, const File& file, std::span<double> slice, std::int32_t first,
                        std::int32_t count, int exponent) {
  load_operand(ws.run(), file, slice, first, count, ws.block());
  fft_forward_paired_reversed(exponent, slice.data(), ws.run().threads);
}

// Loads `count` words of `file` from word `first` into `slice`; transforms
// them, forms the product spectrum `form` of x and y into c as the
// transform completes it, and inverts and rounds c.
void load_and_multiply(MulWorkspace& ws, const File& file, std::span<double> slice, std::int32_t first,
                       std::int32_t count, int exponent, Form form, std::span<const double> x,
                       std::span<const double> y, std::span<double> c) {
  load_operand(ws.run(), file, slice, first, count, ws.block());
  transform_product_and_round(ws.run(), exponent, slice, form, x, y, c);
}

// From a rounded product in `product` to words 1 .. n+2 of r (full layout).
void finish_full(MulWorkspace& ws, const File& p, const File& q, File& r, std::span<double> product, std::int32_t n) {
  if (n == 2) product[kEntryPastSmallTransform] = 0.0;
  correct_full(ws.run(), p, q, product, n, full_length(n), ws.block());
  release_full(ws.run(), product, r, n, ws.block());
}

// From a rounded product in `product` to words n/2+1 .. n+2 of r (half layout).
void finish_half(MulWorkspace& ws, const File& p, const File& q, File& r, std::span<double> product, std::int32_t n) {
  if (n == 4) product[kEntryPastSmallTransform] = 0.0;
  correct_half(ws.run(), p, q, product, n, half_length(n), ws.block());
  release_half(ws.run(), product, r, n, ws.block());
}

// From a rounded half square in `product` to words 1 .. n+2 of r.
void finish_half_square(MulWorkspace& ws, const File& p, File& r, std::span<double> product, std::int32_t n) {
  correct_half_square(ws.run(), p, product, n, ws.block());
  release_full(ws.run(), product, r, n, ws.block());
}

}  // namespace

void mul_full(MulWorkspace& ws, const File& p, const File& q, File& r, std::int64_t S, std::int64_t T, std::int32_t n) {
  load_and_transform(ws, p, ws.work().subspan(S), 1, n, full_exponent(n));
  mul_full_kept(ws, p, q, r, S, T, n);
}

void mul_half(MulWorkspace& ws, const File& p, const File& q, File& r, std::int64_t S, std::int64_t T, std::int32_t n) {
  const auto s = ws.work().subspan(S);
  const auto t = ws.work().subspan(T);
  load_and_transform(ws, p, s, 1, n / 2, half_exponent(n));
  load_and_multiply(ws, q, t, n / 2 + 1, n / 2, half_exponent(n), Form::Product, s, t, s);
  finish_half(ws, p, q, r, s, n);
}

void sqr_full(MulWorkspace& ws, const File& p, File& r, std::int64_t S, std::int32_t n) {
  const auto s = ws.work().subspan(S);
  load_and_multiply(ws, p, s, 1, n, full_exponent(n), Form::Square, s, s, s);
  finish_full(ws, p, p, r, s, n);
}

void sqr_half(MulWorkspace& ws, const File& p, File& r, std::int64_t S, std::int32_t n) {
  const auto s = ws.work().subspan(S);
  load_and_multiply(ws, p, s, 1, n / 2, half_exponent(n), Form::Square, s, s, s);
  finish_half_square(ws, p, r, s, n);
}

void sqr_half_keep(MulWorkspace& ws, const File& p, File& r, std::int64_t S, std::int64_t T, std::int32_t n) {
  const auto s = ws.work().subspan(S);
  const auto t = ws.work().subspan(T);
  load_and_multiply(ws, p, s, 1, n / 2, half_exponent(n), Form::Square, s, s, t);
  finish_half_square(ws, p, r, t, n);
}

void mul_full_kept(MulWorkspace& ws, const File& p, const File& q, File& r, std::int64_t S, std::int64_t T,
                   std::int32_t n) {
  const auto s = ws.work().subspan(S);
  const auto t = ws.work().subspan(T);
  load_and_multiply(ws, q, t, 1, n, full_exponent(n), Form::Product, s, t, t);
  finish_full(ws, p, q, r, t, n);
}

void mul_half_kept(MulWorkspace& ws, const File& p, const File& q, File& r, std::int64_t S, std::int64_t T,
                   std::int32_t n) {
  const auto s = ws.work().subspan(S);
  const auto t = ws.work().subspan(T);
  load_and_multiply(ws, q, t, n / 2 + 1, n / 2, half_exponent(n), Form::Product, s, t, t);
  finish_half(ws, p, q, r, t, n);
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis

VARDIS_KERNELS_END
