/*
 * Moves fixed-size blocks of 32-bit words between a run's files and memory, and lets the user stop
 * a run after any transfer. Blocks are numbered from 1, and block j starts at byte (j-1) times
 * block_bytes. A mapped file lends its words in place. Otherwise the words go through a caller's
 * scratch block: block_source reads into it, and block_target followed by block_finish writes it
 * back. Every finished block calls pump, which throws RunStopped if a stop was confirmed, so a run
 * unwinds between transfers.
 */
#include "disknum/run_context.h"

#include <span>

#include "disknum/block_io.h"

namespace vardis {

RunContext::RunContext(Host& run_host, std::int32_t words_per_block)
    : host(run_host),
      block_length(words_per_block),
      element_scratch{std::vector<std::int32_t>(kMaxBlockLength, 0), std::vector<std::int32_t>(kMaxBlockLength, 0)} {}

void fail_run(RunContext& run, std::string_view text, std::string_view caption) {
  // The box is shown before the throw, so a catcher only records the text.
  run.host.message_box(text, caption);
  throw RunFailed(std::string(text));
}

namespace {

void pump(RunContext& run) {
  // Stop is checked only when pump_events reports true.
  if (run.host.pump_events() && run.host.stop_requested()) throw RunStopped{};
}

std::uint64_t block_offset(const RunContext& run, std::int64_t j) {
  // With 4096-word blocks (16384 bytes), block 3 starts at byte 32768.
  return static_cast<std::uint64_t>(j - 1) * run.block_bytes();
}

// The bytes of block j within a mapping, if they all lie in it.
template <typename Byte>
Byte* block_in(const RunContext& run, std::span<Byte> mapping, std::int64_t j) {
  const std::uint64_t offset = block_offset(run, j);
  // Testing offset against the size first keeps size minus offset from wrapping around. An
  // unmapped file's empty span returns null for every j.
  if (offset > mapping.size() || run.block_bytes() > mapping.size() - offset) return nullptr;
  return mapping.data() + offset;
}

}  // namespace

const std::int32_t* mapped_block(const RunContext& run, const File& file, std::int64_t j) {
  return reinterpret_cast<const std::int32_t*>(block_in(run, file.mapped(), j));
}

std::int32_t* mapped_block(const RunContext& run, File& file, std::int64_t j) {
  return reinterpret_cast<std::int32_t*>(block_in(run, file.mapped(), j));
}

bool mapped_blocks(const RunContext& run, const File& file, std::int64_t first, std::int64_t last) {
  // A mapping starts at the file's first byte: holding the last block, it
  // holds every block before it.
  return first >= 1 && first <= last && mapped_block(run, file, last) != nullptr;
}

void block_done(RunContext& run) { pump(run); }

const std::int32_t* block_source(RunContext& run, const File& file, std::int64_t j, std::int32_t* scratch) {
  // Both paths pump once: here directly, and otherwise inside block_read.
  if (const std::int32_t* words = mapped_block(run, file, j)) {
    block_done(run);
    return words;
  }
  block_read(run, file, j, scratch);
  return scratch;
}

std::int32_t* block_target(const RunContext& run, File& file, std::int64_t j, std::int32_t* scratch) {
  // Callers fill the returned words and then pass them to block_finish, which tells in-place words
  // from scratch by comparing pointers.
  std::int32_t* words = mapped_block(run, file, j);
  return words != nullptr ? words : scratch;
}

void block_finish(RunContext& run, File& file, std::int64_t j, const std::int32_t* words) {
  if (words == mapped_block(run, file, j)) {
    block_done(run);
    return;
  }
  block_write(run, file, j, words);
}

void block_read(RunContext& run, const File& file, std::int64_t j, void* buffer) {
  file.read_at(block_offset(run, j), buffer, run.block_bytes());
  pump(run);
}

void block_write(RunContext& run, File& file, std::int64_t j, const void* buffer) {
  file.write_at(block_offset(run, j), buffer, run.block_bytes());
  pump(run);
}

}  // namespace vardis
