#include "driver/result_file.h"

#include <array>
#include <string>
#include <vector>

#include "disknum/block_io.h"
#include "disknum/disknum.h"

namespace vardis {

namespace {

constexpr std::size_t kLineBytes = 56;  // 50 digits, 4 group spaces, CR LF
constexpr std::size_t kLineText = 54;   // where the CR goes
constexpr std::int64_t kDigitsPerGroup = 10;
constexpr std::int64_t kDigitsPerMark = 1000;  // an empty line after every thousand digits
constexpr std::size_t kFlushBytes = 1 << 16;
constexpr std::array<std::int32_t, 8> kPowersOfTen = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The result file, written in large pieces, each shown to the observer.
class ResultWriter {
 public:
  ResultWriter(const std::filesystem::path& target, const ResultObserver& observer)
      : file_(target, target.string() + ".partial"), observer_(observer) {}

  void put(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() >= kFlushBytes) flush();
  }
  void commit() {
    flush();
    file_.commit();
  }

 private:
  void flush() {
    file_.append(pending_.data(), pending_.size());
    if (observer_) observer_(pending_);
    pending_.clear();
  }

  ReplacingFile file_;
  const ResultObserver& observer_;
  std::string pending_;
};

}  // namespace

void write_result(RunContext& run, const File& a, std::int32_t n, const std::filesystem::path& target,
                  const ResultObserver& observer) {
  ResultWriter out(target, observer);
  const std::int32_t L = run.block_length;
  std::vector<std::int32_t> block(block_scratch_words(run));
  std::int32_t* words = block.data();
  std::array<char, kLineBytes> line{};
  std::size_t p = 0;
  std::int64_t c = 0;

  for (std::int32_t j = 1; j <= n / L + 1; ++j) {
    block_read(run, a, j, words);
    // Every block holds L words of the number, except the last, which holds
    // the guard words (none taken), or all n words when n < L.
    const std::int32_t taken = j <= n / L ? L : n % L;
    if (j == 1) {
      const std::int32_t integer_part = words[0] / kOne;
      const char header[] = {'P', 'I', '=', static_cast<char>('0' + integer_part), '.', '\r', '\n', '\r', '\n'};
      out.put(std::string_view(header, sizeof header));
      words[0] -= integer_part * kOne;
    }
    for (std::int32_t w = 0; w < taken; ++w) {
      std::int32_t v = words[w];
      for (int e = 7; e >= 0; --e) {
        const std::int32_t digit = v / kPowersOfTen[e];
        v -= digit * kPowersOfTen[e];
        ++c;
        line[p++] = static_cast<char>('0' + digit);
        if (c % kDigitsPerGroup == 0) line[p++] = ' ';
        if (p >= kLineText) {
          line[kLineText] = '\r';
          line[kLineText + 1] = '\n';
          out.put(std::string_view(line.data(), kLineBytes));
          p = 0;
        }
        if (c % kDigitsPerMark == 0) out.put("\r\n");
      }
    }
  }
  line[p] = '\r';
  line[p + 1] = '\n';
  out.put(std::string_view(line.data(), p + 2));
  out.commit();
}

}  // namespace vardis
