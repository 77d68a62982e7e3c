// Speed of fft_forward + fft_inverse against FFTW's real-to-complex plus
// complex-to-real transform of the same length, measured in the same run,
// single-threaded, at L = 17, 21 and 24; and of fft_forward + fft_inverse on
// two threads against one. Prints Google Benchmark's table and then the
// ratios per length (the two-thread ratio from real time: CPU time counts
// the calling thread only).
//
// Both sides get the memory the products give the transforms (DoubleArray:
// page-aligned, huge pages from 2 MiB on). A std::vector's block starts 16
// bytes into a page, so every vector row would straddle two cache lines
// (15-25% more time at 2^17), while FFTW aligns its own arrays.
//
// FFTW plans with FFTW_MEASURE, which takes minutes at 2^24 on a slow or
// busy machine; the plans are kept as wisdom in kWisdomFile in the current
// directory, so only the first run pays for them.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fft/fft.h"
#include "platform/memory.h"
#include "platform/parallel.h"

namespace {

constexpr const char* kWisdomFile = "fft_bench.wisdom";
constexpr int kMaxDigit = 9999;

// Digits below 10^4 in the lower half, as the products load them.
void load_digits(double* a, std::size_t N) {
  for (std::size_t i = 0; i < N / 2; ++i) {
    a[i] = static_cast<double>((i * 7919 + 13) % (kMaxDigit + 1));
  }
}

void run_vardis(benchmark::State& state, int threads) {
  const int L = static_cast<int>(state.range(0));
  const std::size_t N = std::size_t{1} << L;
  const vardis::DoubleArray array(N);
  double* const a = array.span().data();
  load_digits(a, N);
  threads = vardis::start_threads(threads).threads;
  for (auto _ : state) {
    vardis::fft_forward(L, a, threads);
    vardis::fft_inverse(L, a, threads);
    benchmark::DoNotOptimize(a);
  }
}

void BM_vardis(benchmark::State& state) { run_vardis(state, 1); }
void BM_vardis_2threads(benchmark::State& state) { run_vardis(state, 2); }

void BM_fftw(benchmark::State& state) {
  const int L = static_cast<int>(state.range(0));
  const std::size_t N = std::size_t{1} << L;
  const vardis::DoubleArray real_array(N);
  const vardis::DoubleArray spectrum_array(N + 2);
  double* const real = real_array.span().data();
  auto* const spectrum = reinterpret_cast<fftw_complex*>(spectrum_array.span().data());
  const int n = static_cast<int>(N);
  fftw_plan forward = fftw_plan_dft_r2c_1d(n, real, spectrum, FFTW_MEASURE);
  fftw_plan inverse = fftw_plan_dft_c2r_1d(n, spectrum, real, FFTW_MEASURE);
  fftw_export_wisdom_to_filename(kWisdomFile);
  load_digits(real, N);
  for (std::size_t i = N / 2; i < N; ++i) {
    real[i] = 0;
  }
  for (auto _ : state) {
    fftw_execute(forward);
    fftw_execute(inverse);
    benchmark::DoNotOptimize(real);
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(inverse);
}

BENCHMARK(BM_vardis)->Arg(17)->Arg(21)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vardis_2threads)->Arg(17)->Arg(21)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fftw)->Arg(17)->Arg(21)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console table, plus the real and CPU time of each run kept by name.
// On a shared machine the CPU time is the steadier of the two.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) {
        times_[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    std::printf("\n%3s %11s %11s %7s %11s %11s %7s\n", "L", "vardis real", "FFTW real", "ratio", "vardis cpu",
                "FFTW cpu", "ratio");
    for (const int L : {17, 21, 24}) {
      const auto ours = times_.find(run_name("BM_vardis", L));
      const auto theirs = times_.find(run_name("BM_fftw", L));
      if (ours != times_.end() && theirs != times_.end()) {
        const Times& a = ours->second;
        const Times& b = theirs->second;
        std::printf("%3d %11.3f %11.3f %7.2f %11.3f %11.3f %7.2f\n", L, a.real, b.real, a.real / b.real, a.cpu, b.cpu,
                    a.cpu / b.cpu);
      }
    }
    std::printf("(milliseconds per fft_forward + fft_inverse, or r2c + c2r)\n");
    std::printf("\n%3s %11s %11s %9s\n", "L", "1 thread", "2 threads", "speed-up");
    for (const int L : {17, 21, 24}) {
      const auto one = times_.find(run_name("BM_vardis", L));
      const auto two = times_.find(run_name("BM_vardis_2threads", L));
      if (one != times_.end() && two != times_.end()) {
        std::printf("%3d %11.3f %11.3f %9.2f\n", L, one->second.real, two->second.real,
                    one->second.real / two->second.real);
      }
    }
    std::printf("(real milliseconds per fft_forward + fft_inverse)\n");
  }

 private:
  static std::string run_name(const char* benchmark, int L) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/%d/real_time", benchmark, L);
    return name;
  }

  struct Times {
    double real, cpu;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  fftw_import_wisdom_from_filename(kWisdomFile);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
