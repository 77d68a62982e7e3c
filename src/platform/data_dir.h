#pragma once
// Where the desktop program keeps its files when started from its desktop
// entry: the user's data folder, as the XDG base directory rules place it.

#include <filesystem>

namespace vardis {

// $XDG_DATA_HOME/vardis, or $HOME/.local/share/vardis when XDG_DATA_HOME is
// unset, empty or relative (the rules say to ignore a relative one). Nothing
// when neither gives an absolute folder. Created here when missing; throws
// FileError when it cannot be.
std::filesystem::path user_data_directory(const char* xdg_data_home, const char* home);

// The same folder, neither created nor checked, for commands that only read.
std::filesystem::path user_data_path(const char* xdg_data_home, const char* home);

}  // namespace vardis
