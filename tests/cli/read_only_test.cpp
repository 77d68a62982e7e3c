// The commands that only read and print, run as processes in an empty folder
// with nowhere to show a window: they print what they should and the folder
// stays empty (no records file, no data folder, no history).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_process.h"
#include "test_host.h"

namespace {

using vardis::testing::CliProcess;
using vardis::testing::ProcessOptions;
using vardis::testing::ScratchDir;

struct ReadOnlyCase {
  const char* program;
  std::vector<std::string> args;
  std::string prints;  // what stdout starts with
};

std::ostream& operator<<(std::ostream& out, const ReadOnlyCase& c) {
  out << c.program;
  for (const std::string& arg : c.args) out << ' ' << arg;
  return out;
}

// HOME and XDG_DATA_HOME inside the folder, no display and no Qt platform.
ProcessOptions start_in(const ScratchDir& dir) {
  ProcessOptions options;
  options.directory = dir.path();
  options.environment = {"HOME=" + dir.path().string(), "XDG_DATA_HOME=" + (dir / "data").string(),
                         "PATH=/usr/bin:/bin"};
  return options;
}

class ReadOnly : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnly, PrintsAndLeavesTheFolderEmpty) {
  const ReadOnlyCase& c = GetParam();
  ScratchDir dir;
  CliProcess process(c.program, c.args, start_in(dir));
  const int status = process.wait();
  EXPECT_EQ(status, 0) << process.err();
  EXPECT_TRUE(process.out().starts_with(c.prints)) << process.out();
  EXPECT_EQ(dir.files(), std::vector<std::string>{});
}

const std::string kCli = VARDIS_CLI_PATH;
const std::string kNotCalculated = "- Not calculated. [  16K]\n";

std::vector<ReadOnlyCase> cases() {
  std::vector<ReadOnlyCase> all = {
      {VARDIS_CLI_PATH, {"--records"}, kNotCalculated},
      {VARDIS_CLI_PATH, {"--records", "--json"}, R"({"records":[{"size":"16K","seconds":null})"},
      {VARDIS_CLI_PATH, {"--history"}, "No runs in history.jsonl.\n"},
      {VARDIS_CLI_PATH, {"--history", "1M", "--json"}, R"({"system":)"},
      {VARDIS_CLI_PATH, {"--records", "--user-data"}, kNotCalculated},
      {VARDIS_CLI_PATH, {"--history", "--user-data"}, "No runs in history.jsonl.\n"},
      {VARDIS_CLI_PATH, {"--help"}, "Usage: vardis-cli"},
      {VARDIS_CLI_PATH, {"--version"}, "vardis-cli 1."},
  };
#ifdef VARDIS_GUI_PATH
  for (const char* help : {"--help", "-h"}) all.push_back({VARDIS_GUI_PATH, {help}, "Usage: vardis"});
  all.push_back({VARDIS_GUI_PATH, {"--user-data", "--help"}, "Usage: vardis"});
  all.push_back({VARDIS_GUI_PATH, {"--version"}, "vardis 1."});
#endif
  return all;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ReadOnly, ::testing::ValuesIn(cases()));

std::string version_of(const char* program, std::string_view name) {
  CliProcess process(program, {"--version"});
  process.wait();
  std::string out = process.out();
  return out.starts_with(name) ? out.substr(name.size()) : "not " + std::string(name) + ": " + out;
}

#ifdef VARDIS_GUI_PATH
TEST(Version, BothProgramsGiveTheSame) {
  EXPECT_EQ(version_of(VARDIS_CLI_PATH, "vardis-cli "), version_of(VARDIS_GUI_PATH, "vardis "));
}
#endif

// --user-data: a run goes into the desktop program's data folder, which is
// made for it, and the records shown from there are the run's.
TEST(UserData, RunsAndReadsInTheDesktopProgramsFolder) {
  ScratchDir dir;
  CliProcess run(kCli, {"16K", "-q", "--user-data"}, start_in(dir));
  ASSERT_EQ(run.wait(), 0) << run.err();
  EXPECT_EQ(dir.files(), std::vector<std::string>{"data"});
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "data" / "vardis" / "I"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "data" / "vardis" / "pi_data.txt"));
  CliProcess records(kCli, {"--records", "--user-data"}, start_in(dir));
  ASSERT_EQ(records.wait(), 0) << records.err();
  EXPECT_TRUE(records.out().starts_with("+ 000h ")) << records.out();

  CliProcess both(kCli, {"--records", "--user-data", "-C", "."}, start_in(dir));
  EXPECT_EQ(both.wait(), 2);
  EXPECT_NE(both.err().find("'-C' and '--user-data' name two folders"), std::string::npos) << both.err();
}

}  // namespace
