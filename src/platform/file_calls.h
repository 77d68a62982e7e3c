#pragma once
// The system calls through which the file layer reads, writes and closes, as
// a seam: tests replace them to see what the kernel rarely gives (a call
// interrupted by a signal, a close that fails). Nothing but tests changes them.

#include <sys/types.h>

#include <cstddef>

namespace vardis {

struct FileCalls {
  ssize_t (*pread)(int fd, void* buffer, std::size_t bytes, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, std::size_t bytes, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, std::size_t bytes);
  int (*close)(int fd);
};

// The calls in use: the system's own unless a test has put others in.
FileCalls& file_calls();

// The system's calls.
FileCalls system_file_calls();

}  // namespace vardis
