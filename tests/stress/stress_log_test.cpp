// The stress log as a crash leaves it, read back for --resume; and the
// position of the first wrong digit between two results.

#include "stress/stress_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <variant>

#include "stress/pi_runner.h"

namespace vardis::stress {
namespace {

using namespace std::chrono_literals;

// Each test logs into its own directory under the system's temporary directory, named by the
// random seed and the test name, and removed in TearDown. The plan has three CPUs and three sizes,
// a 90 s turn and a fault on CPU 2, and resume() must give these values back unchanged.
class StressLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vardis-stress-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Cleared first, because a directory left by an earlier run with the same seed and name would
    // hold an old log that append() would extend.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    plan_.cpus = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
    plan_.sizes = {16, 22, 30};  // 64K, 4M and 1G: an extended size reads back like the others
    plan_.per_cpu = 90s;
    plan_.inject_fault_cpu = 2;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path path() const { return dir_ / "stress-log.jsonl"; }
  std::string text() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Opens, appends and closes on every call, so the bytes land after whatever the file already
  // holds; the crash test uses this to leave a torn last line.
  void append(std::string_view bytes) const {
    std::ofstream out(path(), std::ios::binary | std::ios::app);
    out << bytes;
  }
  // A ResumeError becomes a test failure with its message, and std::get then throws, so the test
  // ends there instead of reading a state that does not exist.
  ResumeState resume() const {
    auto state = read_resume_state(path());
    if (auto* error = std::get_if<ResumeError>(&state)) ADD_FAILURE() << error->message;
    return std::get<ResumeState>(state);
  }

  std::filesystem::path dir_;
  StressPlan plan_;
};

// One run on CPU 0 ends Wrong at digit 77 after 410 ms. Exponent 16 is logged as 64K, 410 ms reads
// back as 0.41 s, and CPU 0 is listed as failing because its tally holds an error.
TEST_F(StressLogTest, EveryLineIsWholeJsonAndTheVerdictReadsBack) {
  StressLog log(path());
  log.begin(plan_, 1234, "1.1.0");
  log.run_started(plan_.cpus[0], 16, 1, 1);
  log.run_ended(plan_.cpus[0], 16, 1, RunReport{RunVerdict::Wrong, 410, 77, ""});
  StressResult result;
  result.cpus = {{plan_.cpus[0], 1, 1, 0, FirstError{1, 16, 410, 77, false}}};
  log.end(result, 3);

  std::istringstream lines(text());
  std::vector<nlohmann::json> events;
  // json::parse throws on a line that was cut short, so the count is only reached if every line is
  // one whole object.
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["event"], "begin");
  EXPECT_EQ(events[0]["pid"], 1234);
  EXPECT_EQ(events[1]["size"], "64K");
  EXPECT_EQ(events[2]["first_wrong_digit"], 77);
  EXPECT_EQ(events[3]["failing_cpus"], nlohmann::json::array({0}));
  EXPECT_EQ(events[3]["cpus"][0]["first_error"]["seconds_into_run"], 0.41);
}

// CPU 0's run is logged as started and ended, and CPU 1's only as started, followed by a fragment
// with no line feed. The fragment is ignored, CPU 1 counts as crashed with one error, and the
// resume point is CPU index 2 with CPU 0's run kept.
TEST_F(StressLogTest, ACrashDuringARunMarksThatCpuAndGoesOnWithTheNext) {
  {
    StressLog log(path());
    log.begin(plan_, 1, "1.1.0");
    log.run_started(plan_.cpus[0], 16, 1, 1);
    log.run_ended(plan_.cpus[0], 16, 1, RunReport{RunVerdict::Verified, 100, {}, ""});
    log.run_started(plan_.cpus[1], 16, 1, 1);
  }
  append("{\"event\":\"res");  // the power went while a line was written
  const ResumeState state = resume();
  EXPECT_EQ(state.plan.per_cpu, 90s);
  EXPECT_EQ(state.plan.inject_fault_cpu, 2);
  EXPECT_EQ(state.plan.sizes, (std::vector<int>{16, 22, 30}));
  ASSERT_EQ(state.crashed.size(), 1u);
  EXPECT_EQ(state.crashed[0].cpu.cpu, 1);
  EXPECT_EQ(state.point.cpu_index, 2u);
  EXPECT_EQ(state.point.round, 0);
  EXPECT_EQ(state.point.tallies[0].runs, 1);
  EXPECT_EQ(state.point.tallies[1].errors, 1);
  EXPECT_TRUE(state.point.tallies[1].first_error->crashed);

  // Resuming again after the crash was recorded does not count it twice.
  StressLog(path()).resumed(state.point, state.crashed);
  // After resumed() has written the crash into the log, a second read finds no crash left to
  // record, and CPU 1 still shows exactly one error.
  const ResumeState again = resume();
  EXPECT_TRUE(again.crashed.empty());
  EXPECT_EQ(again.point.tallies[1].errors, 1);
}

// Only the last begin counts, because the earlier test is closed by its end line. Its started run
// is on cpus[2], the last of three CPUs, so the point wraps to index 0 in the following round.
TEST_F(StressLogTest, TheLastCpuOfARoundResumesAtTheNextRound) {
  StressLog log(path());
  log.begin(plan_, 1, "1.1.0");
  log.run_started(plan_.cpus[0], 16, 1, 1);
  log.end(StressResult{}, 0);
  // A second test appended to the same log is the one resumed.
  log.begin(plan_, 2, "1.1.0");
  log.run_started(plan_.cpus[2], 22, 4, 1);
  const ResumeState state = resume();
  EXPECT_EQ(state.point.cpu_index, 0u);
  EXPECT_EQ(state.point.round, 1);
}

TEST_F(StressLogTest, RefusesWhatCannotBeResumed) {
  struct Case {
    const char* text;
    const char* says;
  };
  // None of these texts has a begin event: an empty file, JSON lines with no event field, and a
  // run line with nothing before it.
  const Case cases[] = {
      {"", "is not a stress log"},
      {"{\"a\":1}\n{\"b\":2}\n", "is not a stress log"},
      {"{\"event\":\"start\",\"cpu\":0,\"size\":\"64K\",\"run\":1,\"round\":1}\n", "is not a stress log"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path());
    append(c.text);
    const auto state = read_resume_state(path());
    ASSERT_TRUE(std::holds_alternative<ResumeError>(state)) << c.text;
    EXPECT_NE(std::get<ResumeError>(state).message.find(c.says), std::string::npos) << c.text;
  }
  std::filesystem::remove(path());
  StressLog log(path());
  log.begin(plan_, 1, "1.1.0");
  log.end(StressResult{}, 0);
  // A log whose test has ended cannot be resumed, and a missing file is refused rather than read
  // as empty.
  const auto ended = read_resume_state(path());
  ASSERT_TRUE(std::holds_alternative<ResumeError>(ended));
  EXPECT_NE(std::get<ResumeError>(ended).message.find("has ended"), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<ResumeError>(read_resume_state(dir_ / "missing.jsonl")));
}

TEST_F(StressLogTest, FirstDifferingDigitCountsDigitsAfterThePoint) {
  // Digits come in groups split by a space and by CR LF, after a header that ends in the point;
  // only digits are counted, from 1.
  const std::string header = "PI=3.\r\n\r\n";
  const std::string good = header + "1415926535 8979323846\r\n\r\n2643383279\r\n";
  auto write = [&](const char* name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  };
  const auto a = write("a.txt", good);
  std::string wrong = good;
  wrong[header.size() + 11] = '0';  // the 11th digit, after the group space
  EXPECT_EQ(first_differing_digit(a, write("b.txt", wrong)), 11);
  std::string last = good;
  // The third character from the end is the last digit, before CR LF; three groups of ten put it
  // at 30.
  last[last.size() - 3] = '0';
  EXPECT_EQ(first_differing_digit(a, write("c.txt", last)), 30);
  EXPECT_EQ(first_differing_digit(a, write("d.txt", good)), std::nullopt);
  // A file that stops after five digits differs at the 6th, where only one of the two files has a
  // digit.
  EXPECT_EQ(first_differing_digit(a, write("e.txt", header + "14159")), 6);
  EXPECT_EQ(first_differing_digit(a, dir_ / "missing.txt"), std::nullopt);
}

}  // namespace
}  // namespace vardis::stress
