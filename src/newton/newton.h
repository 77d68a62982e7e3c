#pragma once
// Reciprocal and square roots of DiskNumbers by Newton iterations whose working
// size s doubles at every step (2, 4, 8, ... up to the word count n). Each step
// starts from an approximation good to about s/2 words, so the residual has
// its first s/2 words zero and the cheaper half products of `multiply` apply.
// Convergence: the new and the previous approximation agree in n/2 + 1 words.
// A step limit of k - 3 steps; without convergence the run fails with the
// routine's message.

#include <cstdint>

#include "multiply/multiply.h"
#include "platform/file.h"

namespace vardis {

// Leading words on which two successive approximations (or the main loop's
// a and b) must agree to count as converged: more than half of the n words.
inline constexpr std::int32_t convergence_count(std::int32_t n) { return n / 2 + 1; }

// y = 1/a at size n; x is scratch (ends holding the previous approximation).
void INV(MulWorkspace& ws, const File& a, File& y, File& x, std::int32_t n, int k);

// y = 1/sqrt(2) at size n; x is scratch.
void SQR05(MulWorkspace& ws, File& y, File& x, std::int32_t n, int k);

// y = sqrt(a) at size n from the inverse square root x = a^(-1/2): the
// Newton steps on x up to size n/2, then u = a * x at size n/2 and
// y = u + x (a - u^2) / 2, where a - u^2 has its first n/2 words zero (the
// full step at size n and y = a * x when it does not). x holds the inverse
// square root between calls: round K of the main loop (from 1) starts warm
// from what round K - 1 left when K >= 4, skipping the steps below the
// precision of M, the number of leading words the driver found equal in the
// previous round.
void SQR(MulWorkspace& ws, const File& a, File& y, File& x, std::int32_t n, int k, int K, std::int32_t M);

}  // namespace vardis
