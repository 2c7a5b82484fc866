// The window's screenshots: their names, and that none overwrites a file.
#include "platform/screenshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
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
  std::ofstream(pc::ScreenshotName(folder, when, 1)) << "kept";

  pc::DisplayedFrame frame{};
  std::string error;
  EXPECT_EQ(pc::SaveScreenshot(frame, folder, when, error), pc::ScreenshotName(folder, when, 2)) << error;
  std::ifstream kept(pc::ScreenshotName(folder, when, 1));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  EXPECT_GT(std::filesystem::file_size(pc::ScreenshotName(folder, when, 2)), 100u);

  EXPECT_EQ(pc::SaveScreenshot(frame, (folder / "missing").string(), when, error), "");
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  std::filesystem::remove_all(folder);
}

TEST(Screenshot, TheFolderIsXdgPicturesDirWhenItExists) {
  const char* saved = std::getenv("XDG_PICTURES_DIR");
  const std::string before = saved ? saved : "";
  setenv("XDG_PICTURES_DIR", "/", 1);
  EXPECT_EQ(pc::ScreenshotFolder(), "/");
  setenv("XDG_PICTURES_DIR", "/no/such/folder", 1);
  EXPECT_EQ(pc::ScreenshotFolder(), "");
  unsetenv("XDG_PICTURES_DIR");
  EXPECT_EQ(pc::ScreenshotFolder(), "");
  if (saved) setenv("XDG_PICTURES_DIR", before.c_str(), 1);
}

}  // namespace
