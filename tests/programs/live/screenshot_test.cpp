// The window's screenshots: their names, that none overwrites a file or
// shows an unfinished picture, the folder they go to, and the writer that
// takes them one after another.
#include "programs/live/screenshot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  // Nothing but the two pictures: no temporary file stays.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
  std::filesystem::remove_all(folder);
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A process killed while it writes screenshots leaves none unfinished
// under a screenshot's name: each one there is the whole picture.
TEST(Screenshot, AKillDuringTheWriteLeavesNoUnfinishedPicture) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("seedsprout-killed-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  pc::DisplayedFrame frame{};
  frame.mode = pc::GraphicsMode;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>(i * 7 / 320);
  for (std::size_t i = 0; i < frame.dac.size(); ++i) frame.dac[i] = static_cast<std::uint8_t>(i % 64);
  std::string error;
  const std::string reference = pc::SaveScreenshot(frame, folder, 0, error);
  ASSERT_NE(reference, "") << error;
  const std::string whole = Contents(reference);
  std::filesystem::remove(reference);

  int named = 0;
  for (int kill = 0; kill < 6; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (std::time_t when = 1000 * (kill + 1);; ++when) {
        std::string e;
        pc::SaveScreenshot(frame, folder, when, e);
      }
    }
    // Killed at different points of a write (each takes tens of
    // milliseconds), after the first few.
    usleep(static_cast<useconds_t>(150000 + 97919 * kill));
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("seedsprout-", 0) != 0) continue;
    ++named;
    EXPECT_EQ(Contents(entry.path()) == whole, true) << name << " is not the whole picture";
  }
  EXPECT_GT(named, 0);
  std::filesystem::remove_all(folder);
}

// Sets environment variables for the length of a test, and puts them back.
class Environment {
 public:
  void Set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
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
  EXPECT_EQ(pc::ScreenshotFolder(), "");
  env.Set("XDG_CONFIG_HOME", (home / "elsewhere").c_str());
  std::filesystem::create_directories(home / "Shots");
  EXPECT_EQ(pc::ScreenshotFolder(), "");
  std::filesystem::remove_all(home);
}

// The list of user folders as the shell that sources it reads it.
TEST(Screenshot, TheListOfUserFoldersIsReadAsTheShellDoes) {
  Environment env;
  env.Set("HOME", "/home/u");
  env.Set("SEEDSPROUT_TEST_UNSET", nullptr);
  struct Case {
    const char* text;
    const char* expected;
  } const cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u/Pictures"},
      {"XDG_PICTURES_DIR=\"${HOME}/Pictures\"", "/home/u/Pictures"},
      // $HOMEPictures is a variable of its own (unset), not $HOME.
      {"XDG_PICTURES_DIR=\"$HOMEPictures\"\n", ""},
      {"XDG_PICTURES_DIR=\"${HOME}Pictures\"\n", "/home/uPictures"},
      {"XDG_PICTURES_DIR=\"$SEEDSPROUT_TEST_UNSET/p\"\n", "/p"},
      // The last line wins, also over an earlier good one.
      {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", "/home/u/B"},
      {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$(id -un)\"\n", ""},
      {"XDG_PICTURES_DIR=\"/a\"\n# XDG_PICTURES_DIR=\"/b\"\n  XDG_OTHER_DIR=\"/c\"\n", "/a"},
      {"  XDG_PICTURES_DIR=/plain/$HOME # a comment\n", "/plain//home/u"},
      {"XDG_PICTURES_DIR='$HOME/x'\n", "$HOME/x"},
      {"XDG_PICTURES_DIR=\"/say \\\"hi\\\" \\$5\"\n", "/say \"hi\" $5"},
      {"XDG_PICTURES_DIR=/with\\ space\n", "/with space"},
      {"XDG_PICTURES_DIR=\"/two\nlines\"\nXDG_X=\"/y\"\n", "/two\nlines"},
      // What only a shell could work out, or an unfinished quote.
      {"XDG_PICTURES_DIR=\"`pwd`\"\n", ""},
      {"XDG_PICTURES_DIR=/a*\n", ""},
      {"XDG_PICTURES_DIR=\"/a\" rm -rf /tmp/x\n", ""},
      {"XDG_PICTURES_DIR=\"/open\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::PicturesFolderFromUserDirs(c.text), c.expected) << c.text;
}

// A FIFO in the list's place (or anything but a regular file) is not
// waited on: there is no list.
TEST(Screenshot, AFifoForTheListIsNeverWaitedOn) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("seedsprout-fifo-" + std::to_string(getpid()));
  std::filesystem::create_directories(home / ".config");
  const std::string fifo = (home / ".config/user-dirs.dirs").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Environment env;
  env.Set("HOME", home.c_str());
  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("XDG_PICTURES_DIR", nullptr);
  auto folder = std::async(std::launch::async, [] { return pc::ScreenshotFolder(); });
  if (folder.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Lets the waiting reader go, so that the test can end.
    std::ofstream{fifo};
    FAIL() << "finding the folder waited for a writer to the FIFO";
  }
  EXPECT_EQ(folder.get(), "");
  std::filesystem::remove_all(home);
}

// What a writer under test said, and the folder it finds once `go` is
// set: the writer takes plain functions, so the tests' state is here.
struct WriterWorld {
  std::mutex mutex;
  std::condition_variable changed;
  bool go = false;
  int foldersFound = 0;
  std::string folder;
  std::vector<std::string> lines;
};
WriterWorld* world = nullptr;

void Said(const std::string& line) {
  std::lock_guard lock(world->mutex);
  world->lines.push_back(line);
  world->changed.notify_all();
}

// Holds the writer until the test lets it go, as a folder that does not
// answer would.
std::string FolderOnceLetGo() {
  std::unique_lock lock(world->mutex);
  ++world->foldersFound;
  world->changed.wait(lock, [] { return world->go; });
  return world->folder;
}

// The writer holds a few pictures to write: presses beyond them are
// dropped with one line; the rest are written in the order of the
// presses, each said in one line, and the folder is found once.
TEST(Screenshot, TheWriterHoldsAFewAndWritesThemInOrder) {
  WriterWorld w;
  world = &w;
  w.folder = (std::filesystem::temp_directory_path() / ("seedsprout-writer-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(w.folder);
  int accepted = 0;
  {
    pc::ScreenshotWriter writer(Said, FolderOnceLetGo, pc::SaveScreenshot);
    // Every press is made while the writer is held, so that the queue fills.
    for (int press = 0; press < 40; ++press) accepted += writer.Submit(std::make_unique<pc::DisplayedFrame>(), 500);
    {
      std::lock_guard lock(w.mutex);
      w.go = true;
    }
    w.changed.notify_all();
  }
  EXPECT_EQ(accepted, static_cast<int>(pc::ScreenshotWriter::QueueLength));
  EXPECT_EQ(w.foldersFound, 1);
  std::vector<std::string> expected = {
      "no screenshot: 4 are still being written; presses are dropped until there is room"};
  for (int attempt = 1; attempt <= accepted; ++attempt) {
    expected.push_back("screenshot saved as " + pc::ScreenshotName(w.folder, 500, attempt));
  }
  EXPECT_EQ(w.lines, expected);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.folder), {}), accepted);
  std::filesystem::remove_all(w.folder);
  world = nullptr;
}

// A folder that does not answer (a network home gone away) holds up only
// the writer: the show's end waits for it no longer than the grace, with
// one line, and the writer finishes on its own once the folder answers.
TEST(Screenshot, AWriterHeldUpDoesNotHoldUpTheEnd) {
  WriterWorld w;
  world = &w;
  w.folder = (std::filesystem::temp_directory_path() / ("seedsprout-held-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(w.folder);
  {
    pc::ScreenshotWriter writer(Said, FolderOnceLetGo, pc::SaveScreenshot);
    EXPECT_TRUE(writer.Submit(std::make_unique<pc::DisplayedFrame>(), 500));
  }
  std::unique_lock lock(w.mutex);
  EXPECT_EQ(w.lines, std::vector<std::string>{"no screenshot: 1 still to write, and the folder does not answer"});
  w.go = true;
  w.changed.notify_all();
  // The writer, left to itself, still writes what it was given.
  w.changed.wait(lock, [&] { return w.lines.size() == 2; });
  EXPECT_EQ(w.lines[1], "screenshot saved as " + pc::ScreenshotName(w.folder, 500, 1));
  lock.unlock();
  std::filesystem::remove_all(w.folder);
  world = nullptr;
}

}  // namespace
