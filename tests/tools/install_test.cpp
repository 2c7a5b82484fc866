// `cmake --install --strip` into a DESTDIR: the programs, stripped, a
// manual page for each that man renders without a warning and that names
// every option the program's --help lists (so do the pages of the tools
// that stay in the build tree), the desktop entry as desktop-file-validate
// sees it, the AppStream metainfo as appstreamcli sees it, the icon at
// every size, the README and the LICENSE.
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

// The tools that are not installed, with their manual pages in the source
// tree (PROGRAM=PAGE,...).
std::vector<std::pair<std::string, std::string>> TreeTools() {
  std::vector<std::pair<std::string, std::string>> tools;
  std::stringstream list(SEEDSPROUT_TREE_TOOLS);
  for (std::string entry; std::getline(list, entry, ',');) {
    const std::size_t eq = entry.find('=');
    tools.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return tools;
}

constexpr const char* MetainfoId = "io.github.seedsprout.seedsprout";

// True when the ELF file still has its symbol table (.symtab).
bool HasSymbols(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string elf(std::istreambuf_iterator<char>(in), {});
  return elf.find(std::string(".symtab\0", 8)) != std::string::npos;
}

// Renders a manual page with man, without warnings, and checks that it is
// the page of `program` and names every option its --help lists.
void ExpectTheManualPageFits(const std::string& man, const std::string& program, const std::string& binary,
                             const std::string& page) {
  SCOPED_TRACE(program);
  ChildOptions o;
  o.args = {"-l", "--warnings=w", page};
  o.env["MANWIDTH"] = "80";
  o.env["LC_ALL"] = "C.UTF-8";
  o.timeout = 60;
  const ChildResult rendered = RunChild(man, o);
  EXPECT_EQ(rendered.exitCode, 0);
  EXPECT_EQ(rendered.err, "");
  EXPECT_NE(rendered.out.find("NAME"), std::string::npos);
  // "NAME", then "program - what it does" (justified: the spaces vary).
  EXPECT_TRUE(std::regex_search(rendered.out, std::regex("NAME\\s+" + program + "\\s+-\\s")))
      << rendered.out.substr(0, 400);
  EXPECT_NE(rendered.out.find("SYNOPSIS"), std::string::npos);

  ChildOptions h;
  h.args = {"--help"};
  h.env["DISPLAY"] = std::nullopt;
  h.env["WAYLAND_DISPLAY"] = std::nullopt;
  const ChildResult help = RunChild(binary, h);
  ASSERT_EQ(help.exitCode, 0);
  const std::set<std::string> documented = OptionsIn(rendered.out);
  for (const std::string& option : OptionsIn(help.out)) {
    EXPECT_TRUE(documented.count(option)) << option << " is not in the manual page";
  }
}

class InstallTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(fs::temp_directory_path() / ("seedsprout-install-" + std::to_string(getpid())));
    fs::remove_all(*root_);
    ChildOptions o;
    o.args = {"--install", SEEDSPROUT_BUILD_DIR, "--prefix", "/usr", "--strip"};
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
    expected.push_back("share/metainfo/" + std::string(MetainfoId) + ".metainfo.xml");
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
    EXPECT_FALSE(HasSymbols(In("bin/" + program))) << program << " is not stripped";
  }
  EXPECT_NE(ReadAll(In("share/doc/seedsprout/LICENSE")).find("the Seed Sprout crew"), std::string::npos);
}

TEST_F(InstallTree, EveryManualPageRendersAndNamesEveryOption) {
  const std::string man = OnPath("man");
  if (man.empty()) GTEST_SKIP() << "man is not installed";
  for (const std::string& program : Installed()) {
    ExpectTheManualPageFits(man, program, In("bin/" + program).string(),
                            In("share/man/man1/" + program + ".1").string());
  }
  for (const auto& [binary, page] : TreeTools()) {
    ExpectTheManualPageFits(man, fs::path(binary).filename().string(), binary, page);
    // Not installed: neither the program nor its page.
    EXPECT_FALSE(fs::exists(In("bin/" + fs::path(binary).filename().string()))) << binary;
    EXPECT_FALSE(fs::exists(In("share/man/man1/" + fs::path(page).filename().string()))) << page;
  }
}

// The software centres' entry: valid as appstreamcli sees it, for the
// installed desktop entry, with this version's release.
TEST_F(InstallTree, TheMetainfoIsValid) {
  const fs::path metainfo = In("share/metainfo/" + std::string(MetainfoId) + ".metainfo.xml");
  if (!fs::exists(In("share/applications/seedsprout.desktop"))) GTEST_SKIP() << "built without the live program";
  const std::string validate = OnPath("appstreamcli");
  if (validate.empty()) GTEST_SKIP() << "appstreamcli is not installed";
  ChildOptions o;
  o.args = {"validate", "--no-net", "--pedantic", "--no-color", metainfo.string()};
  const ChildResult r = RunChild(validate, o);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Pedantic hints are allowed; warnings and errors are not.
  EXPECT_EQ(r.out.find("W: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("E: "), std::string::npos) << r.out;
  const std::string text = ReadAll(metainfo);
  EXPECT_NE(text.find("<id>" + std::string(MetainfoId) + "</id>"), std::string::npos);
  EXPECT_NE(text.find("<launchable type=\"desktop-id\">seedsprout.desktop</launchable>"), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      text, std::regex("<release version=\"" SEEDSPROUT_VERSION_TEXT "\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"/>")))
      << text;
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
