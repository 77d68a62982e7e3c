// The out-of-core variants. Each operand is cut into chunks of Q = b/4 words;
// chunk c (words (c-1)Q+1 .. cQ) is transformed alone at length b and kept in
// slot c of ix.dat or iy.dat. Result chunk f is the inverse transform of the
// sum of X_i * Y_j over i + j = f + 1, released from the least significant
// chunk up. Before the chunks, the tail estimate gives words n+1, n+2 and the
// carry that the truncated part passes upward: the chunk pairs whose products
// start at word n+1 contribute there only through their 4-word heads.

#include <algorithm>
#include <cstdint>
#include <span>

#include "disknum/checks.h"
#include "disknum/disknum.h"
#include "fft/fft.h"
#include "multiply/routines.h"
#include "platform/kernel_target.h"

VARDIS_KERNELS_BEGIN

namespace vardis {
inline namespace VARDIS_KERNELS_NS {

namespace {

// Sizes shared by the variants.
struct Chunking {
  explicit Chunking(const MulWorkspace& ws) : b(ws.size()), Q(chunk_length(ws.size())), exponent(ilog2(ws.size())) {}
  std::int64_t b;
  std::int64_t Q;  // words per chunk
  int exponent;    // of the chunk transforms
};

std::int32_t chunk_start(const Chunking& sizes, std::int64_t chunk) {
  return static_cast<std::int32_t>((chunk - 1) * sizes.Q + 1);
}

// Loads chunk `chunk` of `file` into the work array and transforms it there.
// Every chunk spectrum, stored or not, has the same length and keeps its
// pairs in bit-reversed order: the slot products pair entries by position
// only, so they see the values of the ordered spectra, and the inverse that
// starts from that order gives the same bits without two exchanges of pairs.
void transform_chunk(MulWorkspace& ws, const Chunking& sizes, const File& file, std::int64_t chunk) {
  load_operand(ws.run(), file, ws.work(), chunk_start(sizes, chunk), static_cast<std::int32_t>(sizes.Q), ws.block());
  fft_forward_paired_reversed(sizes.exponent, ws.work().data(), ws.run().threads);
}

// Transforms chunks first .. last of `file` into the slots of the same numbers.
void store_chunks(MulWorkspace& ws, const Chunking& sizes, const File& file, File& slots, std::int64_t first,
                  std::int64_t last) {
  for (std::int64_t chunk = first; chunk <= last; ++chunk) {
    transform_chunk(ws, sizes, file, chunk);
    store_transform(ws, ws.work(), slots, sizes.b, chunk);
  }
}

// The transform of the head (first four words) of chunk `chunk` of `file`.
void transform_head(MulWorkspace& ws, const Chunking& sizes, const File& file, std::int64_t chunk,
                    std::span<double> head) {
  load_operand(ws.run(), file, head, chunk_start(sizes, chunk), kHeadWords, ws.block());
  fft_forward(kHeadExponent, head.data(), ws.run().threads);
}

// Tail estimate of a product: sum of the heads of p's chunk a and q's chunk
// q_chunk_offset + d over a + d = K + 2, inverted and rounded into the head sum.
// With K = 1 there is no such pair and entries 0 .. 4 are cleared.
void head_products(MulWorkspace& ws, const Chunking& sizes, const File& p, const File& q, std::int64_t K,
                   std::int64_t q_chunk_offset) {
  const auto sum = ws.head_sum();
  if (K == 1) {
    std::fill_n(sum.begin(), kSpareEntries, 0.0);
    return;
  }
  for (std::int64_t d = K; d >= 2; --d) {
    const std::int64_t a = K - d + 2;
    transform_head(ws, sizes, p, a, ws.first_head());
    transform_head(ws, sizes, q, q_chunk_offset + d, ws.second_head());
    pointwise_combine(Form::Product, d != K, ws.first_head(), ws.second_head(), sum, MulWorkspace::kHeadLength,
                      ws.run().threads);
  }
  inverse_and_round(ws.run(), kHeadExponent, sum, SpectrumOrder::Natural);
}

// Tail estimate of a full square: each unordered pair of chunks with
// a + d = K + 2 once, the diagonal squared and the others doubled.
void head_squares(MulWorkspace& ws, const Chunking& sizes, const File& p, std::int64_t K) {
  const auto sum = ws.head_sum();
  for (std::int64_t d = K; d >= (K + 1) / 2 + 1; --d) {
    const std::int64_t a = K - d + 2;
    transform_head(ws, sizes, p, a, ws.first_head());
    if (a != d) transform_head(ws, sizes, p, d, ws.second_head());
    pointwise_combine(a == d ? Form::Square : Form::DoubledProduct, d != K, ws.first_head(), ws.second_head(), sum,
                      MulWorkspace::kHeadLength, ws.run().threads);
  }
  inverse_and_round(ws.run(), kHeadExponent, sum, SpectrumOrder::Natural);
}

// Inverts and rounds the spectrum sum of result chunk f and releases it with
// the carry out of chunk f+1, released just before; returns the carry for
// chunk f-1.
double finish_chunk(MulWorkspace& ws, const Chunking& sizes, File& r, std::int64_t f, ChunkRelease how, double carry) {
  inverse_and_round(ws.run(), sizes.exponent, ws.work(), SpectrumOrder::PairedReversed);
  return release_chunk(ws.run(), ws.work(), r, sizes.b, static_cast<std::int32_t>(f), ws.block(), how, carry);
}

// Releases the tail estimate in the head sum as chunk `tail_chunk`; returns
// the carry it passes to the first computed chunk.
double release_tail(MulWorkspace& ws, const Chunking& sizes, File& r, std::int64_t tail_chunk) {
  return release_chunk(ws.run(), ws.head_sum(), r, sizes.b, static_cast<std::int32_t>(tail_chunk), ws.block(),
                       ChunkRelease::Tail);
}

ChunkRelease chunk_release(std::int64_t f, std::int64_t first_computed) {
  return f == first_computed ? ChunkRelease::FirstChunk : ChunkRelease::InnerChunk;
}

// Spectrum sum of result chunk f of a square over slots of iy.dat: the pairs
// (i, f+1-i) for i from lo to (lo+hi)/2, a pair with i < j doubled. Chunk
// `in_work` (0: none) has its transform in the work array: a first pair that
// takes it is formed there, without reading its slot.
void square_chunk_sum(MulWorkspace& ws, const Chunking& sizes, std::int64_t f, std::int64_t lo, std::int64_t hi,
                      std::int64_t in_work) {
  for (std::int64_t i = lo; i <= (lo + hi) / 2; ++i) {
    const std::int64_t j = f + 1 - i;
    const Form form = i == j ? Form::Square : Form::DoubledProduct;
    if (i == lo && j == in_work) {
      slot_combine_with_work(ws, form, ws.iy(), i, ws.work(), sizes.b);
    } else {
      slot_combine(ws, form, i != lo, ws.iy(), i, ws.iy(), j, ws.work(), sizes.b);
    }
  }
}

// Which chunks a full product transforms anew; the others' slots are reused.
struct FullProductPlan {
  std::int64_t p_first;  // p's chunks p_first .. K into ix.dat
  std::int64_t q_first;  // q's chunks q_first .. q_last into iy.dat (K > 1)
  std::int64_t q_last;
  bool q_half;  // q at half precision: its chunks past K/2+1 count as zero
};

// Chunks of p and q in a full product at size n: K = n/Q.
std::int64_t full_chunks(const MulWorkspace& ws, std::int32_t n) {
  const std::int64_t Q = Chunking(ws).Q;
  VARDIS_EXPECT(Q % ws.run().block_length == 0 && n % Q == 0 && n / Q >= 1);
  return n / Q;
}

// p*q in the full layout from p's chunk transforms in ix.dat and q's in
// iy.dat; `plan` says which chunks to transform anew.
void full_product(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n,
                  const FullProductPlan& plan) {
  const Chunking sizes(ws);
  const std::int64_t K = full_chunks(ws, n);

  head_products(ws, sizes, p, q, K, 0);
  correct_full(ws.run(), p, q, ws.head_sum(), n, 0, ws.block());
  double carry = release_tail(ws, sizes, r, K + 1);

  store_chunks(ws, sizes, p, ws.ix(), plan.p_first, K);
  if (K == 1) {
    transform_chunk(ws, sizes, q, 1);  // stays in the work array
  } else {
    store_chunks(ws, sizes, q, ws.iy(), plan.q_first, plan.q_last);
  }

  // The work array still holds q's last chunk transformed here, if any.
  std::int64_t in_work = K == 1 ? 1 : (plan.q_first <= plan.q_last ? plan.q_last : 0);
  for (std::int64_t f = K; f >= 1; --f) {
    const std::int64_t lo = plan.q_half ? std::max<std::int64_t>(1, f - K / 2) : 1;
    for (std::int64_t i = lo; i <= f; ++i) {
      const std::int64_t j = f + 1 - i;
      if (i == lo && j == in_work) {
        slot_combine_with_work(ws, Form::Product, ws.ix(), i, ws.work(), sizes.b);
      } else {
        slot_combine(ws, Form::Product, i != lo, ws.ix(), i, ws.iy(), j, ws.work(), sizes.b);
      }
    }
    in_work = 0;
    carry = finish_chunk(ws, sizes, r, f, chunk_release(f, K), carry);
  }
}

// p*q in the half layout: p's chunks 1 .. K in iy.dat slots 1 .. K (transformed
// here if transform_p), q's chunks K+1 .. 2K (words n/2+1 .. n) in slots
// K+1 .. 2K. Result chunk f is released as chunk f + K.
void half_product(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n, bool transform_p) {
  const Chunking sizes(ws);
  VARDIS_EXPECT(sizes.Q % ws.run().block_length == 0 && (n / 2) % sizes.Q == 0 && n / 2 >= sizes.Q);
  const std::int64_t K = (n / 2) / sizes.Q;

  head_products(ws, sizes, p, q, K, K);
  correct_half(ws.run(), p, q, ws.head_sum(), n, 0, ws.block());
  double carry = release_tail(ws, sizes, r, 2 * K + 1);

  if (transform_p) store_chunks(ws, sizes, p, ws.iy(), 1, K);
  if (K == 1) {
    transform_chunk(ws, sizes, q, 2);  // stays in the work array
  } else {
    store_chunks(ws, sizes, q, ws.iy(), K + 1, 2 * K);
  }

  // q's last chunk, slot 2K, is still in the work array.
  std::int64_t in_work = 2 * K;
  for (std::int64_t f = K; f >= 1; --f) {
    for (std::int64_t i = 1; i <= f; ++i) {
      const std::int64_t j = K + f + 1 - i;
      if (i == 1 && j == in_work) {
        slot_combine_with_work(ws, Form::Product, ws.iy(), i, ws.work(), sizes.b);
      } else {
        slot_combine(ws, Form::Product, i != 1, ws.iy(), i, ws.iy(), j, ws.work(), sizes.b);
      }
    }
    in_work = 0;
    carry = finish_chunk(ws, sizes, r, f + K, chunk_release(f, K), carry);
  }
}

}  // namespace

// p*q, every chunk of both transformed: p into ix.dat 1..K, q into iy.dat 1..K.
void ooc_mul_full(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n) {
  const std::int64_t K = full_chunks(ws, n);
  full_product(ws, p, q, r, n, FullProductPlan{1, 1, K, false});
}

// p*q in the half layout (p at half precision, q a residual), p's and q's
// chunks transformed into iy.dat.
void ooc_mul_half(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n) {
  half_product(ws, p, q, r, n, true);
}

// p*p, K = n/Q >= 2 chunks into iy.dat.
void ooc_sqr_full(MulWorkspace& ws, const File& p, File& r, std::int32_t n) {
  const Chunking sizes(ws);
  const std::int64_t K = full_chunks(ws, n);
  VARDIS_EXPECT(K >= 2);

  head_squares(ws, sizes, p, K);
  correct_full(ws.run(), p, p, ws.head_sum(), n, 0, ws.block());
  double carry = release_tail(ws, sizes, r, K + 1);

  store_chunks(ws, sizes, p, ws.iy(), 1, K);
  for (std::int64_t f = K; f >= 1; --f) {
    square_chunk_sum(ws, sizes, f, 1, f, f == K ? K : 0);
    carry = finish_chunk(ws, sizes, r, f, chunk_release(f, K), carry);
  }
}

// p*p of p at half precision, over p's words 1 .. n/2+Q (zero past n/2+2):
// K = (n/2)/Q + 1 >= 3 chunks, all result chunks computed, no tail estimate.
// Chunks 1 .. step match count / Q are taken unchanged from iy.dat: the
// previous Newton step left them there for an iterate that agrees with p in
// those words.
void ooc_sqr_half(MulWorkspace& ws, const File& p, File& r, std::int32_t n) {
  const Chunking sizes(ws);
  VARDIS_EXPECT(sizes.Q % ws.run().block_length == 0 && (n / 2) % sizes.Q == 0 && n / 2 >= 2 * sizes.Q);
  const std::int64_t K = (n / 2) / sizes.Q + 1;
  const std::int64_t z = ws.reuse().step_match_count / sizes.Q;

  store_chunks(ws, sizes, p, ws.iy(), z + 1, K);
  double carry = 0.0;
  for (std::int64_t f = 2 * K - 1; f >= 1; --f) {
    const std::int64_t lo = std::max<std::int64_t>(1, f - K + 1);
    const std::int64_t hi = std::min(f, K);
    square_chunk_sum(ws, sizes, f, lo, hi, f == 2 * K - 1 && z < K ? K : 0);
    // Chunk 2K-1 starts at word n+1: its entries 0 .. 4 are the tail.
    const ChunkRelease how = f == 2 * K - 1 ? ChunkRelease::Tail : chunk_release(f, 2 * K - 2);
    carry = finish_chunk(ws, sizes, r, f, how, carry);
  }
}

// As ooc_mul_full, keeping p's chunk transforms in ix.dat for
// ooc_mul_full_kept. Only chunks s .. K are transformed: s = match count/Q + 1
// on the first call after the first-product flag was set (the radicand agrees
// with the previous square root's in its first match-count words), K/2 + 1
// after that (the previous call, at half the size, stored chunks 1 .. K/2).
void ooc_mul_full_keep(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n) {
  ReuseState& reuse = ws.reuse();
  const std::int64_t K = full_chunks(ws, n);
  const std::int64_t s = reuse.first_product_flag ? reuse.match_count / Chunking(ws).Q + 1 : K / 2 + 1;
  full_product(ws, p, q, r, n, FullProductPlan{s, 1, K, false});
  reuse.first_product_flag = false;
}

// p*q with q at half precision (words past n/2+2 zero): q's chunks past
// K/2+1 are left out of the chunk products. p's chunks s .. K go to ix.dat
// (s = 1 on the first call after the first-product flag was set, else K/2+1);
// q's chunks z+1 .. K/2+1 to iy.dat, z = step match count / Q, where they stay
// for ooc_mul_half_kept.
void ooc_mul_full_inv(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n) {
  ReuseState& reuse = ws.reuse();
  const std::int64_t K = full_chunks(ws, n);
  const std::int64_t s = reuse.first_product_flag ? 1 : K / 2 + 1;
  full_product(ws, p, q, r, n, FullProductPlan{s, reuse.step_match_count / Chunking(ws).Q + 1, K / 2 + 1, true});
  reuse.first_product_flag = false;
}

// p*q from p's chunk transforms left in ix.dat by ooc_mul_full_keep at this n.
void ooc_mul_full_kept(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n) {
  const std::int64_t K = full_chunks(ws, n);
  full_product(ws, p, q, r, n, FullProductPlan{K + 1, 1, K, false});
}

// As ooc_mul_half with p's chunk transforms already in iy.dat slots 1 .. K
// (left by ooc_mul_full_inv or ooc_sqr_half at this n).
void ooc_mul_half_kept(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n) {
  half_product(ws, p, q, r, n, false);
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis

VARDIS_KERNELS_END
