// vardis-soak [RUNS] [SIZE]: RUNS computations of SIZE digits (default 20 of
// 256K) in one process and one directory, alternately in core and out of
// core. After each run it checks that only pi_data.txt is left and prints
// the digest of pi_data.txt, the open file descriptors and the resident
// memory; it fails (exit 1) when the digits differ from the first run's or
// are not verified, when descriptors are left open, or when resident memory
// grows past the first kWarmUpRuns runs by more than kRssSlackKiB. (glibc
// keeps the in-core work array on its heap from the second time on, instead
// of mapping and unmapping it, so resident memory takes one step up at run 3
// and then stays put.)

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "driver/calculate_pi.h"
#include "driver/sha256.h"
#include "summary/sizes.h"
#include "platform/clock.h"

namespace {

using namespace vardis;

constexpr long kRssSlackKiB = 1024;
constexpr int kWarmUpRuns = 4;  // two of each kind

int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count - 1;  // the iterator's own
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

std::string digest_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Sha256 sha;
  std::string chunk(1 << 16, '\0');
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
    sha.update(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
  return sha.hex_digest();
}

std::optional<int> size_exponent(std::string_view name) {
  for (int k = kMinSizeExponent; k <= kMaxSizeExponent; ++k) {
    std::string_view known = size_name(k);
    known.remove_prefix(known.find_first_not_of(' '));
    if (known.size() == name.size() && std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
          return a == std::toupper(static_cast<unsigned char>(b));
        }))
      return k;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  std::optional<int> k = 18;
  if (argc > 1 && std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), runs).ec != std::errc{}) runs = 0;
  if (argc > 2) k = size_exponent(argv[2]);
  if (argc > 3 || runs < 2 || !k) {
    std::fprintf(stderr, "usage: vardis-soak [RUNS (2 or more)] [SIZE 16K..1G]\n");
    return 2;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "vardis-soak-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("vardis-soak: mkdtemp");
    return 1;
  }
  const std::filesystem::path directory = pattern;
  const std::uint64_t out_of_core_memory = static_cast<std::uint64_t>(2 * std::int64_t{word_count(*k)} + 5) * 8;

  std::string_view size = size_name(*k);
  size.remove_prefix(size.find_first_not_of(' '));
  std::printf("%d runs of %.*s in %s\n", runs, static_cast<int>(size.size()), size.data(), pattern.c_str());
  std::printf("run  products     seconds  verdict   pi_data.txt sha256  open fds  VmRSS KiB\n");
  std::string first_digest;
  int first_fds = 0;
  long rss_baseline = 0;
  std::string failure;
  for (int run = 1; run <= runs && failure.empty(); ++run) {
    RunOptions options{directory, std::nullopt};
    if (run % 2 == 0) options.memory_bytes = out_of_core_memory;
    QuietHost host;
    RunSummary summary;
    const std::int64_t start = tick_ms();
    const int result = calculate_pi(*k, host, start, options, &summary);
    const double seconds = static_cast<double>(tick_ms() - start) / 1000.0;
    const std::string digest = result == kRunDone ? digest_of(directory / "pi_data.txt") : "-";
    const int fds = open_descriptors();
    const long rss = resident_kib();
    std::printf("%3d  %-11s %8.2f  %-8s  %.16s...  %8d  %9ld\n", run, summary.in_core ? "in core" : "out of core",
                seconds,
                summary.verdict == Verdict::Verified ? "verified"
                : summary.verdict == Verdict::Wrong  ? "WRONG"
                                                     : "none",
                digest.c_str(), fds, rss);
    std::fflush(stdout);

    const std::string name = "run " + std::to_string(run);
    if (result != kRunDone) {
      failure = name + " failed: " + summary.failure;
    } else if (summary.verdict != Verdict::Verified) {
      failure = name + ": digits not verified";
    } else if (summary.in_core == (run % 2 == 0)) {
      failure = name + ": not in the expected mode";
    }
    for (const auto& entry : std::filesystem::directory_iterator(directory))
      if (entry.path().filename() != "pi_data.txt") failure = name + " left " + entry.path().filename().string();
    if (run == 1) {
      first_digest = digest;
      first_fds = fds;
    } else if (digest != first_digest) {
      failure = name + ": pi_data.txt differs from run 1";
    } else if (fds != first_fds) {
      failure = name + ": " + std::to_string(fds) + " open descriptors, " + std::to_string(first_fds) + " after run 1";
    }
    if (run <= kWarmUpRuns) {
      rss_baseline = std::max(rss_baseline, rss);
    } else if (rss > rss_baseline + kRssSlackKiB) {
      failure = name + ": resident memory " + std::to_string(rss) + " KiB, more than " + std::to_string(kRssSlackKiB) +
                " KiB over " + std::to_string(rss_baseline) + " KiB after the first " + std::to_string(kWarmUpRuns) +
                " runs";
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  if (!failure.empty()) {
    std::printf("FAILED: %s\n", failure.c_str());
    return 1;
  }
  std::printf(
      "OK: identical digits, descriptors steady at %d, resident memory within %ld KiB"
      " of %ld KiB\n",
      first_fds, kRssSlackKiB, rss_baseline);
  return 0;
}
