// Element-wise operations at the largest size (4194304 words, blocks of 16384)
// against plain block reads and writes of the same files in the same run.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "disknum/disknum.h"

namespace vardis {
namespace {

// Fills three temporary files with the same pseudo-random words once, then times dn_add, dn_halve
// and dn_copy on them beside loops that only read and write those files block by block. The files
// are shared through files() by every benchmark, so z's contents change from one benchmark to the
// next.
constexpr std::int32_t kWords = 4194304;
constexpr std::int32_t kBlock = 16384;

struct Files {
  // run is built from host, which works only because host is declared before run among the
  // members.
  Files() : dir(std::filesystem::temp_directory_path() / "vardis-bench-disknum"), run(host, kBlock) {
    std::filesystem::create_directories(dir);
    x = File::create(dir / "x");
    y = File::create(dir / "y");
    z = File::create(dir / "z");
    // 4194304 / 16384 = 256, plus one: 257 whole blocks, one past the number's words.
    std::vector<std::int32_t> words(static_cast<std::size_t>(kWords / kBlock + 1) * kBlock);
    // The product is taken in std::size_t, and the modulus keeps every word below 100000000.
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::int32_t>((i * 2654435761u) % 100000000);
    for (File* f : {&x, &y, &z}) f->write_at(0, words.data(), words.size() * 4);
  }
  ~Files() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  QuietHost host;
  RunContext run;
  File x, y, z;
};

Files& files() {
  // Built on first call and destroyed at program exit, which removes the directory.
  static Files shared;
  return shared;
}

// 257, the same block count the files were written with.
constexpr std::int32_t kBlocks = kWords / kBlock + 1;

// What dn_add moves: two blocks read, one written, per block of the number.
void PlainIoTwoReadsOneWrite(benchmark::State& state) {
  Files& f = files();
  std::vector<std::int32_t> a(kBlock), b(kBlock);
  for (auto _ : state)
    for (std::int32_t j = kBlocks; j >= 1; --j) {
      const std::uint64_t offset = static_cast<std::uint64_t>(j - 1) * kBlock * 4;
      f.x.read_at(offset, a.data(), kBlock * 4);
      f.y.read_at(offset, b.data(), kBlock * 4);
      // b is read only for its I/O cost; z gets a's block.
      f.z.write_at(offset, a.data(), kBlock * 4);
    }
}

// What dn_halve and dn_copy move: one block read, one written.
void PlainIoOneReadOneWrite(benchmark::State& state) {
  Files& f = files();
  std::vector<std::int32_t> a(kBlock);
  for (auto _ : state)
    for (std::int32_t j = 1; j <= kBlocks; ++j) {
      const std::uint64_t offset = static_cast<std::uint64_t>(j - 1) * kBlock * 4;
      f.x.read_at(offset, a.data(), kBlock * 4);
      f.z.write_at(offset, a.data(), kBlock * 4);
    }
}

void Add(benchmark::State& state) {
  Files& f = files();
  for (auto _ : state) dn_add(f.run, f.x, f.y, f.z, kWords);
}

void Halve(benchmark::State& state) {
  Files& f = files();
  for (auto _ : state) dn_halve(f.run, f.z, kWords);
}

void Copy(benchmark::State& state) {
  Files& f = files();
  for (auto _ : state) dn_copy(f.run, f.x, f.z, kWords);
}

BENCHMARK(PlainIoTwoReadsOneWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(Add)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainIoOneReadOneWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(Halve)->Unit(benchmark::kMillisecond);
BENCHMARK(Copy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vardis

BENCHMARK_MAIN();
