#pragma once
// Readable names for the cases of parameterised suites: GoogleTest takes
// letters, digits and underscores only, and prints a case without a name as
// its index and a byte dump.

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace vardis::testing {

// `text` with every run of other characters made one underscore, none at
// either end; "none" for a text with no letter or digit.
inline std::string test_name(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "none" : name;
}

// Command-line arguments as one name, the arguments apart by two underscores
// so that "-C/x" and "-C" "/x" stay apart.
inline std::string test_name(const std::vector<std::string_view>& args) {
  std::string name;
  for (const std::string_view arg : args) {
    if (!name.empty()) name += "__";
    name += test_name(arg);
  }
  return name.empty() ? "no_arguments" : name;
}

// `name` numbered by the case's index, for cases whose names could repeat.
inline std::string numbered_test_name(std::string_view prefix, std::size_t index, const std::string& name) {
  std::string numbered(prefix);
  numbered += std::to_string(index);
  numbered += '_';
  numbered += name;
  return numbered;
}

}  // namespace vardis::testing
