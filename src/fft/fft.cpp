// The transform drivers: pass schedule, cache blocking, permutations, scaling.
//
// The radix-8 passes nest: after the pass of span S, each later butterfly
// reads values of one unit only, a unit being super-block 0, super-block 1,
// or a twiddle pair (JR, JI) of that pass, whose children at span 8S are the
// super-blocks 8JR .. 8JR+7 and 8JI .. 8JI+7. So the forward driver carries
// each unit that fits in the cache through all remaining passes before
// moving on, and the inverse does the same in reverse; every butterfly sees
// exactly the inputs of the plain pass order, so results are unchanged.
#include "fft/fft.h"

#include <bit>
#include <cassert>
#include <cstddef>

#include "fft/passes.h"

namespace vardis {
namespace {

using fft_detail::radix8_fwd_blocks;
using fft_detail::radix8_inv_blocks;

constexpr std::size_t kRadix = 8;

// A unit at or below this many doubles (512 KiB) is carried through all
// remaining passes at once; larger units are split into their children.
constexpr std::size_t kCacheBlockDoubles = std::size_t{1} << 16;

// One unit of a pass: its leading super-block, and the partner of a twiddle
// pair (equal to `lead` for the zero-angle super-blocks 0 and 1).
struct Unit {
    std::size_t lead;
    std::size_t partner;
    bool paired() const { return lead != partner; }
};

// The unit led by super-block b (0, 1, or an even index) of any span.
Unit unit_led_by(std::size_t b)
{
    if (b < 2) {
        return {b, b};
    }
    return {b, 3 * std::bit_floor(b) - 1 - b};
}

// Calls visit(unit) for every unit led by a super-block in [lo, hi).
template <typename Visit>
void for_each_unit_in(std::size_t lo, std::size_t hi, Visit visit)
{
    for (std::size_t b = lo; b < hi; ++b) {
        if (b < 2 || b % 2 == 0) {
            visit(unit_led_by(b));
        }
    }
}

// Calls visit(unit) for every unit of span 8S inside unit u of span S.
template <typename Visit>
void for_each_child(Unit u, Visit visit)
{
    for_each_unit_in(kRadix * u.lead, kRadix * (u.lead + 1), visit);
    if (u.paired()) {
        for_each_unit_in(kRadix * u.partner, kRadix * (u.partner + 1), visit);
    }
}

// Runs the pass of span S (stride N/S) on the part of the array that unit u
// of span `unit_span` becomes at span S (S >= unit_span): the super-blocks
// lead*m .. lead*m + m-1 and likewise for the partner, m = S / unit_span.
template <typename Blocks>
void pass_on_unit(Blocks blocks, std::size_t N, std::size_t S, std::size_t unit_span, Unit u, double* a)
{
    const std::size_t m = S / unit_span;
    blocks(N / S, S, a, u.lead * m, (u.lead + 1) * m);
    if (u.paired()) {
        blocks(N / S, S, a, u.partner * m, (u.partner + 1) * m);
    }
}

// The number of doubles that unit u of span S covers.
std::size_t unit_doubles(std::size_t N, std::size_t S, Unit u)
{
    return kRadix * (N / S) * (u.paired() ? 2 : 1);
}

// The forward pass of span `span` on unit u of span S; the last pass (span
// N) also reverses the octaves, the first of the two output permutations.
void forward_pass_on_unit(std::size_t N, std::size_t span, std::size_t S, Unit u, double* a)
{
    pass_on_unit(span == N ? fft_detail::radix8_fwd_last_blocks : radix8_fwd_blocks, N, span, S, u, a);
}

// The inverse pass of span `span` on unit u of span S; the first pass (span
// N) starts by undoing the octave reversal.
void inverse_pass_on_unit(std::size_t N, std::size_t span, std::size_t S, Unit u, double* a)
{
    pass_on_unit(span == N ? fft_detail::radix8_inv_first_blocks : radix8_inv_blocks, N, span, S, u, a);
}

// Forward passes of spans S, 8S, ..., N on unit u of span S.
void forward_unit(std::size_t N, std::size_t S, Unit u, double* a)
{
    forward_pass_on_unit(N, S, S, u, a);
    if (S == N) {
        return;
    }
    if (unit_doubles(N, S, u) <= kCacheBlockDoubles) {
        for (std::size_t later = kRadix * S; later <= N; later *= kRadix) {
            forward_pass_on_unit(N, later, S, u, a);
        }
        return;
    }
    for_each_child(u, [&](Unit child) { forward_unit(N, kRadix * S, child, a); });
}

// Inverse passes of spans N, N/8, ..., S on unit u of span S.
void inverse_unit(std::size_t N, std::size_t S, Unit u, double* a)
{
    if (S < N) {
        if (unit_doubles(N, S, u) <= kCacheBlockDoubles) {
            for (std::size_t later = N; later > S; later /= kRadix) {
                inverse_pass_on_unit(N, later, S, u, a);
            }
        } else {
            for_each_child(u, [&](Unit child) { inverse_unit(N, kRadix * S, child, a); });
        }
    }
    inverse_pass_on_unit(N, S, S, u, a);
}

}  // namespace

void fft_forward(int L, double* a)
{
    assert(L >= kFftMinLog2 && L <= kFftMaxLog2);
    const std::size_t N = std::size_t{1} << L;
    const int first_radix_log2 = L % 3;  // 1: a radix-2 first pass, 2: radix 4, 0: none
    if (first_radix_log2 == 1) {
        fft_detail::fwd_first_pass2(N / 2, a);
    } else if (first_radix_log2 == 2) {
        fft_detail::fwd_first_pass4(N / 4, a);
    }
    const std::size_t first_span = kRadix << first_radix_log2;
    if (first_span <= N) {
        for_each_unit_in(0, first_span / kRadix, [&](Unit u) { forward_unit(N, first_span, u, a); });
    }
    // reverse_octaves is done by the last radix-8 pass (for L <= 2 it does
    // nothing).
    fft_detail::bitrev_pairs(L, a);
}

void fft_inverse(int L, double* a)
{
    assert(L >= kFftMinLog2 && L <= kFftMaxLog2);
    const std::size_t N = std::size_t{1} << L;
    fft_detail::bitrev_pairs(L, a);
    // reverse_octaves is undone by the first radix-8 pass.
    const int last_radix_log2 = L % 3;
    const std::size_t first_span = kRadix << last_radix_log2;
    if (first_span <= N) {
        for_each_unit_in(0, first_span / kRadix, [&](Unit u) { inverse_unit(N, first_span, u, a); });
    }
    if (last_radix_log2 == 1) {
        fft_detail::inv_last_pass2(N / 2, a);
    } else if (last_radix_log2 == 2) {
        fft_detail::inv_last_pass4(N / 4, a);
    }
    const double scale = 1.0 / static_cast<double>(N);
    for (std::size_t i = 0; i < N; ++i) {
        a[i] *= scale;
    }
}

}  // namespace vardis
