#include "cli/args.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

#include "driver/sizes.h"

namespace vardis::cli {

namespace {

constexpr std::uint64_t kKibi = 1024;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The argument in quotes for a message, control characters as \xNN so that
// the message stays on one line.
std::string quoted(std::string_view text) {
  std::string result = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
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
  std::string_view name;
  std::optional<std::string_view> attached;
};

Option split_option(std::string_view arg) {
  if (arg.starts_with("--")) {
    const auto equals = arg.find('=');
    if (equals != std::string_view::npos) return {arg.substr(0, equals), arg.substr(equals + 1)};
  } else if (arg.starts_with("-C") && arg.size() > 2) {
    return {arg.substr(0, 2), arg.substr(2)};
  }
  return {arg, std::nullopt};
}

constexpr std::string_view kSizeList = "(16K 32K 64K 128K 256K 512K 1M 2M 4M 8M 16M 32M)";

}  // namespace

std::optional<std::uint64_t> parse_memory(std::string_view text) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (std::toupper(static_cast<unsigned char>(text.back()))) {
      case 'K': unit = kKibi; break;
      case 'M': unit = kKibi * kKibi; break;
      case 'G': unit = kKibi * kKibi * kKibi; break;
      default: break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (count > std::numeric_limits<std::uint64_t>::max() / unit) return std::nullopt;
  return count * unit;
}

std::optional<int> parse_count(std::string_view text) {
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc{} || end != text.data() + text.size() || count < 1) return std::nullopt;
  return count;
}

std::variant<Options, UsageError> parse_args(std::span<const std::string_view> args) {
  Options options;
  bool records = false;
  std::optional<std::string_view> size;
  auto take_size = [&](std::string_view arg) -> bool {
    if (size) return false;
    size = arg;
    return true;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const Option option = split_option(arg);
    const std::string_view name = option.name;
    const std::optional<std::string_view> attached = option.attached;
    auto value = [&]() -> std::optional<std::string_view> {
      if (attached) return attached;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto flag = [&](bool& target) -> std::optional<UsageError> {
      if (attached) return UsageError{quoted(name) + " takes no value"};
      target = true;
      return std::nullopt;
    };
    std::optional<UsageError> error;

    if (arg == "--") {
      while (++i < args.size())
        if (!take_size(args[i])) return UsageError{"more than one size given"};
    } else if (name == "-h" || name == "--help" || name == "--version") {
      bool seen = false;
      if ((error = flag(seen))) return *error;
      options.action = name == "--version" ? Action::Version : Action::Help;
      return options;
    } else if (name == "-C" || name == "--directory") {
      const auto directory = value();
      if (!directory || directory->empty()) return UsageError{quoted(name) + " needs a directory"};
      options.directory = std::filesystem::path(*directory);
    } else if (name == "--memory") {
      const auto bytes = value();
      if (!bytes) return UsageError{"'--memory' needs a byte count"};
      options.memory_bytes = parse_memory(*bytes);
      if (!options.memory_bytes)
        return UsageError{"bad memory size " + quoted(*bytes) + " (bytes, or a number with K, M or G)"};
    } else if (name == "--repeat") {
      const auto count = value();
      if (!count) return UsageError{"'--repeat' needs a run count"};
      options.repeat = parse_count(*count);
      if (!options.repeat)
        return UsageError{"bad run count " + quoted(*count) + " for '--repeat' (a whole number from 1)"};
    } else if (name == "--test-alter-result") {
      error = flag(options.alter_result);
    } else if (name == "-q" || name == "--quiet") {
      error = flag(options.quiet);
    } else if (name == "--json") {
      error = flag(options.json);
    } else if (name == "--records") {
      error = flag(records);
    } else if (arg.size() > 1 && arg.starts_with('-')) {
      return UsageError{"unknown option " + quoted(name)};
    } else if (!take_size(arg)) {
      return UsageError{"more than one size given"};
    }
    if (error) return *error;
  }

  if (records) {
    if (size) return UsageError{"'--records' takes no size"};
    if (options.repeat) return UsageError{"'--records' takes no '--repeat'"};
    options.action = Action::ShowRecords;
    return options;
  }
  if (!size) return UsageError{"no size given " + std::string(kSizeList)};
  const auto k = parse_size(*size);
  if (!k) return UsageError{"unknown size " + quoted(*size) + " " + std::string(kSizeList)};
  options.k = *k;
  return options;
}

std::string help_text() {
  return "Usage: vardis-cli [options] SIZE\n"
         "Computes SIZE digits of pi into pi_data.txt and keeps the best time for each size\n"
         "in the records file I.\n"
         "SIZE is one of 16K 32K 64K 128K 256K 512K 1M 2M 4M 8M 16M 32M (any case).\n"
         "\n"
         "Options:\n"
         "  -C, --directory DIR  put the work files, pi_data.txt and I in DIR (default: .)\n"
         "      --memory BYTES   take the machine to have BYTES of physical memory, total\n"
         "                       and available (suffix K, M or G: powers of 1024)\n"
         "      --repeat N       run N times in a row: one line per run with its time and\n"
         "                       verdict, then a summary; stops at the first failed or\n"
         "                       wrong run\n"
         "  -q, --quiet          print no log lines and no progress (with --repeat: only\n"
         "                       the summary)\n"
         "      --records        print the best times and exit\n"
         "      --json           print a JSON summary on stdout at the end (the log lines\n"
         "                       then go to stderr; with --repeat: one object with every\n"
         "                       run and the summary)\n"
         "  -h, --help           print this help and exit\n"
         "      --version        print the version and exit\n"
         "\n"
         "Ctrl-C (SIGINT) or SIGTERM stops a run: no work file is left and I is unchanged.\n"
         "Every result is checked against the known digits of pi; a wrong one is reported\n"
         "and never enters I.\n"
         "Exit status: 0 done and verified, 1 failed, 2 bad usage, 3 wrong digits,\n"
         "130 stopped by SIGINT, 143 by SIGTERM.\n";
}

}  // namespace vardis::cli
