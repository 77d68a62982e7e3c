// First and last passes of radix 2 and 4, and the two output permutations.
#include "fft/bits.h"
#include "fft/passes.h"

namespace vardis::fft_detail {

void fwd_first_pass2(std::size_t Q, double* a)
{
    for (std::size_t j = 0; j < Q; ++j) {
        a[Q + j] = a[j];
    }
}

void fwd_first_pass4(std::size_t Q, double* a)
{
    for (std::size_t j = 0; j < Q; ++j) {
        const double u0 = a[j];
        const double u1 = a[Q + j];
        a[2 * Q + j] = u0;
        a[3 * Q + j] = u1;
        a[j] = u0 + u1;
        a[Q + j] = u0 - u1;
    }
}

void inv_last_pass2(std::size_t Q, double* a)
{
    for (std::size_t j = 0; j < Q; ++j) {
        const double u = a[j];
        const double v = a[Q + j];
        a[j] = u + v;
        a[Q + j] = u - v;
    }
}

void inv_last_pass4(std::size_t Q, double* a)
{
    for (std::size_t j = 0; j < Q; ++j) {
        const double t0 = a[j] + a[Q + j];
        const double t1 = a[j] - a[Q + j];
        const double t2 = a[2 * Q + j] + a[2 * Q + j];
        const double t3 = a[3 * Q + j] + a[3 * Q + j];
        a[j] = t0 + t2;
        a[2 * Q + j] = t0 - t2;
        a[Q + j] = t1 + t3;
        a[3 * Q + j] = t1 - t3;
    }
}

void reverse_octaves(int L, double* a)
{
    for (int j = 1; j <= L - 2; ++j) {
        const std::size_t first = std::size_t{1} << j;
        const std::size_t mirror_sum = 3 * first - 1;  // k + k' within the octave
        for (std::size_t k = first; k < first + first / 2; ++k) {
            swap_entries(a, 2 * k + 1, 2 * (mirror_sum - k) + 1);
        }
    }
}

void bitrev_pairs(int L, double* a)
{
    const std::size_t pairs = std::size_t{1} << (L - 1);
    for (std::size_t p = 0; p < pairs; ++p) {
        const std::size_t r = reverse_low_bits(static_cast<std::uint32_t>(p), L - 1);
        if (p < r) {
            swap_entries(a, 2 * p, 2 * r);
            swap_entries(a, 2 * p + 1, 2 * r + 1);
        }
    }
}

}  // namespace vardis::fft_detail
