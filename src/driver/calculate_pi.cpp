#include "driver/calculate_pi.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "disknum/disknum.h"
#include "driver/progress.h"
#include "driver/result_file.h"
#include "summary/sizes.h"
#include "multiply/multiply.h"
#include "platform/kernel_level.h"
#include "newton/newton.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/parallel.h"

namespace vardis {

namespace {

// Left to the rest of the system out of the total physical memory.
constexpr std::int64_t kReservedMemory = 5'000'000;
constexpr char kMemoryMessage[] = "メモリが確保できませんでした";
constexpr char kMemoryCaption[] = "Error";

// The memory box: its own text, and in English why memory was refused.
void refuse_memory(Host& host, RunSummary& summary, const std::string& why) {
  summary.failure = why;
  host.explained_message_box(kMemoryMessage, kMemoryCaption, why);
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  std::array<char, 256> line{};
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(line.data(), line.size(), pattern, args);
  va_end(args);
  return line.data();
}

// The timed prefix of a progress line: "  0h 01m 05s ", the host's pauses left out.
std::string elapsed_prefix(const Host& host, std::int64_t start_tick) {
  return elapsed_text(tick_ms() - start_tick - host.paused_ms()) + " ";
}

// The seven work files of a run, in creation order. Whatever was created is
// closed and deleted when this goes away, whichever way the run ends.
class WorkFiles {
 public:
  static constexpr std::array<const char*, 7> kNames = {"ia.dat", "ib.dat", "it.dat", "iv.dat",
                                                        "iw.dat", "ix.dat", "iy.dat"};
  explicit WorkFiles(const std::filesystem::path& directory) {
    try {
      for (std::size_t i = 0; i < kNames.size(); ++i) {
        files_[i] = File::create(directory / kNames[i]);
        created_[i] = true;
      }
    } catch (...) {
      // No destructor runs for an object whose constructor threw: delete
      // the files made so far here (a full disk can refuse the third one).
      release_all();
      throw;
    }
  }
  ~WorkFiles() { release_all(); }
  WorkFiles(const WorkFiles&) = delete;
  WorkFiles& operator=(const WorkFiles&) = delete;

  File& A() { return files_[0]; }
  File& B() { return files_[1]; }
  File& T() { return files_[2]; }
  File& V() { return files_[3]; }
  File& W() { return files_[4]; }
  File& X() { return files_[5]; }
  File& Y() { return files_[6]; }

  // Maps the five number files, each given its `bytes` on the disk first, so
  // that the element-wise operations work on their words in place instead of
  // copying each block in and out. Only in core: the out-of-core products
  // stream ix.dat and iy.dat, which grow as they go, and their chunks through
  // the work array. A file the system will not map is read and written as before.
  void map_numbers(std::uint64_t bytes) {
    for (File* x : {&A(), &B(), &T(), &V(), &W()}) x->map(bytes);
  }

  // Closes and deletes every file but A, which still holds the result.
  void release_all_but_A() {
    for (std::size_t i = kNames.size(); i-- > 1;) release(i);
  }
  void release_A() { release(0); }

 private:
  void release_all() {
    for (std::size_t i = kNames.size(); i-- > 0;) release(i);
  }
  void release(std::size_t i) {
    if (!created_[i]) return;
    created_[i] = false;
    const std::filesystem::path path = files_[i].path();
    files_[i].discard();
    try {
      remove_file(path);
    } catch (const FileError&) {
      // A file we cannot delete is left; nothing more to do on the way out.
    }
  }

  std::array<File, 7> files_;
  std::array<bool, 7> created_{};
};

// Doubles of a work array of size b: b and the spare entries after it.
std::int64_t work_array_doubles(std::int64_t b) { return b + static_cast<std::int64_t>(kSpareEntries); }

// The out-of-core products need chunks of at least one block, so b is at
// least one block per chunk.
std::int64_t smallest_work_array(std::int32_t block_length) { return kChunksPerWorkArray * std::int64_t{block_length}; }

// Work array size b: 8n halved until its doubles fit the budget; 0 when not
// even the smallest does.
std::int64_t work_array_size(std::int64_t budget, std::int32_t n, std::int32_t block_length) {
  const std::int64_t smallest = smallest_work_array(block_length);
  std::int64_t b = 8 * std::int64_t{n};
  while (budget < work_array_doubles(b) * 8 && b > smallest) b /= 2;
  return budget < work_array_doubles(b) * 8 ? 0 : b;
}

// Hands the leading words of A, B and T to the test hook, if there is one.
void report_step(RunContext& run, WorkFiles& f, const RunHooks& hooks, int step) {
  if (!hooks.on_step) return;
  std::array<RunHooks::LeadingWords, 3> lead{};
  std::array<File*, 3> numbers = {&f.A(), &f.B(), &f.T()};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    for (std::size_t w = 0; w < lead[i].size(); ++w) {
      lead[i][w] = dn_word(run, *numbers[i], static_cast<std::int32_t>(w + 1));
    }
  }
  hooks.on_step(step, lead[0], lead[1], lead[2]);
}

// The run's threads, and the line that says a run on several is no record.
// The count said is the one the loops really get (fewer when the system refuses threads).
void use_run_threads(RunContext& run, const RunOptions& options, RunSummary& summary) {
  const ThreadStart started = start_threads(options.threads);
  run.threads = started.threads;
  summary.threads = started.threads;
  if (!started.warning.empty()) run.host.append_log(started.warning);
  if (run.threads > 1) {
    run.host.append_log("Using " + std::to_string(run.threads) + " threads (not a single-thread record).\n");
  }
}

std::int32_t block_length_of(int k) { return std::min(word_count(k) / 4, kMaxBlockLength); }

// The memory a run of 2^k digits sees and the work array it allows.
struct WorkArrayPlan {
  MemoryStatus memory;
  std::uint64_t budget = 0;  // what the work array may take
  std::int64_t b = 0;        // its size; 0 when not even the smallest fits
};

WorkArrayPlan plan_work_array(int k, const RunOptions& options) {
  WorkArrayPlan plan;
  plan.memory = query_memory_status();
  if (options.memory_bytes) plan.memory = {*options.memory_bytes, *options.memory_bytes};
  const std::int64_t budget = std::max(static_cast<std::int64_t>(plan.memory.total_physical) - kReservedMemory,
                                       static_cast<std::int64_t>(plan.memory.available_physical));
  plan.budget = static_cast<std::uint64_t>(std::max<std::int64_t>(budget, 0));
  plan.b = work_array_size(budget, word_count(k), block_length_of(k));
  return plan;
}

// Bytes of a work array of size b.
std::uint64_t work_array_bytes(std::int64_t b) { return static_cast<std::uint64_t>(work_array_doubles(b)) * 8; }

// The least memory budget a run of 2^k digits can work with.
std::uint64_t smallest_budget(int k) { return work_array_bytes(smallest_work_array(block_length_of(k))); }

// "a 16K run needs a memory budget of at least 16.0 KiB (16424 bytes)"
std::string smallest_budget_text(int k) {
  return "a " + std::string(short_size_name(k)) + " run needs a memory budget of at least " +
         memory_text(smallest_budget(k));
}

// Bytes of one number file at 2^k digits: n/L + 1 blocks of L four-byte words.
std::uint64_t number_file_bytes(int k) {
  const std::uint64_t n = static_cast<std::uint64_t>(word_count(k));
  const std::uint64_t L = static_cast<std::uint64_t>(block_length_of(k));
  return (n / L + 1) * L * 4;
}

// The most a run's files take at once with a work array of size b. A, B, T,
// V and W are number files. The out-of-core products keep chunk transforms of
// b doubles in slots of ix.dat (full products) and iy.dat (half products,
// squares, and a full product's second operand); at size n they fill up to
// 4n/b slots, 32n bytes. With b = 4n (one halving short of in core) the full
// product at n has a single chunk, whose second transform stays in the work
// array, and every other product at n is in core: iy.dat stays empty. In core
// (b = 8n) neither is written. The result is written after all work files but
// A are gone.
std::uint64_t disk_needed(int k, std::int64_t b) {
  const std::uint64_t n = static_cast<std::uint64_t>(word_count(k));
  const std::uint64_t slots_file = 32 * n;
  const std::uint64_t x = b >= 8 * std::int64_t{word_count(k)} ? 0 : slots_file;
  const std::uint64_t y = b >= 4 * std::int64_t{word_count(k)} ? 0 : slots_file;
  const std::uint64_t work_files = 5 * number_file_bytes(k) + x + y;
  return std::max(work_files, number_file_bytes(k) + result_file_bytes(k));
}

RunNeeds needs_of(int k, std::int64_t b, std::uint64_t budget) {
  RunNeeds needs;
  needs.memory_budget = budget;
  if (b == 0) return needs;
  needs.work_array_bytes = work_array_bytes(b);
  needs.in_core = b == 8 * std::int64_t{word_count(k)};
  needs.disk_bytes = disk_needed(k, b);
  return needs;
}

// The smallest --memory that allows a work array for 2^k digits, as a user
// writes it: "17K" (whole KiB up to a MiB, then whole MiB, rounded up).
std::string smallest_memory_option(int k) {
  const std::uint64_t bytes = smallest_budget(k);
  constexpr std::uint64_t kKibi = 1024, kMebi = 1024 * 1024;
  if (bytes <= kMebi) return std::to_string((bytes + kKibi - 1) / kKibi) + "K";
  return std::to_string((bytes + kMebi - 1) / kMebi) + "M";
}

// What a run of 2^k digits puts in its directory, for the disk message.
std::string run_files_text(int k) {
  return "a " + std::string(short_size_name(k)) + " run (its work files and " + std::string(kResultFileName) + ")";
}

std::string no_work_array_text(int k, const WorkArrayPlan& plan) {
  return "not enough memory for the work array: " + smallest_budget_text(k) + ", and the budget is " +
         memory_text(plan.budget) + ": the total memory less " +
         memory_text(static_cast<std::uint64_t>(kReservedMemory)) + ", or the available memory if that is more";
}

// The work array of the largest size the memory budget allows, with the
// memory lines of the log; an empty array when there is no memory for one
// (the memory box has been shown).
DoubleArray allocate_work_array(Host& host, const WorkArrayPlan& plan, int k, RunSummary& summary) {
  const MemoryStatus& memory = plan.memory;
  summary.total_memory = memory.total_physical;
  summary.available_memory = memory.available_physical;
  host.append_log(format("Real memory           =%9" PRIu64 "\n", memory.total_physical));
  summary.memory_budget = plan.budget;
  const std::int64_t b = plan.b;
  if (b == 0) {
    refuse_memory(host, summary, no_work_array_text(k, plan));
    return {};
  }
  DoubleArray work;
  try {
    work = DoubleArray(static_cast<std::size_t>(work_array_doubles(b)));
  } catch (const std::bad_alloc&) {
    refuse_memory(
        host, summary,
        "the system refused " + memory_text(work_array_bytes(b)) + " for the work array; " + smallest_budget_text(k));
    return {};
  }
  summary.work_array_bytes = work_array_bytes(b);
  summary.in_core = b == 8 * std::int64_t{word_count(k)};
  host.append_log(format("Available real memory =%9" PRIu64 "\nAllocated memory      =%9" PRIu64 "\n",
                         memory.available_physical, summary.work_array_bytes));
  // The instructions the transforms and products run on, after the machine's memory.
  host.append_log("Kernel level: " + kernel_level_text(kernel_level()) + "\n");
  return work;
}

// A = 1, T = 1/4, B = sqrt(1/2), and W = a*b, the radicand of the first step.
void set_initial_values(RunContext& run, MulWorkspace& ws, WorkFiles& f, int k, std::int64_t start_tick) {
  const std::int32_t n = word_count(k);
  for (File* x : {&f.A(), &f.B(), &f.T(), &f.V(), &f.W()}) dn_zero(run, *x, n);
  dn_set_word(run, f.A(), 1, kOne);
  dn_set_word(run, f.T(), 1, kOne / 4);
  SQR05(ws, f.B(), f.V(), n, k);
  dn_copy(run, f.B(), f.W(), n);  // a*b = b, since a = 1
  run.host.append_log(elapsed_prefix(run.host, start_tick) + "The initial value finished.\n");
}

// The Gauss-Legendre steps until a and b agree, then pi = ((a + b)/2)^2 / t in A.
void gauss_legendre(RunContext& run, MulWorkspace& ws, WorkFiles& f, int k, std::int64_t start_tick,
                    const RunHooks& hooks, RunSummary& summary) {
  const std::int32_t n = word_count(k);
  ws.reuse().match_count = 0;
  for (int K = 1; K <= k; ++K) {
    dn_add(run, f.A(), f.B(), f.A(), n);
    dn_halve(run, f.A(), n);
    dn_sub(run, f.A(), f.B(), f.B(), n);
    multiply(ws, f.B(), f.B(), f.B(), n, Mode::FullSquare);
    if (K >= 2) {
      // (new a)^2 - ((a - b)/2)^2 = a*b, the radicand of the new b.
      multiply(ws, f.A(), f.A(), f.W(), n, Mode::FullSquare);
      dn_sub(run, f.W(), f.B(), f.W(), n);
    }
    dn_mul_pow2(run, f.B(), K - 1, n);
    dn_sub(run, f.T(), f.B(), f.T(), n);
    SQR(ws, f.W(), f.B(), f.V(), n, k, K, ws.reuse().match_count);
    ws.reuse().match_count = dn_match(run, f.A(), f.B(), n, ws.reuse().match_count);
    run.host.append_log(elapsed_prefix(run.host, start_tick) + format("Loop %d finished.\n", K));
    summary.loops = K;
    report_step(run, f, hooks, K);
    if (ws.reuse().match_count >= convergence_count(n)) {
      dn_add(run, f.A(), f.B(), f.A(), n);
      dn_halve(run, f.A(), n);
      multiply(ws, f.A(), f.A(), f.A(), n, Mode::FullSquare);
      INV(ws, f.T(), f.B(), f.V(), n, k);
      multiply(ws, f.A(), f.B(), f.A(), n, Mode::FullProduct);
      return;
    }
  }
  fail_run(run, "not convergent in main.");
}

// pi_data.txt from A, its digits checked against those of pi as they go out.
void write_verified_result(RunContext& run, File& a, int k, const std::filesystem::path& directory,
                           const RunHooks& hooks, RunSummary& summary) {
  const std::int32_t n = word_count(k);
  if (hooks.alter_result) dn_set_word(run, a, 2, (dn_word(run, a, 2) + 1) % kOne);
  DigitDigest digest(digit_count(k) - kUnverifiedTailDigits);
  try {
    write_result(run, a, n, directory / kResultFileName, [&digest](std::string_view bytes) { digest.feed(bytes); });
  } catch (const UnsyncedError& error) {
    // The new file is whole and in place (and the digest has seen all of
    // it); only its way to the disk is in doubt.
    run.host.message_box(std::string(error.what()) + "; the new " + std::string(kResultFileName) +
                             " is in place but may not be on disk yet",
                         "WARNING");
  }
  summary.verified_digits = digest.digits_seen();
  summary.verdict = digest.hex_digest() == expected_digest(k) ? Verdict::Verified : Verdict::Wrong;
}

int run_pi(int k, Host& host, std::int64_t start_tick, const RunOptions& options, const RunHooks& hooks,
           RunSummary& summary) {
  RunContext run(host, block_length_of(k));
  use_run_threads(run, options, summary);
  const WorkArrayPlan plan = plan_work_array(k, options);
  // The disk before the memory: a run that cannot keep its files takes neither.
  if (plan.b != 0) {
    if (const auto shortage = disk_space_refusal(options.directory, disk_needed(k, plan.b), run_files_text(k))) {
      summary.failure = *shortage;
      host.message_box(*shortage, "ERROR");
      return kRunAbandoned;
    }
  }
  DoubleArray work = allocate_work_array(host, plan, k, summary);
  if (work.span().empty()) return kRunAbandoned;
  WorkFiles f(options.directory);
  if (summary.in_core) f.map_numbers(number_file_bytes(k));
  MulWorkspace ws(run, work.span(), f.X(), f.Y());

  set_initial_values(run, ws, f, k, start_tick);
  report_step(run, f, hooks, 0);
  gauss_legendre(run, ws, f, k, start_tick, hooks, summary);

  work = DoubleArray();  // released before the result is written
  f.release_all_but_A();
  write_verified_result(run, f.A(), k, options.directory, hooks, summary);
  f.release_A();
  return kRunDone;
}

}  // namespace

std::uint64_t result_file_bytes(int k) {
  // "PI=3." CR LF CR LF; lines of fifty digits in groups of ten with CR LF
  // (56 bytes); CR LF after every thousand digits; the last line, however
  // short, with its CR LF.
  constexpr std::uint64_t kHeader = 9, kLine = 56, kDigitsPerLine = 50, kPerMark = 1000, kEnd = 2;
  const auto digits = static_cast<std::uint64_t>(digit_count(k));
  const std::uint64_t rest = digits % kDigitsPerLine;
  return kHeader + digits / kDigitsPerLine * kLine + digits / kPerMark * 2 + rest + rest / 10 + kEnd;
}

RunNeeds run_needs(int k, const RunOptions& options) {
  const WorkArrayPlan plan = plan_work_array(k, options);
  return needs_of(k, plan.b, plan.budget);
}

RunNeeds in_core_needs(int k) {
  const std::int64_t b = 8 * std::int64_t{word_count(k)};
  return needs_of(k, b, work_array_bytes(b));
}

RunNeeds smallest_needs(int k) { return needs_of(k, smallest_work_array(block_length_of(k)), smallest_budget(k)); }

std::optional<std::string> memory_refusal(int k, const RunOptions& options) {
  const WorkArrayPlan plan = plan_work_array(k, options);
  if (plan.b != 0) return std::nullopt;
  std::string text = no_work_array_text(k, plan);
  if (options.memory_bytes) text += "; the smallest --memory that works is " + smallest_memory_option(k);
  return text;
}

std::optional<std::string> disk_refusal(int k, const RunOptions& options) {
  const RunNeeds needs = run_needs(k, options);
  if (needs.work_array_bytes == 0) return std::nullopt;  // memory_refusal's
  return disk_space_refusal(options.directory, needs.disk_bytes, run_files_text(k));
}

std::optional<std::string> disk_space_refusal(const std::filesystem::path& directory, std::uint64_t needed,
                                              const std::string& purpose) {
  std::uint64_t free = 0;
  try {
    free = free_disk_bytes(directory);
  } catch (const FileError&) {
    return std::nullopt;  // the run's own first file operation says what is wrong
  }
  if (free >= needed) return std::nullopt;
  return "not enough disk space in " + directory.string() + ": " + purpose + " needs " + memory_text(needed) +
         ", and " + memory_text(free) + " is free there; free some space or choose another folder";
}

std::optional<std::string> start_refusal(int k, const RunOptions& options) {
  if (auto refusal = memory_refusal(k, options)) return refusal;
  return disk_refusal(k, options);
}

int calculate_pi(int k, Host& host, std::int64_t start_tick, const RunOptions& options, RunSummary* summary) {
  return calculate_pi(k, host, start_tick, options, summary, RunHooks{});
}

int calculate_pi(int k, Host& host, std::int64_t start_tick, const RunOptions& options, RunSummary* summary,
                 const RunHooks& hooks) {
  RunSummary local;
  RunSummary& out = summary != nullptr ? *summary : local;
  out = RunSummary{};
  try {
    return run_pi(k, host, start_tick, options, hooks, out);
  } catch (const RunStopped&) {
    return kRunAbandoned;
  } catch (const RunFailed& failure) {
    out.failure = failure.what();
    return kRunAbandoned;
  } catch (const FileError& failure) {
    out.failure = failure.what();
    host.file_error_box(failure.what());
    return kRunAbandoned;
  } catch (const std::bad_alloc&) {
    refuse_memory(host, out, "the system ran out of memory during the run");
    return kRunAbandoned;
  }
}

}  // namespace vardis
