/*
 * Builds the program's data folder path from the two environment values it is given.
 * user_data_path only builds the path; user_data_directory builds the same path, creates any
 * missing parents, and checks that a folder stands there.
 */
#include "platform/data_dir.h"

#include <system_error>

#include "platform/file.h"

namespace vardis {

std::filesystem::path user_data_path(const char* xdg_data_home, const char* home) {
  std::filesystem::path base;
  // An empty value is not absolute, so it falls through to HOME just as an unset one does.
  if (xdg_data_home != nullptr && std::filesystem::path(xdg_data_home).is_absolute()) {
    base = xdg_data_home;
  } else if (home != nullptr && std::filesystem::path(home).is_absolute()) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    throw FileError("find", "the data folder", "neither XDG_DATA_HOME nor HOME names an absolute folder");
  }
  return base / "vardis";
}

std::filesystem::path user_data_directory(const char* xdg_data_home, const char* home) {
  const std::filesystem::path folder = user_data_path(xdg_data_home, home);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw FileError("create", folder, error.value());
  if (!std::filesystem::is_directory(folder, error)) throw FileError("use", folder, "not a folder");
  return folder;
}

}  // namespace vardis
