#pragma once
// What a run found and did, as the driver reports it and the records, the
// history and both front ends read it.

#include <cstdint>
#include <string>

namespace vardis {

// pi_data.txt against the known digits of pi.
enum class Verdict { Unchecked, Verified, Wrong };

struct RunSummary {
  std::uint64_t total_memory = 0;
  std::uint64_t available_memory = 0;
  std::uint64_t memory_budget = 0;       // what the work array may take
  std::uint64_t work_array_bytes = 0;    // (b + 5) * 8
  bool in_core = false;                  // every product fitted the work array
  int loops = 0;                         // Gauss-Legendre steps made
  std::string failure;                   // the message of a failed run, empty otherwise
  Verdict verdict = Verdict::Unchecked;  // pi_data.txt against the known digits of pi
  std::int64_t verified_digits = 0;      // how many digits the verdict covers
  int threads = 1;                       // threads the run computed on
};

}  // namespace vardis
