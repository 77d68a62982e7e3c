// The instruction set of the transform and product kernels.
//
// The hot loops (the radix-8 passes, the spectrum products, the rounding
// check) are compiled once per level of the x86-64 instruction set, each copy
// in its own namespace (platform/kernel_target.h), and the process picks one
// copy on first use: the highest level the processor runs, or the one named
// by the environment variable VARDIS_KERNELS. Every level does the same
// operations in the same order (no fused multiply-add, see the libraries'
// -ffp-contract=off), so the digits are the same bits at every level.
#pragma once

#include <string>
#include <string_view>

namespace vardis {

enum class KernelLevel {
  Baseline,  // x86-64 as every such processor runs it (SSE2)
  V2,        // x86-64-v2: SSE4.2, POPCNT
  V3,        // x86-64-v3: AVX2, FMA, BMI2
  V4,        // x86-64-v4: AVX-512 F/BW/CD/DQ/VL
};

// "baseline", "x86-64-v2", "x86-64-v3" or "x86-64-v4".
std::string_view kernel_level_name(KernelLevel level);

// The name with what it adds, for the log: "x86-64-v3 (AVX2)".
std::string kernel_level_text(KernelLevel level);

// Whether this build holds kernels of that level and this processor runs them.
bool kernel_level_runs(KernelLevel level);

// The highest level kernel_level_runs accepts.
KernelLevel best_kernel_level();

// The level for the value of VARDIS_KERNELS (`text`; baseline, v2, v3, v4
// or the full names, any case); empty text means best_kernel_level().
// Throws std::runtime_error saying why for an unknown name or a level this
// processor (or build) cannot run.
KernelLevel parse_kernel_level(std::string_view text);

// The level of this process, chosen on the first call from VARDIS_KERNELS and
// the processor and kept from then on. Throws as parse_kernel_level (on every
// call until one succeeds): the programs call it before any work to say so.
KernelLevel kernel_level();

}  // namespace vardis
