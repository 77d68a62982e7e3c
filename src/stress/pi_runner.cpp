/*
 * Runs one pinned, single-thread pi computation per call in a per-CPU folder, sorts its outcome
 * into a verdict, and keeps the first verified result of each size so a later wrong result can be
 * placed by its first differing digit. StressHost adapts the stop callback to the computation's
 * Host and captures its failure text. The run folder is removed when run returns, the kept results
 * when the runner is destroyed. kept_ and the good-result files are shared by concurrent runs and
 * guarded by mutex_.
 */
#include "stress/pi_runner.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include "driver/calculate_pi.h"
#include "driver/result_file.h"
#include "summary/sizes.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace vardis::stress {

namespace {

constexpr std::size_t kChunk = 1 << 16;

// pi_data.txt's digits start after its first empty line ("PI=3." CR LF CR LF).
bool skip_header(std::ifstream& in) {
  // A file with no empty line returns false, so it counts as unreadable; "\r" matches the blank
  // line of CR LF text, since getline leaves the CR.
  std::string line;
  while (std::getline(in, line))
    if (line.empty() || line == "\r") return true;
  return false;
}

// A host for a run nobody watches line by line: it stops when the stress
// test stops, and keeps the message of a failure for the report.
class StressHost final : public Host {
 public:
  explicit StressHost(const std::function<bool()>& stop) : stop_(stop) {}
  bool pump_events() override { return stop_(); }
  bool stop_requested() const override { return stop_(); }
  void append_log(std::string_view) override {}
  void message_box(std::string_view text, std::string_view) override { message_ = text; }
  void explained_message_box(std::string_view, std::string_view, std::string_view explanation) override {
    message_ = explanation;
  }
  const std::string& message() const { return message_; }

 private:
  // A reference, so the host must not outlive the std::function it was built from, here the
  // runner's own stop_.
  const std::function<bool()>& stop_;
  std::string message_;
};

}  // namespace

std::optional<std::int64_t> first_differing_digit(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream in_a(a, std::ios::binary);
  std::ifstream in_b(b, std::ios::binary);
  if (!in_a || !in_b || !skip_header(in_a) || !skip_header(in_b)) return std::nullopt;
  std::int64_t position = 0;
  // Compares digit by digit, so that a result whose layout was damaged too is
  // still placed by its digits.
  auto next_digit = [](std::ifstream& in) -> int {
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get())
      if (c >= '0' && c <= '9') return c;
    return -1;
  };
  for (;;) {
    const int x = next_digit(in_a);
    const int y = next_digit(in_b);
    // Both ending together means equal; if only one ends, -1 differs from a digit, so the position
    // just past the shorter result is reported: "1415" against "14159" gives 5.
    if (x < 0 && y < 0) return std::nullopt;
    ++position;
    if (x != y) return position;
  }
}

std::optional<std::string> stress_refusal(const std::vector<int>& sizes, int concurrent,
                                          const std::filesystem::path& directory,
                                          std::optional<std::uint64_t> memory_bytes) {
  const RunOptions options(directory, memory_bytes);
  // Every concurrent run may be of the largest size, and one good result of each size is kept
  // beside them: 4 runs at once need 4 times the largest run's disk plus the sum of the result
  // files.
  std::uint64_t largest_run = 0, good_results = 0;
  for (const int k : sizes) {
    if (auto refusal = memory_refusal(k, options)) return refusal;
    largest_run = std::max(largest_run, run_needs(k, options).disk_bytes);
    good_results += result_file_bytes(k);
  }
  const std::string runs = concurrent == 1 ? "one run" : std::to_string(concurrent) + " runs at once";
  return disk_space_refusal(directory, static_cast<std::uint64_t>(concurrent) * largest_run + good_results,
                            "the stress test (" + runs + " and a good result of each size)");
}

PiRunner::PiRunner(std::filesystem::path directory, std::optional<std::uint64_t> memory_bytes,
                   std::function<bool()> stop, std::function<void(int cpu)> pin)
    : directory_(std::move(directory)), memory_bytes_(memory_bytes), stop_(std::move(stop)), pin_(std::move(pin)) {}

PiRunner::~PiRunner() {
  std::error_code ignored;
  // Errors are ignored so that destruction never throws.
  for (const auto& [k, kept] : kept_) std::filesystem::remove(good_result(k), ignored);
}

std::filesystem::path PiRunner::run_directory(int cpu) const {
  return directory_ / ("stress-cpu" + std::to_string(cpu));
}

std::filesystem::path PiRunner::good_result(int k) const {
  return directory_ / ("stress-good-" + std::string(short_size_name(k)) + ".txt");
}

RunReport PiRunner::run(const StressCpu& cpu, int k, int run_number, bool inject_fault) {
  (void)run_number;
  RunReport report;
  const std::filesystem::path where = run_directory(cpu.cpu);
  // The folder goes with the run, whatever happens.
  struct Folder {
    std::filesystem::path path;
    // The destructor runs on every return path, including an exception thrown out of calculate_pi,
    // so no run leaves its folder behind.
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder{where};
  std::error_code error;
  std::filesystem::create_directories(where, error);
  if (error) {
    report.message = "cannot create the folder " + where.string() + ": " + error.message();
    return report;
  }

  RunOptions options(where, memory_bytes_);
  options.threads = 1;
  RunHooks hooks;
  hooks.alter_result = inject_fault;
  RunSummary summary;
  StressHost host(stop_);
  const Stopwatch clock;
  const int result = calculate_pi(k, host, clock.start_tick(), options, &summary, hooks);
  report.elapsed_ms = clock.elapsed_ms();
  if (result != kRunDone) {
    // An unfinished run counts as Stopped only when a stop was asked, otherwise Failed; the
    // computation's own failure text is preferred over what the host caught from a message box.
    report.verdict = stop_() ? RunVerdict::Stopped : RunVerdict::Failed;
    report.message = summary.failure.empty() ? host.message() : summary.failure;
    return report;
  }

  const std::filesystem::path result_file = where / kResultFileName;
  // The lock covers kept_ and the copy into the good result, so two verified runs of one size at
  // once do not both write the same file.
  const std::lock_guard lock(mutex_);
  if (summary.verdict == Verdict::Verified) {
    report.verdict = RunVerdict::Verified;
    if (!kept_[k]) {
      std::error_code error;
      std::filesystem::copy_file(result_file, good_result(k), std::filesystem::copy_options::overwrite_existing, error);
      // A failed copy leaves kept_[k] false, so the next verified run tries again; until then a
      // wrong result of that size gets no first_wrong_digit.
      kept_[k] = !error;
    }
    return report;
  }
  report.verdict = RunVerdict::Wrong;
  if (kept_[k]) report.first_wrong_digit = first_differing_digit(good_result(k), result_file);
  return report;
}

}  // namespace vardis::stress
