#pragma once
// DiskNumbers and the element-wise operations on them.
//
// A DiskNumber at size n is words 1 .. n+2 of a work file, signed 32-bit,
// word i of weight 10^(-8i). Word 1 holds the integer part times 10^8 plus the
// first eight digits (1 is word 1 = 100000000); words 2 .. n+2 lie in
// 0 .. 99999999, except that dn_small_minus may leave 100000000 in the last
// word and a half product its first word unreduced. Words n+1 and n+2 are
// guard words. The file holds n/L + 1 blocks of L = block length words; the
// last block carries words n+1 and n+2 first.
//
// Every operation streams block by block, through the two block buffers or,
// where the file is mapped (a run in core), on the words in place, and
// carries exactly in 64-bit integers. n is the run's word count or, inside
// the Newton iterations, a smaller power of two; the block length is always
// the run's. A result may go to the same file as an operand: each block is
// read whole before it is written back.

#include <cstdint>

#include "disknum/block_io.h"
#include "disknum/run_context.h"
#include "platform/file.h"

namespace vardis {

inline constexpr double kWordRadix = 1e8;  // one word: eight decimal digits
inline constexpr double kInverseWordRadix = 1e-8;
inline constexpr std::int32_t kOne = 100000000;  // word 1 of the value 1
inline constexpr std::int32_t kMaxWord = 99999999;
// Largest power of two applied at once by dn_mul_pow2: keeps x_i * m + c < 2^53.
inline constexpr std::int32_t kPow2Step = 26;

// Blocks touched at size n (L in the comments): n / block length + 1.
std::int32_t dn_block_count(const RunContext& run, std::int32_t n);
// Whether n is a size the layout holds: a power of two from 2, a multiple of
// the block length or small enough that words 1 .. n+2 share block 1. Every
// operation below expects it (checked where checks are on, disknum/checks.h).
bool dn_valid_size(const RunContext& run, std::int32_t n);

void dn_zero(RunContext& run, File& x, std::int32_t n);
// Words w .. of x set to 0, up to the end of block L.
void dn_zero_from(RunContext& run, File& x, std::int32_t w, std::int32_t n);
// z = x in words 1 .. n+2; z's words after n+2 in its last block are kept.
void dn_copy(RunContext& run, const File& x, File& z, std::int32_t n);
// z = x + y, z = x - y (for x >= y) and z = x * m (0 <= m <= 2^26) carry
// exactly from any 32-bit words, reduced or not (a last word of 100000000,
// an unreduced word left by a half product): words 2 .. n+2 of z come out in
// 0 .. 99999999, word 1 takes the final carry.
void dn_add(RunContext& run, const File& x, const File& y, File& z, std::int32_t n);
void dn_sub(RunContext& run, const File& x, const File& y, File& z, std::int32_t n);
void dn_mul_small(RunContext& run, const File& x, std::int32_t m, File& z, std::int32_t n);
// x = x * 2^e in place, e >= 0.
void dn_mul_pow2(RunContext& run, File& x, std::int32_t e, std::int32_t n);
// z = m - x for a small integer m, exact, possibly leaving 100000000 in word n+2.
void dn_small_minus(RunContext& run, std::int32_t m, const File& x, File& z, std::int32_t n);
// x = x / 2 in place, truncated.
void dn_halve(RunContext& run, File& x, std::int32_t n);
// Number of equal leading words of x and y (n+2 if all agree), comparing from
// the block that holds word s+1; the caller knows words 1 .. s to agree.
std::int32_t dn_match(RunContext& run, const File& x, const File& y, std::int32_t n, std::int32_t s);
// (word 1 + word 2 * 10^-8) * 10^-8.
double dn_lead_value(RunContext& run, const File& x);
// Words 1 and 2 of x from v; all other words unchanged.
void dn_set_lead(RunContext& run, double v, File& x);
// Word w of x (any w >= 1 within the file).
std::int32_t dn_word(RunContext& run, const File& x, std::int32_t w);
// Word w of x set to value, or value added to it without a carry (the caller
// keeps the word in range); all other words unchanged.
void dn_set_word(RunContext& run, File& x, std::int32_t w, std::int32_t value);
void dn_add_to_word(RunContext& run, File& x, std::int32_t w, std::int32_t delta);

// Number of halvings that bring m below 2: floor(log2 m) for m >= 1, 0 below.
std::int32_t ilog2(std::int64_t m);

}  // namespace vardis
