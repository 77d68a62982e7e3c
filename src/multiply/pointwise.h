#pragma once
// Entry-by-entry products of packed spectra, shared by the in-memory routines
// and the slot passes. Form says which product (a Square reads x only; its
// callers pass x again as y), accumulate whether it is added to the
// destination or replaces it.

#include <algorithm>
#include <cstdint>

#include "multiply/digits.h"
#include "platform/kernel_target.h"

VARDIS_KERNELS_BEGIN

namespace vardis {
// Each kernel level has its own copy (platform/kernel_target.h).
inline namespace VARDIS_KERNELS_NS {

enum class Form { Product, Square, DoubledProduct };

template <Form form, bool accumulate>
inline void combine_real(double x, double y, double& c) {
  double value;
  if constexpr (form == Form::Square) {
    value = x * x;
  } else if constexpr (form == Form::Product) {
    value = x * y;
  } else {
    value = x * y * kDoubled;
  }
  if constexpr (accumulate) {
    c += value;
  } else {
    c = value;
  }
}

// Complex pairs at entries from, from+2, ... below `to`. Both inputs of a pair
// are read before its result is stored, so c may be x or y.
template <Form form, bool accumulate>
inline void combine_pairs(const double* x, const double* y, double* c, std::int64_t from, std::int64_t to) {
  for (std::int64_t t = from; t < to; t += 2) {
    const double x_re = x[t];
    const double x_im = x[t + 1];
    double re;
    double im;
    if constexpr (form == Form::Square) {
      re = x_re * x_re - x_im * x_im;
      im = x_re * x_im * kDoubled;
    } else {
      const double y_re = y[t];
      const double y_im = y[t + 1];
      re = y_re * x_re - y_im * x_im;
      im = y_re * x_im + y_im * x_re;
      if constexpr (form == Form::DoubledProduct) {
        re *= kDoubled;
        im *= kDoubled;
      }
    }
    if constexpr (accumulate) {
      c[t] += re;
      c[t + 1] += im;
    } else {
      c[t] = re;
      c[t + 1] = im;
    }
  }
}

// Entries [from, to) of a packed spectrum (from even): entries 0 and 1, the
// real terms, where the range starts at 0, and complex pairs after them.
template <Form form, bool accumulate>
inline void combine_entries(const double* x, const double* y, double* c, std::int64_t from, std::int64_t to) {
  if (from == 0) {
    combine_real<form, accumulate>(x[0], y[0], c[0]);
    combine_real<form, accumulate>(x[1], y[1], c[1]);
    from = 2;
  }
  combine_pairs<form, accumulate>(x, y, c, from, to);
}

// c = x*y (or x*x, or 2xy), added or not, over N entries of whole spectra.
template <Form form, bool accumulate>
inline void combine_spectra(const double* x, const double* y, double* c, std::int64_t N, int threads) {
  // Long spectra are cut into ranges that the run's threads share; each pair
  // is still formed by the same operations.
  constexpr std::int64_t kRange = std::int64_t{1} << 14;
  for_ranges(threads, worth_sharing(static_cast<std::size_t>(N)), N, kRange, Schedule::Static,
             [&](std::int64_t from, std::int64_t to) { combine_entries<form, accumulate>(x, y, c, from, to); });
}

// Calls body.template operator()<form, accumulate>() with the choice made at
// run time as template arguments, so that each combination runs its own
// compiled loop.
template <typename Body>
inline void with_form(Form form, bool accumulate, Body&& body) {
  const auto with_accumulate = [&]<Form chosen>() {
    if (accumulate) {
      body.template operator()<chosen, true>();
    } else {
      body.template operator()<chosen, false>();
    }
  };
  switch (form) {
    case Form::Product:
      return with_accumulate.template operator()<Form::Product>();
    case Form::Square:
      return with_accumulate.template operator()<Form::Square>();
    case Form::DoubledProduct:
      return with_accumulate.template operator()<Form::DoubledProduct>();
  }
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis

VARDIS_KERNELS_END
