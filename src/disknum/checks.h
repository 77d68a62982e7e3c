#pragma once
// Preconditions of the numeric routines. VARDIS_EXPECT(condition) stops the
// program with the condition's text where asserts are on and in the
// sanitizer build (VARDIS_CHECKS); in Release it costs nothing. A broken
// precondition is a fault of the caller, never of the user's input, so it is
// not reported as a run failure.

#include <cstdio>
#include <cstdlib>

namespace vardis {

#if defined(VARDIS_CHECKS) || !defined(NDEBUG)
inline constexpr bool kChecksActive = true;
#else
inline constexpr bool kChecksActive = false;
#endif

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
