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
#include "driver/sizes.h"
#include "multiply/multiply.h"
#include "newton/newton.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/threads.h"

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
    files_[i].close();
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
void report_step(RunContext& run, WorkFiles& f, const RunOptions& options, int step) {
  if (!options.on_step) return;
  std::array<RunOptions::LeadingWords, 3> lead{};
  std::array<File*, 3> numbers = {&f.A(), &f.B(), &f.T()};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    for (std::size_t w = 0; w < lead[i].size(); ++w) {
      lead[i][w] = dn_word(run, *numbers[i], static_cast<std::int32_t>(w + 1));
    }
  }
  options.on_step(step, lead[0], lead[1], lead[2]);
}

void gauss_legendre(RunContext& run, MulWorkspace& ws, WorkFiles& f, std::int32_t n, int k, std::int64_t start_tick,
                    const RunOptions& options, RunSummary& summary) {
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
    report_step(run, f, options, K);
    if (ws.reuse().match_count >= convergence_count(n)) {
      // pi = ((a + b)/2)^2 / t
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

int run_pi(int k, Host& host, std::int64_t start_tick, const RunOptions& options, RunSummary& summary) {
  const std::int32_t n = word_count(k);
  const std::int32_t block_length = std::min(n / 4, kMaxBlockLength);
  use_threads(options.threads);
  summary.threads = options.threads;
  if (options.threads > 1) {
    host.append_log("Using " + std::to_string(options.threads) + " threads (not a single-thread record).\n");
  }
  RunContext run(host, block_length);

  MemoryStatus memory = query_memory_status();
  if (options.memory_bytes) memory = {*options.memory_bytes, *options.memory_bytes};
  summary.total_memory = memory.total_physical;
  summary.available_memory = memory.available_physical;
  host.append_log(format("Real memory           =%9" PRIu64 "\n", memory.total_physical));

  const std::int64_t budget = std::max(static_cast<std::int64_t>(memory.total_physical) - kReservedMemory,
                                       static_cast<std::int64_t>(memory.available_physical));
  summary.memory_budget = static_cast<std::uint64_t>(std::max<std::int64_t>(budget, 0));
  const std::int64_t b = work_array_size(budget, n, block_length);
  const std::uint64_t smallest_budget =
      static_cast<std::uint64_t>(work_array_doubles(smallest_work_array(block_length))) * 8;
  const std::string smallest_text =
      "a " + std::string(short_size_name(k)) + " run needs a memory budget of at least " + memory_text(smallest_budget);
  DoubleArray work;
  if (b == 0) {
    refuse_memory(host, summary,
                  "not enough memory for the work array: " + smallest_text + ", and the budget is " +
                      memory_text(summary.memory_budget) + ": the total memory less " +
                      memory_text(static_cast<std::uint64_t>(kReservedMemory)) +
                      ", or the available memory if that is more");
    return kRunAbandoned;
  }
  try {
    work = DoubleArray(static_cast<std::size_t>(work_array_doubles(b)));
  } catch (const std::bad_alloc&) {
    refuse_memory(host, summary,
                  "the system refused " + memory_text(static_cast<std::uint64_t>(work_array_doubles(b)) * 8) +
                      " for the work array; " + smallest_text);
    return kRunAbandoned;
  }
  summary.work_array_bytes = static_cast<std::uint64_t>(work_array_doubles(b)) * 8;
  summary.in_core = b == 8 * std::int64_t{n};
  host.append_log(format("Available real memory =%9" PRIu64 "\nAllocated memory      =%9" PRIu64 "\n",
                         memory.available_physical, summary.work_array_bytes));

  WorkFiles f(options.directory);
  MulWorkspace ws(run, work.span(), f.X(), f.Y());

  for (File* x : {&f.A(), &f.B(), &f.T(), &f.V(), &f.W()}) dn_zero(run, *x, n);
  dn_set_word(run, f.A(), 1, kOne);      // A = 1
  dn_set_word(run, f.T(), 1, kOne / 4);  // T = 1/4
  SQR05(ws, f.B(), f.V(), n, k);         // B = sqrt(1/2)
  dn_copy(run, f.B(), f.W(), n);         // W = a*b = b, since a = 1
  host.append_log(elapsed_prefix(host, start_tick) + "The initial value finished.\n");

  report_step(run, f, options, 0);
  ws.reuse().match_count = 0;
  gauss_legendre(run, ws, f, n, k, start_tick, options, summary);

  work = DoubleArray();  // released before the result is written
  f.release_all_but_A();
  if (options.alter_result) dn_set_word(run, f.A(), 2, (dn_word(run, f.A(), 2) + 1) % kOne);
  DigitDigest digest(digit_count(k) - kUnverifiedTailDigits);
  write_result(run, f.A(), n, options.directory / kResultFileName,
               [&digest](std::string_view bytes) { digest.feed(bytes); });
  f.release_A();
  summary.verified_digits = digest.digits_seen();
  summary.verdict = digest.hex_digest() == expected_digest(k) ? Verdict::Verified : Verdict::Wrong;
  return kRunDone;
}

}  // namespace

int calculate_pi(int k, Host& host, std::int64_t start_tick, const RunOptions& options, RunSummary* summary) {
  RunSummary local;
  RunSummary& out = summary != nullptr ? *summary : local;
  out = RunSummary{};
  try {
    return run_pi(k, host, start_tick, options, out);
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
