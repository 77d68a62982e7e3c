// vardis-cli --json-events as a wrapper reads it: one JSON object per line.

#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "test_host.h"

namespace {

using vardis::testing::CliProcess;
using vardis::testing::ScratchDir;

TEST(JsonEvents, AStartLineEveryStepAndTheResult) {
  ScratchDir dir;
  CliProcess process(VARDIS_CLI_PATH, {"16K", "--json-events", "-C", dir.path().string()});
  ASSERT_EQ(process.wait(), 0) << process.err();
  std::vector<nlohmann::json> events;
  std::istringstream lines(process.out());
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "start");
  EXPECT_GT(events.front()["pid"], 0);
  EXPECT_FALSE(events.front()["version"].get<std::string>().empty());
  EXPECT_EQ(events.back()["event"], "result");
  EXPECT_EQ(events.back()["verdict"], "verified");
  EXPECT_EQ(events.back()["status"], "done");
  // 16K announces 13 loops: the initial value and each loop finish a step.
  ASSERT_EQ(events.size(), 2u + 14u);
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "progress");
    EXPECT_EQ(events[i]["step"], i);
    EXPECT_EQ(events[i]["loops"], 13);
  }
  // The log lines went to stderr.
  EXPECT_NE(process.err().find("Calculation Start."), std::string::npos);
}

}  // namespace
