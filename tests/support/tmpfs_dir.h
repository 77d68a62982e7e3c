#pragma once
// A directory on a small tmpfs of its own, for runs that meet a full or
// read-only disk. Mounting takes root (as in CI); a test skips itself where
// it is not permitted.

#include <sys/mount.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_host.h"

namespace vardis::testing {

// A scratch directory with a tmpfs mounted on it, unmounted on the way out.
// mount() gives nullptr where mounting is not permitted (not root, or no
// CAP_SYS_ADMIN in this container).
class TmpfsDir {
 public:
  static std::unique_ptr<TmpfsDir> mount(const std::string& options) {
    auto dir = std::unique_ptr<TmpfsDir>(new TmpfsDir);
    if (::mount("vardis-faults", dir->scratch_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) return nullptr;
    dir->mounted_ = true;
    return dir;
  }
  ~TmpfsDir() {
    if (mounted_) ::umount2(scratch_.path().c_str(), MNT_DETACH);
  }
  // No file in it can be created or written from now on, whoever asks.
  bool make_read_only() {
    return ::mount(nullptr, scratch_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  const std::filesystem::path& path() const { return scratch_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return scratch_ / name; }
  std::vector<std::string> files() const { return scratch_.files(); }

 private:
  TmpfsDir() = default;
  ScratchDir scratch_;
  bool mounted_ = false;
};

}  // namespace vardis::testing
