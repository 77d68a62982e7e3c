// multiply() in FullSquare and FullProduct modes, in core (b = 8n) and out of
// core (b = n, b = n/4), against the bare transforms of the same length
// measured in the same run. Pass --large to add n = 2^22 words (32M digits).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "disknum/disknum.h"
#include "fft/fft.h"
#include "multiply/multiply.h"
#include "platform/parallel.h"

namespace vardis {
namespace {

// A fresh directory for the work files of one benchmark, removed afterwards.
class BenchDir {
 public:
  explicit BenchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("vardis-bench-" + name)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~BenchDir() { std::filesystem::remove_all(path_); }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  std::filesystem::path operator/(const std::string& file) const { return path_ / file; }

 private:
  std::filesystem::path path_;
};

// The block length of a run whose word count is n.
std::int32_t block_length_for(std::int32_t n) { return std::min(n / 4, kMaxBlockLength); }

// A DiskNumber of random words at size n.
File random_number_file(const std::filesystem::path& path, std::int32_t n, std::uint64_t seed) {
  const std::int32_t L = block_length_for(n);
  std::vector<std::int32_t> words(static_cast<std::size_t>(n / L + 1) * L, 0);
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<std::int32_t> word(0, kMaxWord);
  for (std::int32_t w = 1; w < n + 2; ++w) words[w] = word(rng);
  words[0] = 100000000 + word(rng);
  File file = File::create(path);
  file.write_at(0, words.data(), words.size() * sizeof(std::int32_t));
  return file;
}

// Products and transforms run on every core this process may use, as a run
// with --threads all does.
int bench_threads() { return start_threads(usable_cores()).threads; }

void bench_multiply(benchmark::State& state, Mode mode, std::int32_t n, std::int64_t b, const std::string& name) {
  QuietHost host;
  RunContext run(host, block_length_for(n));
  run.threads = bench_threads();
  const BenchDir dir(name);
  const File p = random_number_file(dir / "p.dat", n, 1);
  const File q = random_number_file(dir / "q.dat", n, 2);
  File r = random_number_file(dir / "r.dat", n, 3);
  File ix = File::create(dir / "ix.dat");
  File iy = File::create(dir / "iy.dat");
  std::vector<double> work(static_cast<std::size_t>(b) + kSpareEntries, 0.0);
  MulWorkspace ws(run, work, ix, iy);
  for (auto _ : state) multiply(ws, p, mode == Mode::FullSquare ? p : q, r, n, mode);
}

// One forward or inverse transform of the 4n doubles of a full product.
void bench_transform(benchmark::State& state, std::int32_t n, bool forward) {
  const int exponent = ilog2(n) + 2;
  std::vector<double> a(static_cast<std::size_t>(4) * n, 0.0);
  std::mt19937_64 rng(4);
  std::uniform_int_distribution<int> digit(0, 9999);
  for (std::int32_t i = 0; i < 2 * n; ++i) a[i] = digit(rng);
  const int threads = bench_threads();
  if (!forward) fft_forward(exponent, a.data(), threads);
  const std::vector<double> start = a;
  for (auto _ : state) {
    state.PauseTiming();
    a = start;
    state.ResumeTiming();
    if (forward) {
      fft_forward(exponent, a.data(), threads);
    } else {
      fft_inverse(exponent, a.data(), threads);
    }
    benchmark::DoNotOptimize(a.data());
  }
}

// Console output as usual, plus the real and CPU time per iteration of every
// benchmark by name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With --benchmark_repetitions the median (reported after the single
      // repetitions) takes their place.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string& name = run.run_name.function_name;
      const double iterations = static_cast<double>(run.iterations);
      times[name] = {run.real_accumulated_time / iterations, run.cpu_accumulated_time / iterations};
    }
  }
  struct Seconds {
    double real;
    double cpu;
  };
  std::map<std::string, Seconds> times;
};

struct Product {
  Mode mode;
  const char* name;
  int forward_transforms;  // an ideal product: this many forward transforms and one inverse
};

}  // namespace
}  // namespace vardis

int main(int argc, char** argv) {
  using namespace vardis;
  bool large = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--large") {
      large = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  const Product products[] = {{Mode::FullSquare, "FullSquare", 1}, {Mode::FullProduct, "FullProduct", 2}};
  std::vector<std::int32_t> sizes{1 << 17};
  if (large) sizes.push_back(1 << 22);
  struct Row {
    std::string name;
    std::string forward;
    std::string inverse;
    int forward_transforms;
  };
  std::vector<Row> rows;
  for (const std::int32_t n : sizes) {
    const std::string tag = "n=2^" + std::to_string(ilog2(n));
    const std::string forward = "fft_forward/4n/" + tag;
    const std::string inverse = "fft_inverse/4n/" + tag;
    benchmark::RegisterBenchmark(forward.c_str(), [n](benchmark::State& s) { bench_transform(s, n, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(inverse.c_str(), [n](benchmark::State& s) { bench_transform(s, n, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const Product& product : products) {
      for (const auto& [column, b] :
           {std::pair{"b=8n", 8LL * n}, std::pair{"b=n", 1LL * n}, std::pair{"b=n/4", n / 4LL}}) {
        const std::string name = std::string(product.name) + "/" + tag + "/" + column;
        const std::string dir_name = std::string(product.name) + "-" + std::to_string(n) + "-" + std::to_string(b);
        benchmark::RegisterBenchmark(
            name.c_str(),
            [mode = product.mode, n, b, dir_name](benchmark::State& s) { bench_multiply(s, mode, n, b, dir_name); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        rows.push_back({name, forward, inverse, product.forward_transforms});
      }
    }
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Ratios against the transforms an ideal product needs (forward transforms
  // of each factor and one inverse), in real and in CPU time (the second
  // steadier on a shared machine), and against the in-core time.
  std::printf("\n%-28s %9s %9s %8s %8s %10s\n", "product", "ms", "bare ms", "x bare", "x bare", "x in core");
  std::printf("%-28s %9s %9s %8s %8s %10s\n", "", "real", "real", "real", "cpu", "real");
  const auto& times = reporter.times;
  std::string in_core;
  for (const Row& row : rows) {
    const auto time = times.find(row.name);
    const auto forward = times.find(row.forward);
    const auto inverse = times.find(row.inverse);
    if (time == times.end() || forward == times.end() || inverse == times.end()) continue;  // filtered out
    if (row.name.ends_with("b=8n")) in_core = row.name;
    const double bare = row.forward_transforms * forward->second.real + inverse->second.real;
    const double bare_cpu = row.forward_transforms * forward->second.cpu + inverse->second.cpu;
    const auto core = times.find(in_core);
    const double versus_core = core == times.end() ? 0.0 : time->second.real / core->second.real;
    std::printf("%-28s %9.2f %9.2f %8.2f %8.2f %10.2f\n", row.name.c_str(), 1e3 * time->second.real, 1e3 * bare,
                time->second.real / bare, time->second.cpu / bare_cpu, versus_core);
  }
  return 0;
}
