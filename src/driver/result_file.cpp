#include "driver/result_file.h"

#include <array>
#include <string>

#include "disknum/block_io.h"
#include "disknum/disknum.h"

namespace vardis {

namespace {

constexpr std::size_t kLineBytes = 56;       // 50 digits, 4 group spaces, CR LF
constexpr std::size_t kLineText = 54;        // where the CR goes
constexpr std::int64_t kDigitsPerGroup = 10;
constexpr std::int64_t kDigitsPerMark = 1000;  // an empty line after every thousand digits
constexpr std::size_t kFlushBytes = 1 << 16;
constexpr std::array<std::int32_t, 8> kPowersOfTen = {1,      10,      100,      1000,
                                                      10000, 100000, 1000000, 10000000};

// Appends to the result file in large writes; removes the file unless committed.
class ResultWriter {
 public:
  ResultWriter(std::filesystem::path target, const ResultObserver& observer)
      : target_(std::move(target)),
        temporary_(target_.string() + ".partial"),
        file_(File::create(temporary_)),
        observer_(observer) {}
  ~ResultWriter() {
    if (!committed_) {
      file_.close();
      try {
        remove_file(temporary_);
      } catch (const FileError&) {
        // Nothing better to do while already failing.
      }
    }
  }
  ResultWriter(const ResultWriter&) = delete;
  ResultWriter& operator=(const ResultWriter&) = delete;

  void put(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() >= kFlushBytes) flush();
  }
  void commit() {
    flush();
    rename_file(temporary_, target_);
    committed_ = true;
    file_.close();
  }

 private:
  void flush() {
    file_.write_at(offset_, pending_.data(), pending_.size());
    if (observer_) observer_(pending_);
    offset_ += pending_.size();
    pending_.clear();
  }

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  File file_;
  const ResultObserver& observer_;
  std::string pending_;
  std::uint64_t offset_ = 0;
  bool committed_ = false;
};

}  // namespace

void write_result(RunContext& run, const File& a, std::int32_t n,
                  const std::filesystem::path& target, const ResultObserver& observer) {
  ResultWriter out(target, observer);
  const std::int32_t L = run.block_length;
  std::int32_t* words = run.first_buffer.data();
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
      const char header[] = {'P', 'I', '=', static_cast<char>('0' + integer_part), '.',
                             '\r', '\n', '\r', '\n'};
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
