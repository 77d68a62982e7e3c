#pragma once
// Preconditions of the numeric routines. VARDIS_EXPECT(condition) stops the
// program with the condition's text where asserts are on and in the
// sanitizer build (VARDIS_CHECKS); in Release it costs nothing. A broken
// precondition is a fault of the caller, never of the user's input, so it is
// not reported as a run failure.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace vardis {

#if defined(VARDIS_CHECKS) || !defined(NDEBUG)
inline constexpr bool kChecksActive = true;
#else
inline constexpr bool kChecksActive = false;
#endif

// Whether two ranges of memory share no byte: a routine's scratch and the
// arrays it works on.
template <typename A, typename B>
bool disjoint(std::span<A> a, std::span<B> b) {
  const auto a_begin = reinterpret_cast<std::uintptr_t>(a.data());
  const auto b_begin = reinterpret_cast<std::uintptr_t>(b.data());
  return a_begin + a.size_bytes() <= b_begin || b_begin + b.size_bytes() <= a_begin;
}

[[noreturn]] inline void precondition_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: precondition failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace vardis

#if defined(VARDIS_CHECKS) || !defined(NDEBUG)
#define VARDIS_EXPECT(condition) \
  ((condition) ? static_cast<void>(0) : ::vardis::precondition_failed(#condition, __FILE__, __LINE__))
#else
#define VARDIS_EXPECT(condition) static_cast<void>(0)
#endif
