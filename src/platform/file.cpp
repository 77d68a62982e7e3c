#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vardis {

namespace {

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
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw FileError("create", path, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) throw FileError("create", path, "it is in use by another run in this directory");
    throw FileError("lock", path, error);
  }
  if (::ftruncate(fd, 0) != 0) {
    int error = errno;
    ::close(fd);
    throw FileError("truncate", path, error);
  }
  return File(fd, path);
}

File File::open_read(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError("open", path, errno);
  return File(fd, path);
}

File::~File() { close(); }

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);  // releases the lock too
    fd_ = -1;
  }
}

std::size_t File::read_some_at(std::uint64_t offset, void* buffer, std::size_t bytes) const {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < bytes) {
    ssize_t got = ::pread(fd_, out + done, bytes - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError("read", path_, errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void File::read_at(std::uint64_t offset, void* buffer, std::size_t bytes) const {
  std::size_t got = read_some_at(offset, buffer, bytes);
  if (got != bytes)
    throw FileError("read", path_,
                    "the file ends after " + std::to_string(offset + got) + " bytes, " +
                        std::to_string(offset + bytes) + " expected");
}

void File::write_at(std::uint64_t offset, const void* buffer, std::size_t bytes) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < bytes) {
    ssize_t put = ::pwrite(fd_, in + done, bytes - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      throw FileError("write", path_, errno);
    }
    if (put == 0) throw FileError("write", path_, ENOSPC);
    done += static_cast<std::size_t>(put);
  }
}

void File::sync() {
  if (::fsync(fd_) != 0 && errno != EINVAL) throw FileError("sync", path_, errno);
}

ReplacingFile::ReplacingFile(std::filesystem::path target, std::filesystem::path temporary)
    : target_(std::move(target)), temporary_(std::move(temporary)), file_(File::create(temporary_)) {}

ReplacingFile::~ReplacingFile() {
  if (committed_) return;
  file_.close();
  ::unlink(temporary_.c_str());  // nothing better to do on the way out of a failure
}

void ReplacingFile::append(const void* bytes, std::size_t count) {
  file_.write_at(size_, bytes, count);
  size_ += count;
}

void ReplacingFile::commit() {
  file_.sync();
  rename_file(temporary_, target_);
  committed_ = true;
  file_.close();
  sync_directory(target_.parent_path(), target_);
}

void append_line(const std::filesystem::path& path, std::string_view line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw FileError("append to", path, errno);
  File file(fd, path);  // closes on every way out
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) throw FileError("lock", path, errno);
  std::string text;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    // O_APPEND leaves the descriptor write-only: look at the last byte through another.
    char last = '\n';
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader >= 0) {
      if (::pread(reader, &last, 1, size - 1) != 1) last = '\n';
      ::close(reader);
    }
    if (last != '\n') text = "\n";
  }
  text.append(line);
  // A short write is followed by another, which names the reason (EFBIG at
  // the file-size limit, ENOSPC); what did get written is taken back.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    const int error = written < 0 ? errno : ENOSPC;
    // Should the truncate fail too, a cut line stays, which the readers skip.
    if (size >= 0 && done > 0 && ::ftruncate(fd, size) != 0) done = 0;
    throw FileError("append to", path, error);
  }
  if (::fsync(fd) != 0 && errno != EINVAL) throw UnsyncedError("sync", path, errno);
}

void remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw FileError("delete", path, errno);
}

void rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw FileError("rename", from, errno);
}

}  // namespace vardis
