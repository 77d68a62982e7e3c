// The layout of pi_data.txt and how a failed or stopped write leaves things.

#include <gtest/gtest.h>
#include <fstream>
#include <sstream>

#include "../disknum/disknum_fixture.h"
#include "driver/result_file.h"
#include "file_size_limit.h"

namespace vardis::testing {
namespace {

// Each word gives eight digits, zero-padded, so 2048 words make 16384 digits: 12345 prints as
// 00012345.
constexpr std::int32_t n = 2048;  // 16K digits
constexpr std::int32_t L = 512;

// Splits on CR LF; any text after the last CR LF fails the test.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

class ResultFile : public ::testing::Test {
 protected:
  // The two guard words of 99 lie past the n stored words, and "99" appears in no digit the other
  // words give, so finding it in the text would mean a read past n.
  void SetUp() override {
    a = fx.make("ia.dat");
    Words words(n + 2, 12345);
    words[0] = 314159265;
    words[1] = 35897932;
    words[n] = 99;  // guard words: not written
    words[n + 1] = 99;
    fx.store(a, words, n);
  }
  std::filesystem::path target() const { return fx.dir / "pi_data.txt"; }
  DiskFixture fx{L};
  File a;
};

TEST_F(ResultFile, SixteenKLayout) {
  std::string observed;
  // The callback sees every byte written, so the observed text must equal the file.
  write_result(fx.run, a, n, target(), [&](std::string_view bytes) { observed += bytes; });
  const std::string text = read_file(target());
  // 9 header bytes + 327 lines of 56 + 16 thousand marks of 2 + 37 for the last line with its CR
  // LF, + 2 = 18392.
  EXPECT_EQ(text.size(), 18392u);
  EXPECT_EQ(observed, text);
  const auto lines = lines_of(text);
  ASSERT_GE(lines.size(), 24u);
  EXPECT_EQ(lines[0], "PI=3.");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "1415926535 8979320001 2345000123 4500012345 0001234500");
  for (std::size_t i = 2; i < 22; ++i) EXPECT_EQ(lines[i].size(), 54u) << i;
  EXPECT_EQ(lines[22], "");                          // after the first thousand digits
  EXPECT_EQ(lines[23].substr(0, 10), "0001234500");  // digits 1001 ..
  // 327 full lines, 16 thousand marks, then the last line of 34 digits.
  EXPECT_EQ(lines.size(), 2u + 327 + 16 + 1);
  // 327 lines of 50 take 16350 digits, leaving 34 for the last line.
  EXPECT_EQ(lines.back(), "4500012345 0001234500 0123450001 2345");  // digits 16351 ..
  EXPECT_EQ(text.find("99"), std::string::npos);                     // guard words stay out
  EXPECT_EQ(fx.dir.files(), (std::vector<std::string>{"ia.dat", "pi_data.txt"}));
}

TEST_F(ResultFile, StopWhileWritingKeepsTheEarlierResult) {
  std::ofstream(target(), std::ios::binary) << "earlier result";
  fx.host.stop = true;
  // The host is stopped at its third pump, mid-write; the earlier file must survive and no partial
  // file may remain.
  fx.host.on_pump = [](std::int64_t pump) { return pump == 3; };
  EXPECT_THROW(write_result(fx.run, a, n, target()), RunStopped);
  EXPECT_EQ(read_file(target()), "earlier result");
  EXPECT_EQ(fx.dir.files(), (std::vector<std::string>{"ia.dat", "pi_data.txt"}));
}

TEST_F(ResultFile, FailedWriteIsAnErrorAndKeepsTheEarlierResult) {
  std::ofstream(target(), std::ios::binary) << "earlier result";
  // The child's files are limited to 16384 bytes, so writing the partial file fails. It returns 0
  // only for a FileError naming that file, 2 for any other FileError, and 1 when nothing throws.
  const int code = exit_code_with_file_size_limit(16384, [&] {  // below the 18392 bytes
    try {
      write_result(fx.run, a, n, target());
    } catch (const FileError& e) {
      return std::string(e.what()).find("cannot write pi_data.txt.partial") == 0 ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file(target()), "earlier result");
  EXPECT_EQ(fx.dir.files(), (std::vector<std::string>{"ia.dat", "pi_data.txt"}));
}

}  // namespace
}  // namespace vardis::testing
