#pragma once
// Files of a run: created fresh, read and written in whole blocks at byte
// offsets, locked against a second run in the same directory while open.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vardis {

// A failed file operation; what() reads like "cannot write ia.dat: No space left on device".
// EFBIG names the file-size limit (ulimit -f) that caused it.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& verb, const std::filesystem::path& path, int error_number);
  FileError(const std::string& verb, const std::filesystem::path& path, const std::string& reason);
  int error_number() const { return error_number_; }

 private:
  int error_number_ = 0;
};

// The data reached the file (a line appended, a file renamed into place), but
// the sync that follows failed: it may not be on disk yet, and a crash of the
// system could still lose it.
class UnsyncedError : public FileError {
 public:
  using FileError::FileError;
};

// Move-only handle on one file. create() truncates an existing file, but only
// after taking an exclusive lock on it: a file that another run holds open is
// never touched, and the attempt fails with a FileError that says so.
// Errors (including short reads and writes) throw FileError. A call
// interrupted by a signal is made again.
class File {
 public:
  File() = default;
  static File create(const std::filesystem::path& path);
  static File open_read(const std::filesystem::path& path);  // shared read, no lock
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Gives the file `bytes` of disk space (growing it to that size) and maps
  // them into memory, shared with the file: its words can then be read and
  // changed in place, and read_at / write_at copy within them. The space is
  // taken here so that a full disk is a FileError now ("cannot write ia.dat:
  // No space left on device"), never a fault later on a mapped page. Returns
  // false, the file left as before but for its size, where the system
  // refuses the mapping (too little address space): the calls below then go
  // to the file as for an unmapped one.
  bool map(std::uint64_t bytes);
  std::span<const std::byte> mapped() const { return {mapping_, mapped_bytes_}; }
  std::span<std::byte> mapped() { return {mapping_, mapped_bytes_}; }

  void read_at(std::uint64_t offset, void* buffer, std::size_t bytes) const;
  void write_at(std::uint64_t offset, const void* buffer, std::size_t bytes);
  // Reads at most `bytes`; returns the count read (0 at end of file).
  std::size_t read_some_at(std::uint64_t offset, void* buffer, std::size_t bytes) const;
  void sync();
  // Closes a file that was written: a failure (some file systems report a
  // lost write only here) throws FileError ("cannot write ...").
  void close();
  // Closes without a word, for a file whose contents no longer matter (a
  // work file on its way to deletion, a failed write); also the destructor's.
  void discard() noexcept;
  bool is_open() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  std::string name() const { return path_.filename().string(); }

 private:
  friend void append_line(const std::filesystem::path& path, std::string_view line);
  File(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  // Whether bytes offset .. offset+bytes-1 lie in the mapping.
  bool in_mapping(std::uint64_t offset, std::size_t bytes) const {
    return offset <= mapped_bytes_ && bytes <= mapped_bytes_ - offset;
  }
  void unmap() noexcept;
  int fd_ = -1;
  std::filesystem::path path_;
  std::byte* mapping_ = nullptr;
  std::size_t mapped_bytes_ = 0;
};

// A file that replaces `target` only once complete: written from the start
// under a temporary name beside it, renamed over the target by commit(), and
// deleted if it goes away uncommitted (a failed or stopped write), so the
// earlier target survives anything short of a commit. commit() syncs the file
// before the rename and the directory after it, so that a crash of the system
// leaves the old target or the whole new one; a failed sync of the directory
// throws UnsyncedError (the new target is in place).
class ReplacingFile {
 public:
  ReplacingFile(std::filesystem::path target, std::filesystem::path temporary);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  void append(const void* bytes, std::size_t count);
  void sync() { file_.sync(); }
  // Closes the temporary (a failed close throws "cannot write <target>: ...")
  // and renames it over the target.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  File file_;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

// Appends one whole line (ending in a line feed) to a log file, creating it
// when missing: one write in append mode under an exclusive lock, so that
// lines of several programs never mix. A line cut off earlier (a crash in the
// middle of a write) is closed first, so that it does not swallow this one.
// A write that fails (a full disk, the file-size limit) throws FileError and
// takes back the part it wrote; one killed in the middle leaves a cut line,
// which the readers skip. A failed sync after a whole write throws UnsyncedError.
void append_line(const std::filesystem::path& path, std::string_view line);

// Deletes a file; a missing file is not an error.
void remove_file(const std::filesystem::path& path);

// Atomically replaces `to` by `from` (same directory).
void rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The bytes an unprivileged process may still write on the file system that
// holds `directory` (statvfs: free blocks for users times the block size).
// Throws FileError when the directory cannot be looked at.
std::uint64_t free_disk_bytes(const std::filesystem::path& directory);

}  // namespace vardis
