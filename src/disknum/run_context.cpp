#include "disknum/run_context.h"

#include "disknum/block_io.h"

namespace vardis {

RunContext::RunContext(Host& run_host, std::int32_t words_per_block)
    : host(run_host),
      block_length(words_per_block),
      element_scratch{std::vector<std::int32_t>(kMaxBlockLength, 0), std::vector<std::int32_t>(kMaxBlockLength, 0)} {}

void fail_run(RunContext& run, std::string_view text, std::string_view caption) {
  run.host.message_box(text, caption);
  throw RunFailed(std::string(text));
}

namespace {

void pump(RunContext& run) {
  if (run.host.pump_events() && run.host.stop_requested()) throw RunStopped{};
}

std::uint64_t block_offset(const RunContext& run, std::int64_t j) {
  return static_cast<std::uint64_t>(j - 1) * run.block_bytes();
}

}  // namespace

void block_read(RunContext& run, const File& file, std::int64_t j, void* buffer) {
  file.read_at(block_offset(run, j), buffer, run.block_bytes());
  pump(run);
}

void block_write(RunContext& run, File& file, std::int64_t j, const void* buffer) {
  file.write_at(block_offset(run, j), buffer, run.block_bytes());
  pump(run);
}

}  // namespace vardis
