/*
 * Turns vardis-cli's arguments into an Options value or a UsageError with a one-line message.
 * parse_args first scans the raw arguments itself: it refuses a value attached to a flag, an empty
 * attached value and a value option given twice. It then hands them to CLI11, where every value
 * option takes zero or one string, so that the shown parsers can check each value and word the
 * message. After parsing, help and version return early and the general options are checked. Then
 * it goes down one of three paths: the stress test through read_stress, '--records' or
 * '--history', or a single size.
 */
#include "cli/args.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "summary/sizes.h"

namespace vardis::cli {

namespace {

// The K, M and G suffixes of parse_memory are powers of 1024, so "4K" is 4096 bytes and "1G" is
// 1073741824.
constexpr std::uint64_t kKibi = 1024;

// The argument in quotes for a message, control characters as \xNN so that
// the message stays on one line.
std::string in_quotes(std::string_view text) {
  // For example "a<TAB>b" comes out as 'a\x09b'; bytes from 0x80 up are copied unchanged.
  std::string result = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // DEL (0x7f) is escaped along with the C0 controls; "\xNN" plus the terminator is five chars,
    // so the 8-byte buffer always fits.
    if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      result += escape;
    } else {
      result += c;
    }
  }
  return result + "'";
}

// An option's name and the value written into the same argument:
// "--name=value" or "-Cvalue"; plain "--name" and "-q" have none.
struct Option {
  // Both fields view into the argument itself, so an Option is valid only while that string lives.
  std::string_view name;
  // Empty but present for "--memory=", which parse_args tells apart from a plain "--memory" to
  // report a missing value.
  std::optional<std::string_view> attached;
};

// Only long options split, and at the first '=': "--log=a=b" gives "--log" and "a=b". Of the short
// options only "-C" takes a glued value, so "-Cwork" gives "-C" and "work". "-qx" and a bare "-C"
// stay whole.
Option split_option(std::string_view arg) {
  if (arg.starts_with("--")) {
    const auto equals = arg.find('=');
    if (equals != std::string_view::npos) return {arg.substr(0, equals), arg.substr(equals + 1)};
  } else if (arg.starts_with("-C") && arg.size() > 2) {
    return {arg.substr(0, 2), arg.substr(2)};
  }
  return {arg, std::nullopt};
}

// The options that take no value.
constexpr std::array<std::string_view, 13> kFlags = {
    "-h",       "--help",        "--version",           "-q",          "--quiet",
    "--json",   "--records",     "--test-alter-result", "--user-data", "--json-events",
    "--stress", "--all-at-once", "--stop-on-error"};

// The spelling of an option that the user wrote: the long one if it is there.
std::string_view written_name(std::span<const std::string_view> args, std::string_view long_name,
                              std::string_view short_name) {
  // Stops at "--", after which everything is a positional. Used only for -C/--directory, so the
  // message names the spelling actually typed. repeated_option has already refused both spellings
  // together.
  for (const std::string_view arg : args) {
    if (arg == "--") break;
    if (split_option(arg).name == long_name) return long_name;
  }
  return short_name;
}

// The options that take a value, and what the value is.
struct ValueOption {
  std::string_view name;
  std::string_view value;
};
// The names tell parse_args and repeated_option which arguments take a value, and the texts finish
// missing_value's messages. Every option added with a value in parse_args has to be listed here.
constexpr std::array<ValueOption, 13> kValueOptions = {{{"-C", "a directory"},
                                                        {"--directory", "a directory"},
                                                        {"--memory", "a byte count"},
                                                        {"--repeat", "a run count"},
                                                        {"--threads", "a thread count or 'all'"},
                                                        {"--history", "a size"},
                                                        {"--cpus", "a CPU list or 'all'"},
                                                        {"--per-cpu", "a duration"},
                                                        {"--rounds", "a round count"},
                                                        {"--duration", "a duration"},
                                                        {"--log", "a file"},
                                                        {"--resume", "a file"},
                                                        {"--inject-fault", "a CPU number"}}};

// "'--memory' needs a byte count", for an option whose value is missing or empty.
UsageError missing_value(std::string_view name) {
  // The result is dereferenced unchecked, so the name must be one of kValueOptions.
  const auto option = std::ranges::find(kValueOptions, name, &ValueOption::name);
  return UsageError{in_quotes(name) + " needs " + std::string(option->value)};
}

// A value option given more than once ('-C' and '--directory' are one), which
// the parser would refuse in its own words.
std::optional<UsageError> repeated_option(std::span<const std::string_view> args) {
  // Holds the long spelling of each value option met so far; a handful of entries, so a linear
  // search suffices.
  std::vector<std::string_view> seen;
  for (const std::string_view arg : args) {
    if (arg == "--") break;
    std::string_view name = split_option(arg).name;
    if (std::ranges::find(kValueOptions, name, &ValueOption::name) == kValueOptions.end()) continue;
    // The two spellings count as one option, so "-C a --directory b" is reported as "'--directory'
    // given twice".
    if (name == "-C") name = "--directory";
    if (std::ranges::find(seen, name) != seen.end()) return UsageError{in_quotes(name) + " given twice"};
    seen.push_back(name);
  }
  return std::nullopt;
}

// 'all' as written in any case.
bool is_all(std::string_view word) {
  // std::ranges::equal also compares lengths, so "al" and "alls" fail while "ALL" and "All" match.
  // Only the typed side is lowered, since "all" is already lower case.
  return std::ranges::equal(word, std::string_view("all"),
                            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// More threads than this is a typing error, not a machine.
constexpr int kMaxThreads = 1024;

// Shown after every unknown or missing size, listing both the regular and the extended sizes.
constexpr std::string_view kSizeList = "(16K 32K 64K 128K 256K 512K 1M 2M 4M 8M 16M 32M 64M 128M 256M 512M 1G)";

// Appended to a bad '--per-cpu' or '--duration' value, matching the suffixes parse_duration
// accepts.
constexpr std::string_view kDurationHint = " (seconds, or a whole number with s, m or h)";

// One of --stress's own options that takes a value: the value as written.
struct StressWord {
  // Empty when the option was written without a value, because CLI11 is told to accept zero or one
  // value.
  std::string value;
  // Set by parse_args's add_option loop; given() dereferences it, so it must be set before any
  // check.
  CLI::Option* option = nullptr;
  bool given() const { return option->count() > 0; }
};
struct StressWords {
  StressWord cpus, per_cpu, rounds, duration, log, resume, inject_fault;
  // Lets parse_args ask whether any stress value option was written, to refuse them without
  // '--stress'.
  auto all() const { return std::array{&cpus, &per_cpu, &rounds, &duration, &log, &resume, &inject_fault}; }
};

// The sizes of a stress test: "64K,4M", or several arguments.
std::variant<std::vector<int>, UsageError> stress_sizes(const std::vector<std::string>& words) {
  // Each argument is split at commas, so "64K,4M" and the two arguments "64K" "4M" give the same
  // list. Order and duplicates are kept.
  std::vector<int> sizes;
  for (const std::string& word : words) {
    std::size_t start = 0;
    while (start <= word.size()) {
      // find returns npos past the last comma; min turns that into the end. For "64K,4M" the
      // pieces are "64K" (0..3) and "4M" (4..6), then start becomes 7 and the loop ends.
      const std::size_t comma = std::min(word.find(',', start), word.size());
      // start <= size also lets an empty piece through, as after a trailing comma in "64K,"; it
      // goes to parse_size like any other.
      const std::string_view name = std::string_view(word).substr(start, comma - start);
      const std::optional<int> k = parse_size(name);
      if (!k) return UsageError{"unknown size " + in_quotes(name) + " " + std::string(kSizeList)};
      sizes.push_back(*k);
      start = comma + 1;
    }
  }
  return sizes;
}

// Writes the stress values into options.stress or returns the first problem. Each value is parsed
// before the '--resume' conflicts are looked at, so a bad value is reported even alongside
// '--resume'. The sizes are parsed only when not resuming.
std::optional<UsageError> read_stress(const StressWords& words, const std::vector<std::string>& sizes,
                                      Options& options) {
  StressOptions& stress = options.stress;
  if (words.cpus.given()) {
    if (words.cpus.value.empty()) return missing_value("--cpus");
    stress.cpus = words.cpus.value;
  }
  if (words.per_cpu.given()) {
    // An empty '--per-cpu' value fails parse_duration and is reported as a bad time, not as a
    // missing value.
    const auto seconds = parse_duration(words.per_cpu.value);
    if (!seconds)
      return UsageError{"bad time " + in_quotes(words.per_cpu.value) + " for '--per-cpu'" + std::string(kDurationHint)};
    stress.per_cpu = *seconds;
  }
  // Checked before either is parsed, so writing both is reported even when one of the values is
  // bad.
  if (words.rounds.given() && words.duration.given()) return UsageError{"'--rounds' and '--duration' go alone"};
  if (words.rounds.given()) {
    stress.rounds = parse_count(words.rounds.value);
    if (!stress.rounds)
      return UsageError{"bad round count " + in_quotes(words.rounds.value) + " for '--rounds' (a whole number from 1)"};
  }
  if (words.duration.given()) {
    stress.duration = parse_duration(words.duration.value);
    if (!stress.duration)
      return UsageError{"bad time " + in_quotes(words.duration.value) + " for '--duration'" +
                        std::string(kDurationHint)};
  }
  if (words.log.given()) {
    if (words.log.value.empty()) return missing_value("--log");
    stress.log = std::filesystem::path(words.log.value);
  }
  if (words.inject_fault.given()) {
    const std::string& cpu = words.inject_fault.value;
    // parse_count refuses 0, so CPU 0 is matched as the exact text "0"; "00" or "-1" are refused.
    stress.inject_fault_cpu = cpu == "0" ? std::optional(0) : parse_count(cpu);
    if (!stress.inject_fault_cpu)
      return UsageError{"bad CPU " + in_quotes(cpu) + " for '--inject-fault' (a CPU number)"};
  }
  if (words.resume.given()) {
    if (words.resume.value.empty()) return missing_value("--resume");
    // '--log' is not in this list, so a resumed test may still write its log elsewhere.
    for (const StressWord* word : {&words.cpus, &words.per_cpu, &words.rounds, &words.duration, &words.inject_fault}) {
      if (word->given())
        return UsageError{"'--resume' takes the plan from its log, not " + in_quotes(word->option->get_name())};
    }
    // Both flags were stored by the parser before read_stress runs, so they can be checked here.
    if (stress.all_at_once || stress.stop_on_error)
      return UsageError{"'--resume' takes the plan from its log, not '--all-at-once' or '--stop-on-error'"};
    // Returning before stress_sizes keeps a resumed run's sizes unset; they come from its log.
    if (!sizes.empty()) return UsageError{"'--resume' takes the sizes from its log"};
    stress.resume = std::filesystem::path(words.resume.value);
    return std::nullopt;
  }
  // Reached only without '--resume', so a plain stress test needs at least one size.
  if (sizes.empty()) return UsageError{"no size given for '--stress' (for example 64K,4M)"};
  auto parsed = stress_sizes(sizes);
  // The variant holds either the sizes or the first unknown piece's error.
  if (auto* error = std::get_if<UsageError>(&parsed)) return *error;
  stress.sizes = std::get<std::vector<int>>(parsed);
  return std::nullopt;
}

}  // namespace

// Byte count with an optional K, M or G suffix in either case. For example "4g" gives 4 *
// 1073741824 = 4294967296. A unit letter alone, "1.5G", "-1", "12B" or a space are refused because
// only digits may remain. "0" is accepted as zero bytes.
std::optional<std::uint64_t> parse_memory(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (std::toupper(static_cast<unsigned char>(text.back()))) {
      case 'K':
        unit = kKibi;
        break;
      case 'M':
        unit = kKibi * kKibi;
        break;
      case 'G':
        unit = kKibi * kKibi * kKibi;
        break;
      default:
        break;
    }
    // Only a recognised unit is removed; any other last character stays and then fails the digit
    // test.
    if (unit != 1) text.remove_suffix(1);
  }
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // from_chars reports a count beyond 64 bits as out of range, which lands here.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // Dividing first keeps the check itself from overflowing: "17179869184G" is more than max / 2^30
  // and is refused.
  if (count > std::numeric_limits<std::uint64_t>::max() / unit) return std::nullopt;
  return count * unit;
}

// Seconds, or a whole number with s, m (minutes) or h in either case. "90" and "90s" give 90 s,
// "2m" 120 s, "1h" 3600 s. Zero, negatives, "s" alone and "1ms" are refused.
std::optional<std::chrono::seconds> parse_duration(std::string_view text) {
  std::int64_t unit = 1;
  if (!text.empty()) {
    switch (std::tolower(static_cast<unsigned char>(text.back()))) {
      case 'm':
        unit = 60;
        break;
      case 'h':
        unit = 3600;
        break;
      default:
        break;
    }
    // The 's' suffix keeps the unit 1 but is still removed.
    if (unit != 1 || std::tolower(static_cast<unsigned char>(text.back())) == 's') text.remove_suffix(1);
  }
  constexpr std::int64_t kLongest = std::int64_t{366} * 24 * 3600;  // a year is a typing error, not a plan
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The limit is scaled by the unit: with h, 31622400 / 3600 = 8784, so "8784h" passes and "8785h"
  // is refused. Signed parsing reads "-5", and value < 1 then refuses it.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 1 || value > kLongest / unit)
    return std::nullopt;
  return std::chrono::seconds(value * unit);
}

// A whole number from 1 up to the largest int. Leading zeros are accepted ("007" is 7), while a
// sign, spaces or "0" are refused, and out-of-range text fails from_chars.
std::optional<int> parse_count(std::string_view text) {
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  int count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc{} || end != text.data() + text.size() || count < 1) return std::nullopt;
  return count;
}

// Checks run in a set order: the raw pre-scan, the CLI11 parse, then help, version, the general
// options and the chosen action. So of several mistakes only the first met is reported.
std::variant<Options, UsageError> parse_args(std::span<const std::string_view> args) {
  Options options;
  // Refused before the parser sees them: a flag given a value ("--quiet=yes"),
  // which it would read as true or false, and an empty value ("--memory="),
  // for which it would take the next argument.
  for (const std::string_view arg : args) {
    if (arg == "--") break;
    const Option option = split_option(arg);
    if (!option.attached) continue;
    // Checked only for attached values; a flag followed by a separate word leaves that word as a
    // positional size.
    if (std::ranges::find(kFlags, option.name) != kFlags.end())
      return UsageError{in_quotes(option.name) + " takes no value"};
    if (option.attached->empty() &&
        std::ranges::find(kValueOptions, option.name, &ValueOption::name) != kValueOptions.end())
      return missing_value(option.name);
  }
  // Done before CLI11 parses, since the parser would refuse a repeat in its own words.
  if (auto repeated = repeated_option(args)) return *repeated;

  // Every value is read as a string and checked afterwards, so each message can name the option
  // and what it needs.
  CLI::App app("Computes digits of pi", "vardis-cli");
  app.set_help_flag("-h,--help");
  bool version = false, records = false;
  std::vector<std::string> sizes;
  std::string directory, memory, repeat, threads, history;
  app.add_flag("--version", version);
  // expected(0, 1) lets the option stand without a value, leaving the string empty; that is how
  // the missing value is found below.
  CLI::Option* directory_option = app.add_option("-C,--directory", directory)->expected(0, 1);
  CLI::Option* memory_option = app.add_option("--memory", memory)->expected(0, 1);
  CLI::Option* repeat_option = app.add_option("--repeat", repeat)->expected(0, 1);
  CLI::Option* threads_option = app.add_option("--threads", threads)->expected(0, 1);
  CLI::Option* history_option = app.add_option("--history", history)->expected(0, 1);
  app.add_flag("-q,--quiet", options.quiet);
  app.add_flag("--json", options.json);
  app.add_flag("--json-events", options.json_events);
  app.add_flag("--records", records);
  app.add_flag("--user-data", options.user_data);
  app.add_flag("--test-alter-result", options.alter_result);
  bool stress = false;
  StressWords stress_words;
  app.add_flag("--stress", stress);
  app.add_flag("--all-at-once", options.stress.all_at_once);
  app.add_flag("--stop-on-error", options.stress.stop_on_error);
  for (auto [name, word] : {std::pair{"--cpus", &stress_words.cpus},
                            {"--per-cpu", &stress_words.per_cpu},
                            {"--rounds", &stress_words.rounds},
                            {"--duration", &stress_words.duration},
                            {"--log", &stress_words.log},
                            {"--resume", &stress_words.resume},
                            {"--inject-fault", &stress_words.inject_fault}})
    word->option = app.add_option(name, word->value)->expected(0, 1);
  // Collects every positional word; how many are allowed depends on the action chosen below.
  app.add_option("size", sizes)->expected(0, -1);

  // CLI11 takes argc/argv with the program name first. The c_str pointers point into argv, which
  // must outlive the parse call.
  std::vector<std::string> argv{"vardis-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<const char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::CallForHelp&) {
    options.action = Action::Help;
    return options;
  } catch (const CLI::ExtrasError&) {
    // The unknown words are left in remaining(); only the first is named.
    const std::vector<std::string> extras = app.remaining();
    return UsageError{"unknown option " + in_quotes(extras.empty() ? std::string_view("?") : extras.front())};
  } catch (const CLI::ParseError& error) {
    // Any other parser error keeps CLI11's own text, quoted so control characters stay on one
    // line.
    return UsageError{in_quotes(error.what())};
  }
  // Once parsing succeeds, '--version' wins over every other option.
  if (version) {
    options.action = Action::Version;
    return options;
  }

  // An option written without its value ("--memory" last, or "--memory=") has an empty one.
  const auto given = [](const CLI::Option* option) { return option->count() > 0; };
  if (given(directory_option)) {
    if (directory.empty()) return missing_value(written_name(args, "--directory", "-C"));
    // Both choose the work folder, so they are refused together.
    if (options.user_data)
      return UsageError{"'" + std::string(written_name(args, "--directory", "-C")) +
                        "' and '--user-data' name two folders; give one"};
    options.directory = std::filesystem::path(directory);
  }
  if (given(memory_option)) {
    if (memory.empty()) return missing_value("--memory");
    options.memory_bytes = parse_memory(memory);
    if (!options.memory_bytes)
      return UsageError{"bad memory size " + in_quotes(memory) + " (bytes, or a number with K, M or G)"};
  }
  if (given(repeat_option)) {
    if (repeat.empty()) return missing_value("--repeat");
    options.repeat = parse_count(repeat);
    if (!options.repeat)
      return UsageError{"bad run count " + in_quotes(repeat) + " for '--repeat' (a whole number from 1)"};
  }
  if (given(threads_option)) {
    if (threads.empty()) return missing_value("--threads");
    // 'all' in any case maps to Options::kAllCores instead of a count.
    if (is_all(threads)) {
      options.threads = Options::kAllCores;
    } else {
      const std::optional<int> count = parse_count(threads);
      // 1 to kMaxThreads inclusive; "0", "1025" and text fail with the same message.
      if (!count || *count > kMaxThreads)
        return UsageError{"bad thread count " + in_quotes(threads) + " for '--threads' (1 to " +
                          std::to_string(kMaxThreads) + ", or 'all')"};
      options.threads = *count;
    }
  }
  // The stress flags live in options.stress already; the value options count as given even when
  // written without a value.
  const bool stress_option_given =
      options.stress.all_at_once || options.stress.stop_on_error ||
      std::ranges::any_of(stress_words.all(), [](const StressWord* word) { return word->given(); });
  if (stress) {
    // options.repeat is set only when '--repeat' parsed, so checking it also means the option was
    // given.
    if (options.repeat) return UsageError{"'--stress' takes no '--repeat'"};
    if (given(threads_option)) return UsageError{"'--stress' runs on one thread per CPU; it takes no '--threads'"};
    if (records || given(history_option)) return UsageError{"'--stress' takes no '--records' or '--history'"};
    if (const auto error = read_stress(stress_words, sizes, options)) return *error;
    options.action = Action::Stress;
    return options;
  }
  // Without '--stress', any of its options is an error, even one written without a value.
  if (stress_option_given) return UsageError{"the stress test's options go with '--stress'"};
  // Only a stress test takes several sizes; every other action takes at most one.
  if (sizes.size() > 1) return UsageError{"more than one size given"};
  const std::optional<std::string> size = sizes.empty() ? std::nullopt : std::optional(sizes.front());

  // '--history' is the one value option whose value may be left out: alone it leaves history empty
  // and history_k unset.
  if (records || given(history_option)) {
    const std::string_view name = records ? "'--records'" : "'--history'";
    if (records && given(history_option)) return UsageError{"'--records' and '--history' go alone"};
    // A positional size here is refused, since a size for the history must be given as the
    // option's own value.
    if (size) return UsageError{std::string(name) + " takes no size" + (records ? "" : " but its own: --history SIZE")};
    if (options.repeat) return UsageError{std::string(name) + " takes no '--repeat'"};
    options.action = records ? Action::ShowRecords : Action::ShowHistory;
    if (!history.empty()) {
      options.history_k = parse_size(history);
      if (!options.history_k) return UsageError{"unknown size " + in_quotes(history) + " " + std::string(kSizeList)};
    }
    return options;
  }
  // The plain run: exactly one size, checked by parse_size.
  if (!size) return UsageError{"no size given " + std::string(kSizeList)};
  const auto k = parse_size(*size);
  if (!k) return UsageError{"unknown size " + in_quotes(*size) + " " + std::string(kSizeList)};
  options.k = *k;
  return options;
}

// The exit statuses it lists are the constants of app.h: 0 done, 1 failed, 2 usage, 3 wrong
// digits, and 128 plus the signal number, which is 130 for SIGINT (2) and 143 for SIGTERM (15).
std::string help_text() {
  return "Usage: vardis-cli [options] SIZE\n"
         "       vardis-cli --stress [stress options] SIZE[,SIZE...]\n"
         "Computes SIZE digits of pi into pi_data.txt and keeps the best time for each size\n"
         "in the records file I.\n"
         "SIZE is one of 16K 32K 64K 128K 256K 512K 1M 2M 4M 8M 16M 32M (any case),\n"
         "or its count of digits: 16384 ... 33554432. The extended sizes 64M 128M 256M\n"
         "512M 1G (67108864 ... 1073741824) are kept in history.jsonl but never in I.\n"
         "\n"
         "Options:\n"
         "  -C, --directory DIR  put the work files, pi_data.txt and I in DIR (default: .)\n"
         "      --user-data      work in the desktop program's data folder instead:\n"
         "                       $XDG_DATA_HOME/vardis (~/.local/share/vardis)\n"
         "      --memory BYTES   take the machine to have BYTES of physical memory, total\n"
         "                       and available (suffix K, M or G: powers of 1024)\n"
         "      --repeat N       run N times in a row: one line per run with its time and\n"
         "                       verdict, then a summary; stops at the first failed or\n"
         "                       wrong run\n"
         "      --threads N      compute on N threads, or on every core with 'all'; the\n"
         "                       default 1 is the classic single-thread score, and a run\n"
         "                       on more threads never enters I (only history.jsonl)\n"
         "  -q, --quiet          print no log lines and no progress, only the result\n"
         "                       line (with --repeat: the summary and the result line)\n"
         "      --records        print the best times and exit\n"
         "      --history [SIZE] print the runs of history.jsonl, newest first, this\n"
         "                       machine's best time for each size marked '*', and exit\n"
         "      --json           print a JSON summary on stdout at the end (the log lines\n"
         "                       then go to stderr; with --repeat: one object with every\n"
         "                       run and the summary); an error is an object too:\n"
         "                       {\"error\": ..., \"exit_code\": ...}\n"
         "      --json-events    print a JSON line on stdout when the run starts (with its\n"
         "                       pid and version), at every finished step (with the time\n"
         "                       left) and with the result; the log lines go to stderr\n"
         "  -h, --help           print this help and exit\n"
         "      --version        print the version and exit\n"
         "\n"
         "Ctrl-C (SIGINT) or SIGTERM stops a run: no work file is left and I is unchanged.\n"
         "Every result is checked against the known digits of pi; a wrong one is reported\n"
         "and never enters I. Every run that ends is added to history.jsonl beside I.\n"
         "Every run ends with one line for scripts: 'Result: 1M 0.983 s verified' (or\n"
         "wrong, not checked), 'Result: 1M failed' or 'Result: 1M stopped'.\n"
         "Exit status: 0 done and verified, 1 failed (or I or history.jsonl could not\n"
         "be written), 2 bad usage or configuration (a missing -C folder, a memory\n"
         "budget too small for any work array, too little free disk space for the work\n"
         "files and the result), 3 wrong digits, 130 stopped by SIGINT, 143 by SIGTERM.\n"
         "\n"
         "Stress test (--stress): single-thread runs pinned to one CPU at a time, each\n"
         "verified; a CPU that makes an error is named with the first wrong digit. Give a\n"
         "light size held in cache and a heavy one that streams memory, e.g. 64K,4M.\n"
         "      --cpus LIST      the CPUs to test: numbers and ranges (0-3,6) or 'all',\n"
         "                       the CPUs this process may use (default)\n"
         "      --per-cpu TIME   how long each CPU runs in its turn (default 60s; s, m, h)\n"
         "      --rounds N       go round the CPUs N times (default 1), or\n"
         "      --duration TIME  go round until TIME has passed\n"
         "      --all-at-once    one run per CPU at the same time: the heaviest load\n"
         "      --stop-on-error  stop at the first error (by default a failing CPU is left\n"
         "                       out and the others go on)\n"
         "      --log FILE       the log, a JSON line per run flushed to disk before the run\n"
         "                       starts and after it ends (default stress-log.jsonl in DIR)\n"
         "      --resume FILE    go on with the test of that log after a crash; the CPU that\n"
         "                       was running counts as an error\n"
         "      --inject-fault CPU  change one digit of every run on CPU before it is\n"
         "                       checked: a self-test of the error path and your alerts\n"
         "      --json           the verdict as one JSON object on stdout\n"
         "Stress runs never enter I. Exit status: 0 every run verified, 3 a CPU made wrong\n"
         "digits (or was running when the machine stopped), 1 a run failed otherwise.\n";
}

}  // namespace vardis::cli
