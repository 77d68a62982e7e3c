#pragma once
// The routines behind multiply(): operand loading, spectrum products, the
// rounding check, corrections and carry release; the in-core and out-of-core
// variants; the transform slots of ix.dat / iy.dat. Internal to the
// multiplication and its tests.
//
// Layouts. A word w of a DiskNumber gives digit 2w-1 (high) and 2w (low), digit
// k of weight 10^(-4k). In the full layout of a product array (both factors
// from word 1) entry m weighs 10^(-4(m+2)): word w takes entries 2w-3 (high)
// and 2w-2 (low), word 1 entry 0 alone, word n+3 (carry only) entries 2n+3 and
// 2n+4. In the half layout (second factor from word n/2+1) entry m weighs
// 10^(-4(n+m+2)): word w takes entries 2w-n-3 and 2w-n-2, word n/2+1 entry 0.
//
// Spectra are packed: entries 0 and 1 are the real zero- and highest-frequency
// terms, every further pair (2k, 2k+1) one complex value.

#include <cstddef>
#include <cstdint>
#include <span>

#include "disknum/checks.h"
#include "disknum/run_context.h"
#include "multiply/multiply.h"
#include "multiply/pointwise.h"
#include "platform/file.h"
#include "platform/kernel_target.h"

namespace vardis {
// Each kernel level has its own copy (platform/kernel_target.h).
inline namespace VARDIS_KERNELS_NS {

// multiply() of multiply.h at this kernel level (multiply.cpp).
void multiply_at_level(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n, Mode mode);

// Whether `block` will do as the scratch of a routine working on `array`.
template <typename T>
bool usable_block_scratch(const RunContext& run, std::span<const std::int32_t> block, std::span<T> array) {
  return block.size() >= block_scratch_words(run) && disjoint(block, array);
}

// Squared distance from the nearest integer at which a rounded entry counts
// as inexact (the entry was 0.499999 or more away).
inline constexpr double kRoundingTolerance = 0.249999;
inline constexpr int kHeadExponent = 4;  // head transforms: 2^4 doubles
inline constexpr std::int32_t kHeadWords = 4;

// ---- Operands, spectra, rounding, corrections, release (operands.cpp) ----

// Words s .. s+c-1 of `file` as balanced digits (balance_digits) into entries
// 0 .. 2c-1, most significant first: the same value as the plain digits of
// the words, entries 1 .. 2c-1 in [-5000, 5000). With c below the block length and s-1 not a multiple of it, all the
// words must lie in block 1; otherwise c is below the block length or a
// multiple of it, and the words start a block.
//
// Every routine here that moves words between a file and memory takes its
// scratch as `block`: block_scratch_words(run) words, apart from its arrays
// (checked where checks are on).
void load_operand(RunContext& run, const File& file, std::span<double> array, std::int32_t s, std::int32_t c,
                  std::span<std::int32_t> block);

// c = a*b over N entries of packed spectra; c may be a or b.
void pointwise_mul(std::span<const double> a, std::span<const double> b, std::span<double> c, std::int64_t N,
                   int threads);
// c = a*a over N entries; c may be a.
void pointwise_sqr(std::span<const double> a, std::span<double> c, std::int64_t N, int threads);

// Rounds entries 0 .. N-1 to the nearest integer, halves away from zero, in
// order. An entry 0.499999 or more away from an integer shows "NOT EXACT IN
// ROUND" / "ERROR" and throws RunFailed; later entries stay unrounded.
void ROUND(RunContext& run, std::span<double> array, std::int64_t N);

// Where a spectrum's pairs lie: in order (fft_forward), or each at its
// bit-reversed place (fft_forward_paired_reversed, for spectra that never
// leave the work array).
enum class SpectrumOrder { Natural, PairedReversed };

// The inverse transform of the 2^L entries of a product spectrum, rounded as
// ROUND does while it writes them (fft_inverse_rounded): the same bits as
// the inverse followed by ROUND, one pass over the array fewer. A product
// that ROUND would refuse shows "NOT EXACT IN ROUND" / "ERROR" and throws
// RunFailed once the transform is done.
void inverse_and_round(RunContext& run, int L, std::span<double> array, SpectrumOrder order);

// The forward transform of the 2^L entries of a (paired-reversed order),
// the spectrum product `form` (Product or Square) of x and y into c, and
// its inverse rounded as inverse_and_round does, refusing the same way; each
// stretch of the spectrum goes through the three while it is in the cache
// (fft_convolve_paired_reversed_rounded). x and y are complete spectra or a
// itself; c may be any of them. The bits of the three steps one after the
// other.
void transform_product_and_round(RunContext& run, int L, std::span<double> a, Form form, std::span<const double> x,
                                 std::span<const double> y, std::span<double> c);

// Adds to entries N/2 .. N/2+4 the products of p's words 1, 2 with q's words
// n+1, n+2 and the other way round, as far as they reach word n+3: the
// partial products of a full product that a transform of words 1 .. n leaves
// out. N = 4n in core; N = 0 puts them at entries 0 .. 4.
void correct_full(RunContext& run, const File& p, const File& q, std::span<double> array, std::int32_t n,
                  std::int64_t N, std::span<std::int32_t> block);
// Half-product counterpart: adds (p's words 1, 2) x (q's words n+1, n+2) and
// (p's words n/2+1, n/2+2) x (q's words n/2+1, n/2+2) at entries N/2 .. N/2+4.
// At n = 2 it clears entries N/2+2 .. N/2+4 itself and counts word 2 of q once.
void correct_half(RunContext& run, const File& p, const File& q, std::span<double> array, std::int32_t n,
                  std::int64_t N, std::span<std::int32_t> block);
// Half square: with A = p's words 1 .. n/2 transformed and B = words n/2+1,
// n/2+2, adds 2AB (every word of A) and the part of B^2 up to word n+3, which
// lands at entries 2n .. 2n+4 (cleared first).
void correct_half_square(RunContext& run, const File& p, std::span<double> array, std::int32_t n,
                         std::span<std::int32_t> block);

// Carries the full layout (entries 0 .. 2n+4) into words 1 .. n+2 of r, least
// significant first; word n+3 only passes its carry; word 1 is not reduced.
// Words after n+2 in r's last block keep their contents.
void release_full(RunContext& run, std::span<double> array, File& r, std::int32_t n, std::span<std::int32_t> block);
// The half layout (entries 0 .. n+4) into words n/2+1 .. n+2 of r; word n/2+1
// is not reduced; words 1 .. n/2 and those after n+2 keep their contents.
void release_half(RunContext& run, std::span<double> array, File& r, std::int32_t n, std::span<std::int32_t> block);

// ---- In-core variants (in_core.cpp) ----
// S and T are offsets into the work array; each slice holds a transform and
// the five entries after it. Every operand word is read before r is written.

// p*q: p into S, q into T (4n entries each); the transform of p stays in S.
void mul_full(MulWorkspace& ws, const File& p, const File& q, File& r, std::int64_t S, std::int64_t T, std::int32_t n);
// p*q in the half layout: p's words 1 .. n/2 into S, q's n/2+1 .. n into T
// (2n entries each); the product replaces S.
void mul_half(MulWorkspace& ws, const File& p, const File& q, File& r, std::int64_t S, std::int64_t T, std::int32_t n);
// p*p from words 1 .. n in S.
void sqr_full(MulWorkspace& ws, const File& p, File& r, std::int64_t S, std::int32_t n);
// p*p of p at half precision, from words 1 .. n/2 in S.
void sqr_half(MulWorkspace& ws, const File& p, File& r, std::int64_t S, std::int32_t n);
// As sqr_half, squaring into T so that S keeps the transform of words 1 .. n/2.
void sqr_half_keep(MulWorkspace& ws, const File& p, File& r, std::int64_t S, std::int64_t T, std::int32_t n);
// As mul_full with S already holding p's transform at this n (left by mul_full).
void mul_full_kept(MulWorkspace& ws, const File& p, const File& q, File& r, std::int64_t S, std::int64_t T,
                   std::int32_t n);
// As mul_half with S already holding the transform of p's words 1 .. n/2
// (left by sqr_half_keep); S stays unchanged.
void mul_half_kept(MulWorkspace& ws, const File& p, const File& q, File& r, std::int64_t S, std::int64_t T,
                   std::int32_t n);

// ---- Transform slots and spectrum products (slots.cpp) ----
// Slot e of a transform file holds one spectrum of b doubles in b/(L/2)
// blocks, blocks (e-1)*b/(L/2)+1 onward (L the block length). A is the work
// array; X, Y the slot operands.

void store_transform(MulWorkspace& ws, std::span<const double> A, File& file, std::int64_t b, std::int64_t e);
// The first term of a chunk sum whose factor Y, or only factor, is the
// spectrum that A holds (the chunk just transformed, as it would be stored):
// A = X*A (Form::Product) or 2XA (Form::DoubledProduct) with X from slot i of
// `file`, or A*A (Form::Square, nothing read). The same bits as reading A's
// spectrum back from its slot, without the reading.
void slot_combine_with_work(MulWorkspace& ws, Form form, const File& file, std::int64_t i, std::span<double> A,
                            std::int64_t b);
// A = X*Y (Form::Product), X*X (Form::Square: Y is not read) or 2XY
// (Form::DoubledProduct) from slot i of file1 (X) and slot j of file2 (Y),
// replacing A or, with `accumulate`, added to it: the first term of a sum of
// chunk products sets, the later ones add.
void slot_combine(MulWorkspace& ws, Form form, bool accumulate, const File& file1, std::int64_t i, const File& file2,
                  std::int64_t j, std::span<double> A, std::int64_t b);

// In-memory companion over N entries: c = xy, xx (y not read) or 2xy, set or added.
void pointwise_combine(Form form, bool accumulate, std::span<const double> x, std::span<const double> y,
                       std::span<double> c, std::int64_t N, int threads);

// ---- Out-of-core carry release (release_chunk.cpp) ----

enum class ChunkRelease {
  Tail,        // entries 0 .. 4 give words o+1, o+2 (o = n) and the carry above
  FirstChunk,  // least significant computed chunk: adds to words n+1, n+2 first
  InnerChunk,  // adds the upper half into chunk f+1, already written
};

// Releases the rounded product array D of result chunk f (chunks of
// Q = chunk_length(b) words, chunk f = words (f-1)Q+1 .. fQ) into r. Outside
// tail mode, D's upper half is added into the stored words of chunk f+1 and
// its lower half written as chunk f; word (f-1)Q+1 gets only the bare carry
// as high digit, the next call adds the rest. Returns the carry out of this
// call's lowest word, which the next call (chunk f-1) takes as `carry_in`;
// tail mode takes none. At f = 1 word 1 is not reduced. D is used up: the
// reduced words are kept in it on their way to the file.
double release_chunk(RunContext& run, std::span<double> D, File& r, std::int64_t b, std::int32_t f,
                     std::span<std::int32_t> block, ChunkRelease how, double carry_in = 0.0);

// ---- Out-of-core variants (out_of_core.cpp) ----
// Chunks of Q = chunk_length(b) words, transformed at length b; Q must be a
// multiple of the block length. The result may be smaller than the in-core
// one by 1 or 2 units of word n+2: the carry out of word n+3 is released in
// two parts.

void ooc_mul_full(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n);
void ooc_mul_half(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n);
void ooc_sqr_full(MulWorkspace& ws, const File& p, File& r, std::int32_t n);
void ooc_sqr_half(MulWorkspace& ws, const File& p, File& r, std::int32_t n);
void ooc_mul_full_keep(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n);
void ooc_mul_full_inv(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n);
void ooc_mul_full_kept(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n);
void ooc_mul_half_kept(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n);

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis
