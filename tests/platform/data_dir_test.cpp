/*
 * Checks how user_data_directory chooses the program's data folder: the XDG data home when it is
 * an absolute path, otherwise home/.local/share, creating the folder when missing, and throwing
 * FileError when no folder can be made.
 */
#include "platform/data_dir.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "test_host.h"

namespace vardis {
namespace {

TEST(UserDataDirectory, XdgDataHomeThenHomeCreatedWhenMissing) {
  testing::ScratchDir dir;
  const std::string xdg = (dir / "xdg").string(), home = (dir / "home").string();
  EXPECT_EQ(user_data_directory(xdg.c_str(), home.c_str()), dir / "xdg" / "vardis");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "xdg" / "vardis"));
  // A null, empty or relative XDG value counts as absent, so the home fallback is used.
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/data"})
    EXPECT_EQ(user_data_directory(ignored, home.c_str()), dir / "home" / ".local" / "share" / "vardis");
  EXPECT_EQ(user_data_directory(xdg.c_str(), home.c_str()), dir / "xdg" / "vardis") << "an existing one is fine";
}

TEST(UserDataDirectory, NoFolderToBeHadIsAnError) {
  testing::ScratchDir dir;
  testing::write_file(dir / "file", "");
  // With neither value given, or only a relative home, there is no base to build on.
  EXPECT_THROW(user_data_directory(nullptr, nullptr), FileError);
  EXPECT_THROW(user_data_directory(nullptr, "relative"), FileError);
  const std::string blocked = (dir / "file").string();  // a file where the folder would go
  EXPECT_THROW(user_data_directory(blocked.c_str(), nullptr), FileError);
}

}  // namespace
}  // namespace vardis
