/*
 * Makes the scratch directories tests work in: the constructor creates a unique one with mkdtemp,
 * the destructor deletes it with its contents, and files() lists it.
 */
#include "test_host.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace vardis::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vardis-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so the buffer must be writable and then holds the real
  // name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create scratch dir");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  // Sorted, because directory_iterator order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vardis::testing
