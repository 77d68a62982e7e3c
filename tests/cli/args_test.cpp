/*
 * Tests the command-line parser: parse_args through the parse wrapper, in parameter tables of
 * accepted and refused argument lists, plus the stand-alone readers for sizes, memory amounts and
 * durations, and the help text. Accepted cases check the fields of Options; refused ones check
 * that the UsageError message holds a given fragment and fits on one line. The BadUsage test body
 * is instantiated twice, once for general usage and once with the stress options, and every table
 * names its tests from the arguments.
 */
#include "cli/args.h"
#include "summary/sizes.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "test_names.h"

namespace vardis::cli {
namespace {

// Taking the vector by value lets each case write its arguments as a brace list of string
// literals.
std::variant<Options, UsageError> parse(std::vector<std::string_view> args) { return parse_args(args); }

// One accepted argument list and the fields it must give; k is 0 in cases whose action is not Run,
// since only a run's size is checked.
struct GoodCase {
  std::vector<std::string_view> args;
  Action action;
  int k;
  std::string directory;
  std::optional<std::uint64_t> memory;
  bool quiet;
  bool json;
};

class GoodUsage : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodUsage, GivesTheOptions) {
  const auto& c = GetParam();
  const auto result = parse(c.args);
  // The streamed message is built only when the assertion fails, so std::get on the UsageError
  // alternative runs only when the parser refused.
  ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<UsageError>(result).message;
  const Options& options = std::get<Options>(result);
  EXPECT_EQ(options.action, c.action);
  // Only a run carries a size; other actions leave k unchecked.
  if (c.action == Action::Run) {
    EXPECT_EQ(options.k, c.k);
  }
  EXPECT_EQ(options.directory, c.directory);
  EXPECT_EQ(options.memory_bytes, c.memory);
  EXPECT_EQ(options.quiet, c.quiet);
  EXPECT_EQ(options.json, c.json);
}

constexpr auto kRun = Action::Run;
// Typed as nullopt_t so it fills the optional memory field of every case without a cast.
constexpr std::nullopt_t kNoMemory = std::nullopt;

// Sizes are read in either case and as digit counts: "1m" gives 20 and "33554432" (2^25) gives 25.
// "-C" takes its directory joined or as the next argument, "--" ends the options so "16K" is read
// as the size, "3M" of memory is 3 << 20 = 3145728 bytes, and "--help" wins over an unknown size
// such as "bogus".
INSTANTIATE_TEST_SUITE_P(
    Cli, GoodUsage,
    ::testing::Values(GoodCase{{"16K"}, kRun, 14, ".", kNoMemory, false, false},
                      GoodCase{{"1m"}, kRun, 20, ".", kNoMemory, false, false},
                      GoodCase{{"32M"}, kRun, 25, ".", kNoMemory, false, false},
                      GoodCase{{"128k"}, kRun, 17, ".", kNoMemory, false, false},
                      GoodCase{{"16384"}, kRun, 14, ".", kNoMemory, false, false},
                      GoodCase{{"33554432"}, kRun, 25, ".", kNoMemory, false, false},
                      GoodCase{{"-C", "/tmp/x", "64K"}, kRun, 16, "/tmp/x", kNoMemory, false, false},
                      GoodCase{{"-C/tmp/x", "64K"}, kRun, 16, "/tmp/x", kNoMemory, false, false},
                      GoodCase{{"--directory=d", "64K"}, kRun, 16, "d", kNoMemory, false, false},
                      GoodCase{{"64K", "--directory", "d"}, kRun, 16, "d", kNoMemory, false, false},
                      GoodCase{{"--memory", "3M", "16K"}, kRun, 14, ".", 3u << 20, false, false},
                      GoodCase{{"--memory=100000", "16K"}, kRun, 14, ".", 100000u, false, false},
                      GoodCase{{"-q", "--json", "16K"}, kRun, 14, ".", kNoMemory, true, true},
                      GoodCase{{"16K", "--quiet"}, kRun, 14, ".", kNoMemory, true, false},
                      GoodCase{{"--", "16K"}, kRun, 14, ".", kNoMemory, false, false},
                      GoodCase{{"--records"}, Action::ShowRecords, 0, ".", kNoMemory, false, false},
                      GoodCase{{"--records", "-C", "d", "--json"}, Action::ShowRecords, 0, "d", kNoMemory, false, true},
                      GoodCase{{"--help"}, Action::Help, 0, ".", kNoMemory, false, false},
                      GoodCase{{"-h"}, Action::Help, 0, ".", kNoMemory, false, false},
                      GoodCase{{"bogus", "--help"}, Action::Help, 0, ".", kNoMemory, false, false},
                      GoodCase{{"--version"}, Action::Version, 0, ".", kNoMemory, false, false}),
    [](const auto& info) { return testing::test_name(info.param.args); });

// message_part is a fragment searched for in the message, not its whole text.
struct BadCase {
  std::vector<std::string_view> args;
  std::string_view message_part;
};

class BadUsage : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadUsage, IsRefusedWithAHint) {
  const auto result = parse(GetParam().args);
  ASSERT_TRUE(std::holds_alternative<UsageError>(result));
  const std::string& message = std::get<UsageError>(result).message;
  // The full message is streamed on failure so the actual wording shows.
  EXPECT_NE(message.find(GetParam().message_part), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << "the hint is one line";
}

// Edges worth noting: "16383" is one below 16K's digit count; newlines in an unknown size come
// back escaped as \x0a, keeping the message on one line; an empty value after '=' counts as
// missing; option names are case-sensitive ("--Quiet"); "2147483648", one past int's maximum, is
// refused as a run count; and "-C" with "--directory" count as one option given twice, named by
// its long form.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadUsage,
    ::testing::Values(
        BadCase{{}, "no size"}, BadCase{{"17K"}, "unknown size '17K'"}, BadCase{{"16 K"}, "unknown size"},
        BadCase{{"\n\n1m?6K"}, "unknown size '\\x0a\\x0a1m?6K'"}, BadCase{{"16383"}, "unknown size"},
        BadCase{{"-"}, "unknown size '-'"}, BadCase{{"16K", "32K"}, "more than one size"},
        BadCase{{"--", "16K", "32K"}, "more than one size"}, BadCase{{"-x", "16K"}, "unknown option '-x'"},
        BadCase{{"--memory"}, "'--memory' needs"}, BadCase{{"16K", "--memory"}, "'--memory' needs"},
        BadCase{{"--memory", "12X", "16K"}, "bad memory size '12X'"}, BadCase{{"--memory=", "16K"}, "'--memory' needs"},
        BadCase{{"-C"}, "'-C' needs a directory"}, BadCase{{"--directory=", "16K"}, "'--directory' needs a directory"},
        BadCase{{"--records", "16K"}, "'--records' takes no size"},
        BadCase{{"--quiet=yes", "16K"}, "'--quiet' takes no value"}, BadCase{{"--help=1"}, "'--help' takes no value"},
        BadCase{{"--Quiet", "16K"}, "unknown option"},
        BadCase{{"--repeat", "0", "16K"}, "bad run count '0' for '--repeat'"},
        BadCase{{"--repeat", "-1", "16K"}, "bad run count '-1'"}, BadCase{{"--repeat=+2", "16K"}, "bad run count '+2'"},
        BadCase{{"--repeat", "3x", "16K"}, "bad run count '3x'"}, BadCase{{"--repeat", "16K"}, "bad run count '16K'"},
        BadCase{{"--repeat", "2147483648", "16K"}, "bad run count"},
        BadCase{{"--repeat=", "16K"}, "'--repeat' needs a run count"},
        BadCase{{"16K", "--repeat"}, "'--repeat' needs a run count"},
        BadCase{{"--records", "--repeat", "2"}, "'--records' takes no '--repeat'"},
        BadCase{{"--test-alter-result=1", "16K"}, "takes no value"},
        BadCase{{"--threads", "0", "16K"}, "bad thread count '0' for '--threads' (1 to 1024, or 'all')"},
        BadCase{{"--threads", "1025", "16K"}, "bad thread count '1025'"},
        BadCase{{"--threads", "al", "16K"}, "bad thread count 'al'"},
        // An option given twice is named, not left to the parser's own words.
        BadCase{{"--threads", "1", "--threads", "2", "16K"}, "'--threads' given twice"},
        BadCase{{"--threads=1", "16K", "--threads", "all"}, "'--threads' given twice"},
        BadCase{{"-C", "a", "--directory", "b", "16K"}, "'--directory' given twice"},
        BadCase{{"--memory", "1G", "--memory=2G", "16K"}, "'--memory' given twice"},
        BadCase{{"--threads", "-2", "16K"}, "bad thread count '-2'"},
        BadCase{{"--threads=", "16K"}, "'--threads' needs a thread count or 'all'"},
        BadCase{{"16K", "--threads"}, "'--threads' needs a thread count or 'all'"}),
    // Numbered too: some arguments differ only in characters a name cannot hold.
    [](const auto& info) { return testing::numbered_test_name("b", info.index, testing::test_name(info.param.args)); });

// repeat is nullopt when --repeat is absent.
struct RepeatCase {
  std::vector<std::string_view> args;
  std::optional<int> repeat;
  bool alter_result;
};

class RepeatUsage : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatUsage, GivesTheRunCountAndTheTestHook) {
  const auto result = parse(GetParam().args);
  ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<UsageError>(result).message;
  const Options& options = std::get<Options>(result);
  EXPECT_EQ(options.repeat, GetParam().repeat);
  EXPECT_EQ(options.alter_result, GetParam().alter_result);
  // Every case gives "16K", exponent 14.
  EXPECT_EQ(options.k, 14);
}

// Leading zeros are accepted in a run count ("007" gives 7), 2147483647, int's maximum, is the
// largest count, and the hidden --test-alter-result sets alter_result.
INSTANTIATE_TEST_SUITE_P(Cli, RepeatUsage,
                         ::testing::Values(RepeatCase{{"16K"}, std::nullopt, false},
                                           RepeatCase{{"--repeat", "3", "16K"}, 3, false},
                                           RepeatCase{{"16K", "--repeat=1"}, 1, false},
                                           RepeatCase{{"--repeat", "2147483647", "16K"}, 2147483647, false},
                                           RepeatCase{{"--repeat", "007", "--test-alter-result", "16K"}, 7, true}),
                         [](const auto& info) { return testing::test_name(info.param.args); });

// --history takes at most one size, as a name or a digit count, joined with '=' or as the next
// argument; without one history_k stays empty. It refuses a second size, --records, --repeat and
// an empty value.
TEST(HistoryUsage, OptionalSizeAndNothingElse) {
  const struct {
    std::vector<std::string_view> args;
    std::optional<int> k;
  } good[] = {{{"--history"}, std::nullopt},
              {{"--history", "1M"}, 20},
              {{"--history=16384"}, 14},
              {{"-C", "d", "--history", "--json"}, std::nullopt}};
  for (const auto& c : good) {
    const auto result = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<UsageError>(result).message;
    EXPECT_EQ(std::get<Options>(result).action, Action::ShowHistory);
    EXPECT_EQ(std::get<Options>(result).history_k, c.k);
  }
  const struct {
    std::vector<std::string_view> args;
    std::string_view message_part;
  } bad[] = {{{"--history", "17K"}, "unknown size '17K'"},
             {{"--history", "16K", "32K"}, "'--history' takes no size"},
             {{"--records", "--history"}, "go alone"},
             {{"--history", "--repeat", "2"}, "'--history' takes no '--repeat'"},
             {{"--history="}, "'--history' needs a size"}};
  for (const auto& c : bad) {
    const auto result = parse(c.args);
    // The loop is not parameterised, so the case's fragment is streamed to tell which one failed.
    ASSERT_TRUE(std::holds_alternative<UsageError>(result)) << c.message_part;
    EXPECT_NE(std::get<UsageError>(result).message.find(c.message_part), std::string::npos)
        << std::get<UsageError>(result).message;
  }
}

// threads is 1 when not given; "all" in any case gives Options::kAllCores; 1024 is the largest
// count, as 1025 is refused among the bad cases.
TEST(ThreadsUsage, ACountOrAll) {
  const struct {
    std::vector<std::string_view> args;
    int threads;
  } good[] = {{{"16K"}, 1},
              {{"--threads", "2", "16K"}, 2},
              {{"16K", "--threads=1024"}, 1024},
              {{"--threads", "all", "1M"}, Options::kAllCores},
              {{"--threads", "ALL", "1M"}, Options::kAllCores},
              {{"--threads=All", "1M"}, Options::kAllCores}};
  for (const auto& c : good) {
    const auto result = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<UsageError>(result).message;
    EXPECT_EQ(std::get<Options>(result).threads, c.threads);
  }
}

TEST(Help, KeepsTheTestHookOut) {
  // The help names --repeat with its argument but never the test hook.
  EXPECT_NE(help_text().find("--repeat N"), std::string::npos);
  EXPECT_EQ(help_text().find("--test-alter-result"), std::string::npos);
}

struct MemoryCase {
  std::string_view text;
  std::optional<std::uint64_t> bytes;
};

class MemoryParse : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryParse, ReadsBytesOrRefuses) {
  // The text is streamed so a failing case shows its input.
  EXPECT_EQ(parse_memory(GetParam().text), GetParam().bytes) << GetParam().text;
}

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Suffixes K, M and G, in either case, multiply by 2^10, 2^20 and 2^30. 18446744073709551615 is
// 2^64 - 1 and still fits; one more is refused. 17179869183G is (2^34 - 1) times 2^30 = 2^64 -
// 2^30 and fits, while 17179869184G is exactly 2^64 and is refused. Signs, spaces, fractions, a
// trailing B and a T suffix are refused; "0" reads as zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Cli, MemoryParse,
    ::testing::Values(MemoryCase{"0", 0}, MemoryCase{"1", 1}, MemoryCase{"1024", 1024}, MemoryCase{"1K", 1024},
                      MemoryCase{"1k", 1024}, MemoryCase{"3M", 3u << 20}, MemoryCase{"2g", std::uint64_t{2} << 30},
                      MemoryCase{"18446744073709551615", kMax},
                      MemoryCase{"17179869183G", ((std::uint64_t{1} << 34) - 1) << 30},
                      MemoryCase{"17179869184G", std::nullopt}, MemoryCase{"18446744073709551616", std::nullopt},
                      MemoryCase{"", std::nullopt}, MemoryCase{"K", std::nullopt}, MemoryCase{"1.5G", std::nullopt},
                      MemoryCase{"+1", std::nullopt}, MemoryCase{"-1", std::nullopt}, MemoryCase{" 1", std::nullopt},
                      MemoryCase{"1KB", std::nullopt}, MemoryCase{"1T", std::nullopt}),
    [](const auto& info) { return testing::numbered_test_name("m", info.index, testing::test_name(info.param.text)); });

// Every size a user can write, from the twelve of the records to the
// extended ones, as a name in either case and as its digit count.
struct SizeCase {
  const char* name;
  // The digit count in decimal, 2^k.
  const char* digits;
  int k;
};

// Each digit count is 2^k: 1M is 1048576 = 2^20, 1G is 1073741824 = 2^30.
constexpr SizeCase kSizes[] = {
    {"16K", "16384", 14},     {"32K", "32768", 15},      {"64K", "65536", 16},      {"128K", "131072", 17},
    {"256K", "262144", 18},   {"512K", "524288", 19},    {"1M", "1048576", 20},     {"2M", "2097152", 21},
    {"4M", "4194304", 22},    {"8M", "8388608", 23},     {"16M", "16777216", 24},   {"32M", "33554432", 25},
    {"64M", "67108864", 26},  {"128M", "134217728", 27}, {"256M", "268435456", 28}, {"512M", "536870912", 29},
    {"1G", "1073741824", 30},
};

TEST(SizeNames, EveryNameInAnyCaseOrItsDigitCountGivesItsExponent) {
  // Ties the table to kSizeCount (17), so a size added to sizes.h without a row here fails.
  ASSERT_EQ(std::size(kSizes), std::size_t{kSizeCount});
  for (const SizeCase& size : kSizes) {
    std::string lower = size.name;
    // tolower gets the char as unsigned char so every byte value is valid input.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(parse_size(size.name), size.k) << size.name;
    EXPECT_EQ(parse_size(lower), size.k) << lower;
    EXPECT_EQ(parse_size(size.digits), size.k) << size.digits;
    EXPECT_EQ(short_size_name(size.k), size.name);
    EXPECT_EQ(size_name(size.k).size(), 5u) << "right-aligned in five characters: " << size.name;
    // Exponents above 25 (32M) are the extended sizes, 64M to 1G.
    EXPECT_EQ(is_extended_size(size.k), size.k > 25) << size.name;
  }
}

TEST(SizeNames, AnythingElseIsNoSize) {
  // 8192 is 2^13, below the smallest size, and 2147483648 is 2^31, above the largest; "016384"
  // fails because digit counts must match their exact decimal text; "1024M" equals 1G in digits
  // but is no name; padding, a sign, a B suffix and the empty string are refused too.
  for (const char* other : {"8192", "16383", "016384", "1073741823", "2147483648", "2G", "1g6", "1024M", "64 M", " 64M",
                            "64M ", "16384 ", "1m6", "64KB", "1GB", "+64M", ""})
    EXPECT_EQ(parse_size(other), std::nullopt) << other;
}

TEST(StressUsage, ThePlanAsWritten) {
  using namespace std::chrono_literals;
  // A comma list gives several sizes in order, "64K,4m" giving 16 and 22, and "2m" for --per-cpu
  // means two minutes, 120 s.
  const auto result = parse({"--stress", "64K,4m", "--cpus", "0-1", "--per-cpu", "2m", "--rounds", "3",
                             "--stop-on-error", "--inject-fault", "0", "--log", "l.jsonl"});
  ASSERT_TRUE(std::holds_alternative<Options>(result)) << std::get<UsageError>(result).message;
  const Options& options = std::get<Options>(result);
  EXPECT_EQ(options.action, Action::Stress);
  EXPECT_EQ(options.stress.sizes, (std::vector<int>{16, 22}));
  EXPECT_EQ(options.stress.cpus, "0-1");
  EXPECT_EQ(options.stress.per_cpu, 120s);
  EXPECT_EQ(options.stress.rounds, 3);
  EXPECT_TRUE(options.stress.stop_on_error);
  EXPECT_EQ(options.stress.inject_fault_cpu, 0);
  EXPECT_EQ(options.stress.log, std::filesystem::path("l.jsonl"));

  // Sizes may also follow as separate arguments; unless given, the CPUs are "all" and per_cpu is
  // 60 s; a duration of "1h" is 3600 s.
  const auto defaults = parse({"--stress", "16K", "1M", "--all-at-once", "--duration", "1h"});
  ASSERT_TRUE(std::holds_alternative<Options>(defaults)) << std::get<UsageError>(defaults).message;
  const StressOptions& stress = std::get<Options>(defaults).stress;
  EXPECT_EQ(stress.sizes, (std::vector<int>{14, 20}));
  EXPECT_EQ(stress.cpus, "all");
  EXPECT_EQ(stress.per_cpu, 60s);
  EXPECT_EQ(stress.duration, 3600s);
  EXPECT_TRUE(stress.all_at_once);

  // A resume names only its log; the sizes come from it.
  const auto resume = parse({"--stress", "--resume", "l.jsonl"});
  ASSERT_TRUE(std::holds_alternative<Options>(resume)) << std::get<UsageError>(resume).message;
  EXPECT_EQ(std::get<Options>(resume).stress.resume, std::filesystem::path("l.jsonl"));
}

// Reuses the BadUsage body for the stress options. "64K," ends in an empty size; --rounds and
// --duration exclude each other; zero times and rounds are refused; --threads and --repeat do not
// combine with --stress; --resume refuses sizes and --cpus; --cpus and --all-at-once need
// --stress.
INSTANTIATE_TEST_SUITE_P(
    Stress, BadUsage,
    ::testing::Values(BadCase{{"--stress"}, "no size given for '--stress'"},
                      BadCase{{"--stress", "64K,"}, "unknown size ''"},
                      BadCase{{"--stress", "64K,5M"}, "unknown size '5M'"},
                      BadCase{{"--stress", "1M", "--rounds", "2", "--duration", "1m"}, "'--rounds' and '--duration'"},
                      BadCase{{"--stress", "1M", "--per-cpu", "1.5m"}, "bad time '1.5m' for '--per-cpu'"},
                      BadCase{{"--stress", "1M", "--per-cpu", "0"}, "bad time '0'"},
                      BadCase{{"--stress", "1M", "--duration", "10x"}, "bad time '10x' for '--duration'"},
                      BadCase{{"--stress", "1M", "--rounds", "0"}, "bad round count '0'"},
                      BadCase{{"--stress", "1M", "--inject-fault", "-1"}, "bad CPU '-1'"},
                      BadCase{{"--stress", "1M", "--cpus="}, "'--cpus' needs a CPU list"},
                      BadCase{{"--stress", "1M", "--threads", "2"}, "takes no '--threads'"},
                      BadCase{{"--stress", "1M", "--repeat", "2"}, "takes no '--repeat'"},
                      BadCase{{"--stress", "--resume", "l", "1M"}, "takes the sizes from its log"},
                      BadCase{{"--stress", "--resume", "l", "--cpus", "0"}, "not '--cpus'"},
                      BadCase{{"1M", "--cpus", "0"}, "go with '--stress'"},
                      BadCase{{"1M", "--all-at-once"}, "go with '--stress'"},
                      BadCase{{"--stress=1", "1M"}, "'--stress' takes no value"}),
    [](const auto& info) { return testing::numbered_test_name("s", info.index, testing::test_name(info.param.args)); });

TEST(Duration, SuffixesAndRefusals) {
  using namespace std::chrono_literals;
  // A bare number counts seconds; the s, m and h suffixes take either case.
  EXPECT_EQ(parse_duration("90"), 90s);
  EXPECT_EQ(parse_duration("90s"), 90s);
  EXPECT_EQ(parse_duration("2m"), 120s);
  EXPECT_EQ(parse_duration("1H"), 3600s);
  // Refused: empty text, a suffix alone, zero, a sign, a fraction, an unknown suffix, a very large
  // count of hours, and "ms", which is no suffix.
  for (const char* bad : {"", "s", "0", "-5s", "1.5m", "10x", "99999999999h", "1ms"})
    EXPECT_FALSE(parse_duration(bad)) << bad;
}

}  // namespace
}  // namespace vardis::cli
