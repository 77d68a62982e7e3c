// vardis-cli: the terminal front end. Everything but the argument list lives in run_cli.

#include <csignal>
#include <string_view>
#include <vector>

#include "cli/app.h"

int main(int argc, char** argv) {
  // Writes to a closed pipe fail with EPIPE instead of killing the program
  // (a run stops on it and cleans up), and writes past the file-size limit
  // fail with EFBIG, which the run reports, instead of killing it mid-write.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vardis::cli::run_cli(args, stdout, stderr);
}
