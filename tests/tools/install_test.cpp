// `cmake --install` into a DESTDIR: the programs, a manual page for each
// that man renders without a warning and that names every option the
// program's --help lists, the desktop entry as desktop-file-validate sees
// it, the icon at every size, the README and the LICENSE.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Installed() {
  std::vector<std::string> names;
  std::stringstream list(SEEDSPROUT_INSTALLED);
  for (std::string p; std::getline(list, p, ',');) names.push_back(p);
  return names;
}

// The program of that name on PATH, or "".
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The long options a text names ("--scale", "--help", ...).
std::set<std::string> OptionsIn(const std::string& text) {
  std::set<std::string> names;
  const std::regex option(R"(--[a-z][a-z0-9-]*)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    names.insert(it->str());
  }
  return names;
}

class InstallTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(fs::temp_directory_path() / ("seedsprout-install-" + std::to_string(getpid())));
    fs::remove_all(*root_);
    ChildOptions o;
    o.args = {"--install", SEEDSPROUT_BUILD_DIR, "--prefix", "/usr"};
    o.env["DESTDIR"] = root_->string();
    o.timeout = 120;
    install_ = new ChildResult(RunChild(SEEDSPROUT_CMAKE, o));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
    delete install_;
  }
  void SetUp() override { ASSERT_EQ(install_->exitCode, 0) << install_->out << install_->err; }
  static fs::path In(const std::string& path) { return *root_ / ("usr/" + path); }

  static fs::path* root_;
  static ChildResult* install_;
};
fs::path* InstallTree::root_ = nullptr;
ChildResult* InstallTree::install_ = nullptr;

TEST_F(InstallTree, EverythingLandsUnderDestdir) {
  std::vector<std::string> expected = {"share/doc/seedsprout/README.md", "share/doc/seedsprout/LICENSE"};
  for (const std::string& program : Installed()) {
    expected.push_back("bin/" + program);
    expected.push_back("share/man/man1/" + program + ".1");
  }
  const bool live = std::find(Installed().begin(), Installed().end(), "seedsprout") != Installed().end();
  if (live) {
    expected.push_back("share/applications/seedsprout.desktop");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
      expected.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                         "/apps/seedsprout.png");
    }
  }
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(*root_)) {
    if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), *root_ / "usr").string());
  }
  EXPECT_EQ(found, std::set<std::string>(expected.begin(), expected.end()));
  for (const std::string& program : Installed()) {
    EXPECT_EQ(access(In("bin/" + program).c_str(), X_OK), 0) << program;
  }
  EXPECT_NE(ReadAll(In("share/doc/seedsprout/LICENSE")).find("the Seed Sprout crew"), std::string::npos);
}

TEST_F(InstallTree, EveryManualPageRendersAndNamesEveryOption) {
  const std::string man = OnPath("man");
  if (man.empty()) GTEST_SKIP() << "man is not installed";
  for (const std::string& program : Installed()) {
    SCOPED_TRACE(program);
    ChildOptions o;
    o.args = {"-l", "--warnings=w", In("share/man/man1/" + program + ".1").string()};
    o.env["MANWIDTH"] = "80";
    o.env["LC_ALL"] = "C.UTF-8";
    o.timeout = 60;
    const ChildResult page = RunChild(man, o);
    EXPECT_EQ(page.exitCode, 0);
    EXPECT_EQ(page.err, "");
    EXPECT_NE(page.out.find("NAME"), std::string::npos);
    // "NAME", then "program - what it does" (justified: the spaces vary).
    EXPECT_TRUE(std::regex_search(page.out, std::regex("NAME\\s+" + program + "\\s+-\\s"))) << page.out.substr(0, 400);
    EXPECT_NE(page.out.find("SYNOPSIS"), std::string::npos);

    ChildOptions h;
    h.args = {"--help"};
    h.env["DISPLAY"] = std::nullopt;
    h.env["WAYLAND_DISPLAY"] = std::nullopt;
    const ChildResult help = RunChild(In("bin/" + program).string(), h);
    ASSERT_EQ(help.exitCode, 0);
    const std::set<std::string> documented = OptionsIn(page.out);
    for (const std::string& option : OptionsIn(help.out)) {
      EXPECT_TRUE(documented.count(option)) << option << " is not in the manual page";
    }
  }
}

TEST_F(InstallTree, TheDesktopEntryAndTheIconAreValid) {
  const fs::path entry = In("share/applications/seedsprout.desktop");
  if (!fs::exists(entry)) GTEST_SKIP() << "built without the live program";
  const std::string validate = OnPath("desktop-file-validate");
  if (validate.empty()) GTEST_SKIP() << "desktop-file-validate is not installed";
  ChildOptions o;
  o.args = {entry.string()};
  const ChildResult r = RunChild(validate, o);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
  const std::string text = ReadAll(entry);
  EXPECT_NE(text.find("\nExec=seedsprout\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=seedsprout\n"), std::string::npos);

  for (unsigned size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const fs::path path = In("share/icons/hicolor/" + name + "/apps/seedsprout.png");
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << name << ": " << image.message;
    EXPECT_EQ(image.width, size);
    EXPECT_EQ(image.height, size);
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    // The show's art, not an empty square: the sky's blue, the sun's
    // yellow and the trees' green are all there.
    bool blue = false, yellow = false, green = false;
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
      const int r8 = pixels[i], g8 = pixels[i + 1], b8 = pixels[i + 2];
      blue |= b8 > 120 && b8 > r8 + 60 && b8 > g8 + 60;
      yellow |= r8 > 180 && g8 > 120 && b8 < 80;
      green |= g8 > 100 && g8 > r8 + 40 && g8 > b8 + 40;
    }
    EXPECT_TRUE(blue && yellow && green) << name;
  }
}

}  // namespace
