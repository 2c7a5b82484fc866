// The window's screenshots: their names, and that none overwrites a file.
#include "programs/live/screenshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace {

// Checks how screenshot names are built, how a save moves past a name already taken, and which
// folder is chosen. LocalTime turns local calendar fields into a time, so the expected names hold
// in whatever time zone the tests run. The tests that touch the disk work in a temporary directory
// named after the process id and remove it at the end. The folder test also redirects HOME and the
// XDG variables through Environment, whose destructor restores them.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Minus one lets mktime work out daylight saving for the date; the zero left by t{} would claim
  // standard time and could shift the hour.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(Screenshot, NamesCarryTheLocalTimeAndACountWithinOneSecond) {
  const std::time_t when = LocalTime(2026, 3, 7, 9, 5, 4);
  struct Case {
    const char* folder;
    int attempt;
    const char* expected;
  } const cases[] = {
      {"", 1, "seedsprout-20260307-090504.png"},
      {"", 2, "seedsprout-20260307-090504-2.png"},
      {"/tmp/shots", 1, "/tmp/shots/seedsprout-20260307-090504.png"},
      {"/tmp/shots/", 12, "/tmp/shots/seedsprout-20260307-090504-12.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::ScreenshotName(c.folder, when, c.attempt), c.expected);
}

TEST(Screenshot, ANameTakenIsLeftAloneAndAMissingFolderIsReported) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("seedsprout-shots-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::time_t when = LocalTime(2026, 3, 7, 9, 5, 4);
  // The temporary stream closes at the end of this statement, so "kept" is on disk before the save
  // looks for a free name.
  std::ofstream(pc::ScreenshotName(folder, when, 1)) << "kept";

  pc::DisplayedFrame frame{};
  std::string error;
  EXPECT_EQ(pc::SaveScreenshot(frame, folder, when, error), pc::ScreenshotName(folder, when, 2)) << error;
  std::ifstream kept(pc::ScreenshotName(folder, when, 1));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  EXPECT_GT(std::filesystem::file_size(pc::ScreenshotName(folder, when, 2)), 100u);

  // This subfolder was never created, so the save must return an empty name and mention the path
  // in the error.
  EXPECT_EQ(pc::SaveScreenshot(frame, (folder / "missing").string(), when, error), "");
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  std::filesystem::remove_all(folder);
}

// Sets environment variables for the length of a test, and puts them back.
class Environment {
 public:
  void Set(const char* name, const char* value) {
    // Only the first Set of a name records the old value. XDG_PICTURES_DIR is set three times
    // below; without this check the destructor would restore one of the test's own values.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // Copied into a string because a later setenv may invalidate getenv's pointer; nullopt marks
      // a variable that was unset, as distinct from empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Screenshot, TheFolderIsThePicturesFolderWhenItExists) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("seedsprout-home-" + std::to_string(getpid()));
  std::filesystem::create_directories(home / ".config");
  std::filesystem::create_directories(home / "Shots");
  std::ofstream(home / ".config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                 << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                 << "XDG_PICTURES_DIR=\"$HOME/Shots\"\n";
  Environment env;
  env.Set("HOME", home.c_str());
  // Unset, so that the lookup falls back to .config under the HOME set above.
  env.Set("XDG_CONFIG_HOME", nullptr);
  struct Case {
    const char* variable;  // XDG_PICTURES_DIR, or null for none
    std::string expected;
  } const cases[] = {
      {"/", "/"},
      {"/no/such/folder", ""},               // named but missing: the current folder
      {nullptr, (home / "Shots").string()},  // from user-dirs.dirs, $HOME filled in
  };
  for (const Case& c : cases) {
    env.Set("XDG_PICTURES_DIR", c.variable);
    EXPECT_EQ(pc::ScreenshotFolder(), c.expected) << (c.variable ? c.variable : "(unset)");
  }
  // A listed folder that does not exist, and no list at all.
  std::filesystem::remove(home / "Shots");
  // XDG_PICTURES_DIR is still unset from the last case, so the list is consulted.
  EXPECT_EQ(pc::ScreenshotFolder(), "");
  env.Set("XDG_CONFIG_HOME", (home / "elsewhere").c_str());
  // Shots exists again, so the empty result below comes from the missing list.
  std::filesystem::create_directories(home / "Shots");
  EXPECT_EQ(pc::ScreenshotFolder(), "");
  std::filesystem::remove_all(home);
}

}  // namespace
