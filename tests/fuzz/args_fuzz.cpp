// Fuzzes the vardis-cli command line: the input is split at NUL bytes into
// arguments. Whatever they are, the parser gives options that make sense or a
// one-line complaint.

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "summary/sizes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    args.push_back(input.substr(start, end - start));
    start = end + 1;
  }

  const auto result = vardis::cli::parse_args(args);
  if (const auto* error = std::get_if<vardis::cli::UsageError>(&result)) {
    if (error->message.empty() || error->message.find('\n') != std::string::npos) std::abort();
  } else {
    const auto& options = std::get<vardis::cli::Options>(result);
    if (options.action == vardis::cli::Action::Run &&
        (options.k < vardis::kMinSizeExponent || options.k > vardis::kMaxSizeExponent))
      std::abort();
    if (options.directory.empty()) std::abort();
  }
  return 0;
}
