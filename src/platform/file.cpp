#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <utility>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/file_calls.h"

namespace vardis {

FileCalls system_file_calls() { return {::pread, ::pwrite, ::write, ::close}; }

FileCalls& file_calls() {
  // The one piece of state of this layer, a seam for tests, never run state.
  static FileCalls calls = system_file_calls();
  return calls;
}

namespace {

// The one rule for a call interrupted by a signal before it did anything:
// make it again. `call` returns -1 with errno set on failure.
template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Closes a descriptor; the errno of a failure, 0 on success. Never retried:
// Linux releases the descriptor even when close() is interrupted, and an
// interrupted close has lost nothing.
int close_descriptor(int fd) {
  if (file_calls().close(fd) == 0) return 0;
  return errno == EINTR ? 0 : errno;
}

std::string describe(const std::string& verb, const std::filesystem::path& path, const std::string& reason) {
  return "cannot " + verb + " " + path.filename().string() + ": " + reason;
}

// The system's text, and for EFBIG the limit behind it, which the system's
// text ("File too large") does not name.
std::string reason_of(int error_number) {
  std::string reason = std::strerror(error_number);
  rlimit limit{};
  if (error_number == EFBIG && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    reason += " (the file-size limit, ulimit -f, is " + std::to_string(limit.rlim_cur) + " bytes)";
  return reason;
}

// Makes a rename or a new name in `directory` durable.
void sync_directory(const std::filesystem::path& directory, const std::filesystem::path& entry) {
  const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw UnsyncedError("sync the folder of", entry, errno);
  const int synced = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot sync a directory and say so with EINVAL.
  if (synced != 0 && error != EINVAL) throw UnsyncedError("sync the folder of", entry, error);
}

}  // namespace

FileError::FileError(const std::string& verb, const std::filesystem::path& path, int error_number)
    : std::runtime_error(describe(verb, path, reason_of(error_number))), error_number_(error_number) {}

FileError::FileError(const std::string& verb, const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error(describe(verb, path, reason)) {}

File File::create(const std::filesystem::path& path) {
  // No O_TRUNC here: the file may belong to a run that is still going on.
  // Lock first, truncate only once the lock is ours.
  const int fd = retry_interrupted([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644); });
  if (fd < 0) throw FileError("create", path, errno);
  File file(fd, path);  // closed on the ways out below
  if (retry_interrupted([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) throw FileError("create", path, "it is in use by another run in this directory");
    throw FileError("lock", path, errno);
  }
  if (retry_interrupted([fd] { return ::ftruncate(fd, 0); }) != 0) throw FileError("truncate", path, errno);
  return file;
}

File File::open_read(const std::filesystem::path& path) {
  const int fd = retry_interrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) throw FileError("open", path, errno);
  return File(fd, path);
}

File::~File() { discard(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_bytes_(std::exchange(other.mapped_bytes_, 0)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_bytes_ = std::exchange(other.mapped_bytes_, 0);
  }
  return *this;
}

bool File::map(std::uint64_t bytes) {
  unmap();
  // posix_fallocate gives its error as its result, not in errno.
  int error = 0;
  do {
    error = ::posix_fallocate(fd_, 0, static_cast<off_t>(bytes));
  } while (error == EINTR);
  if (error != 0) throw FileError("write", path_, error);
  void* const start = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (start == MAP_FAILED) return false;
  mapping_ = static_cast<std::byte*>(start);
  mapped_bytes_ = bytes;
  return true;
}

// The pages written through the mapping are the file's pages: nothing is lost
// by unmapping, and the system writes them out as it does written blocks.
void File::unmap() noexcept {
  if (mapping_ == nullptr) return;
  ::munmap(mapping_, mapped_bytes_);
  mapping_ = nullptr;
  mapped_bytes_ = 0;
}

void File::close() {
  unmap();
  if (fd_ < 0) return;
  const int error = close_descriptor(fd_);  // releases the lock too
  fd_ = -1;
  // Some file systems report a failed write only here.
  if (error != 0) throw FileError("write", path_, error);
}

void File::discard() noexcept {
  unmap();
  if (fd_ < 0) return;
  close_descriptor(fd_);
  fd_ = -1;
}

std::size_t File::read_some_at(std::uint64_t offset, void* buffer, std::size_t bytes) const {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t got = retry_interrupted(
        [&] { return file_calls().pread(fd_, out + done, bytes - done, static_cast<off_t>(offset + done)); });
    if (got < 0) throw FileError("read", path_, errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void File::read_at(std::uint64_t offset, void* buffer, std::size_t bytes) const {
  if (in_mapping(offset, bytes)) {
    std::memcpy(buffer, mapping_ + offset, bytes);
    return;
  }
  std::size_t got = read_some_at(offset, buffer, bytes);
  if (got != bytes)
    throw FileError("read", path_,
                    "the file ends after " + std::to_string(offset + got) + " bytes, " +
                        std::to_string(offset + bytes) + " expected");
}

void File::write_at(std::uint64_t offset, const void* buffer, std::size_t bytes) {
  if (in_mapping(offset, bytes)) {
    std::memcpy(mapping_ + offset, buffer, bytes);
    return;
  }
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t put = retry_interrupted(
        [&] { return file_calls().pwrite(fd_, in + done, bytes - done, static_cast<off_t>(offset + done)); });
    if (put < 0) throw FileError("write", path_, errno);
    if (put == 0) throw FileError("write", path_, ENOSPC);
    done += static_cast<std::size_t>(put);
  }
}

void File::sync() {
  if (retry_interrupted([this] { return ::fsync(fd_); }) != 0 && errno != EINVAL) throw FileError("sync", path_, errno);
}

ReplacingFile::ReplacingFile(std::filesystem::path target, std::filesystem::path temporary)
    : target_(std::move(target)), temporary_(std::move(temporary)), file_(File::create(temporary_)) {}

ReplacingFile::~ReplacingFile() {
  if (committed_) return;
  file_.discard();
  ::unlink(temporary_.c_str());  // nothing better to do on the way out of a failure
}

void ReplacingFile::append(const void* bytes, std::size_t count) {
  file_.write_at(size_, bytes, count);
  size_ += count;
}

// The temporary is closed before it takes the target's place: a close that
// fails has lost written data, and the target stays as it was.
void ReplacingFile::commit() {
  file_.sync();
  try {
    file_.close();
  } catch (const FileError& error) {
    throw FileError("write", target_, error.error_number());
  }
  rename_file(temporary_, target_);
  committed_ = true;
  sync_directory(target_.parent_path(), target_);
}

void append_line(const std::filesystem::path& path, std::string_view line) {
  const int fd =
      retry_interrupted([&] { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); });
  if (fd < 0) throw FileError("append to", path, errno);
  File file(fd, path);  // closes on every way out
  if (retry_interrupted([fd] { return ::flock(fd, LOCK_EX); }) != 0) throw FileError("lock", path, errno);
  std::string text;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    // O_APPEND leaves the descriptor write-only: look at the last byte through another.
    char last = '\n';
    const int reader = retry_interrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (reader >= 0) {
      if (retry_interrupted([&] { return file_calls().pread(reader, &last, 1, size - 1); }) != 1) last = '\n';
      close_descriptor(reader);
    }
    if (last != '\n') text = "\n";
  }
  text.append(line);
  // A short write is followed by another, which names the reason (EFBIG at
  // the file-size limit, ENOSPC); what did get written is taken back.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written =
        retry_interrupted([&] { return file_calls().write(fd, text.data() + done, text.size() - done); });
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    const int error = written < 0 ? errno : ENOSPC;
    // Should the truncate fail too, a cut line stays, which the readers skip.
    if (size >= 0 && done > 0 && ::ftruncate(fd, size) != 0) done = 0;
    throw FileError("append to", path, error);
  }
  if (::fsync(fd) != 0 && errno != EINVAL) throw UnsyncedError("sync", path, errno);
  try {
    file.close();
  } catch (const FileError& error) {
    throw FileError("append to", path, error.error_number());
  }
}

void remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw FileError("delete", path, errno);
}

void rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw FileError("rename", from, errno);
}

std::uint64_t free_disk_bytes(const std::filesystem::path& directory) {
  struct statvfs status {};
  if (::statvfs(directory.c_str(), &status) != 0) throw FileError("look at", directory, errno);
  return static_cast<std::uint64_t>(status.f_bavail) * static_cast<std::uint64_t>(status.f_frsize);
}

}  // namespace vardis
