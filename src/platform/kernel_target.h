// Compiles the rest of a kernel source file for one instruction-set level.
//
// A kernel source is built once per level with VARDIS_KERNELS_LEVEL set to
// 1 (baseline), 2, 3 or 4. Include this header, open VARDIS_KERNELS_BEGIN
// after the file's last include and close VARDIS_KERNELS_END at its end (a
// header of kernel code does the same around its own code). Only the functions defined between the two get the level's
// instructions: the standard library's templates and the inline functions of
// the headers stay as every other file compiles them, so the copies the
// linker keeps of those run on any x86-64. Everything defined between the two
// must be in an unnamed namespace or in the level's namespace
// (VARDIS_KERNELS_NS, an inline namespace of the file's own), so that the
// levels' copies never meet at link time.
#pragma once

#ifndef VARDIS_KERNELS_LEVEL
#define VARDIS_KERNELS_LEVEL 1
#endif

#if VARDIS_KERNELS_LEVEL == 1
#define VARDIS_KERNELS_NS baseline
#define VARDIS_KERNELS_ISA
#elif VARDIS_KERNELS_LEVEL == 2
#define VARDIS_KERNELS_NS x86_64_v2
#define VARDIS_KERNELS_ISA "sse3,ssse3,sse4.1,sse4.2,popcnt"
#elif VARDIS_KERNELS_LEVEL == 3
#define VARDIS_KERNELS_NS x86_64_v3
#define VARDIS_KERNELS_ISA "sse3,ssse3,sse4.1,sse4.2,popcnt,avx,avx2,fma,bmi,bmi2"
#elif VARDIS_KERNELS_LEVEL == 4
#define VARDIS_KERNELS_NS x86_64_v4
#define VARDIS_KERNELS_ISA \
  "sse3,ssse3,sse4.1,sse4.2,popcnt,avx,avx2,fma,bmi,bmi2,avx512f,avx512bw,avx512cd,avx512dq,avx512vl"
#else
#error "VARDIS_KERNELS_LEVEL is 1, 2, 3 or 4"
#endif

// _Pragma of its argument with the macros in it expanded.
#define VARDIS_KERNELS_STRING(text) #text
#define VARDIS_KERNELS_PRAGMA(text) _Pragma(VARDIS_KERNELS_STRING(text))

#if VARDIS_KERNELS_LEVEL == 1
#define VARDIS_KERNELS_BEGIN
#define VARDIS_KERNELS_END
#elif defined(__clang__)
#define VARDIS_KERNELS_BEGIN \
  VARDIS_KERNELS_PRAGMA(clang attribute push(__attribute__((target(VARDIS_KERNELS_ISA))), apply_to = function))
#define VARDIS_KERNELS_END VARDIS_KERNELS_PRAGMA(clang attribute pop)
#elif defined(VARDIS_KERNELS_WIDE) && VARDIS_KERNELS_LEVEL == 4
// Where AVX-512 exists, its 32 registers hold a twiddle butterfly's 16 inputs
// and 14 factors with few spills: about 10% faster than 256-bit vectors.
#define VARDIS_KERNELS_BEGIN              \
  VARDIS_KERNELS_PRAGMA(GCC push_options) \
  VARDIS_KERNELS_PRAGMA(GCC target(VARDIS_KERNELS_ISA, "prefer-vector-width=512"))
#define VARDIS_KERNELS_END VARDIS_KERNELS_PRAGMA(GCC pop_options)
#else
#define VARDIS_KERNELS_BEGIN \
  VARDIS_KERNELS_PRAGMA(GCC push_options) VARDIS_KERNELS_PRAGMA(GCC target(VARDIS_KERNELS_ISA))
#define VARDIS_KERNELS_END VARDIS_KERNELS_PRAGMA(GCC pop_options)
#endif
