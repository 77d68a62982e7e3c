#pragma once
// Every byte of every work file passes through these two routines. After each
// transfer they let the host handle its pending events; if it handled any and
// the user has asked to stop, the run is abandoned (RunStopped).

#include <cstdint>

#include "disknum/run_context.h"
#include "platform/file.h"

namespace vardis {

// Block j (from 1) occupies bytes (j-1)*block_bytes .. j*block_bytes-1.
void block_read(RunContext& run, const File& file, std::int64_t j, void* buffer);
void block_write(RunContext& run, File& file, std::int64_t j, const void* buffer);

// Block j's words in place where the file is mapped (File::map) over the
// whole block; nullptr where it is not, and the block goes through the two
// routines above. A routine that reads or writes a block in place calls
// block_done once for each read or write it stands for, so that the host's
// events and a stop are handled as often as with the transfers.
const std::int32_t* mapped_block(const RunContext& run, const File& file, std::int64_t j);
std::int32_t* mapped_block(const RunContext& run, File& file, std::int64_t j);
// Whether the mapping holds blocks first .. last (first <= last) whole, as
// one run of words from block first's.
bool mapped_blocks(const RunContext& run, const File& file, std::int64_t first, std::int64_t last);
void block_done(RunContext& run);

// The three steps of a routine that works on mapped blocks in place and on
// any other in a block of scratch. A result may go to an operand's file: in
// place its words are the operand's, and a scratch block shared by the two
// holds the operand when the result is put together in it.

// Block j of `file` to read: its words in place, or read into `scratch`.
const std::int32_t* block_source(RunContext& run, const File& file, std::int64_t j, std::int32_t* scratch);
// Where block j of `file` is put together: in place, or `scratch`.
std::int32_t* block_target(const RunContext& run, File& file, std::int64_t j, std::int32_t* scratch);
// Block j of `file` is complete in `words` (from block_target): written
// from scratch, or only the pump that the write stands for.
void block_finish(RunContext& run, File& file, std::int64_t j, const std::int32_t* words);

}  // namespace vardis
