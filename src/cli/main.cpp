// vardis-cli: the terminal front end. Everything but the argument list lives in run_cli.

#include <string_view>
#include <vector>

#include "cli/app.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vardis::cli::run_cli(args, stdout, stderr);
}
