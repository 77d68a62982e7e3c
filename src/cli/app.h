#pragma once
// vardis-cli as a function: the arguments after the program name in, the exit
// status out. The log and the JSON summary go to `out`, everything else to `err`.

#include <cstdio>
#include <span>
#include <string_view>

namespace vardis::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitWrongDigits = 3;   // the digits written are not those of pi
inline constexpr int kExitSignalBase = 128;  // plus the signal number

int run_cli(std::span<const std::string_view> args, std::FILE* out, std::FILE* err);

}  // namespace vardis::cli
