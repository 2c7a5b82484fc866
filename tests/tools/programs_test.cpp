// Every program's command line, run as a user runs it: --help, --version
// and a bad argument each; and inputs that once crashed a tool.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/child_process.h"

namespace {

std::vector<std::string> Programs() {
  std::vector<std::string> paths;
  std::stringstream list(SEEDSPROUT_PROGRAMS);
  for (std::string p; std::getline(list, p, ',');) paths.push_back(p);
  return paths;
}

std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

ChildResult RunProgram(const std::string& program, std::vector<std::string> args) {
  ChildOptions o;
  o.args = std::move(args);
  o.timeout = 60;
  // The live program must not need a display to answer.
  o.env["DISPLAY"] = std::nullopt;
  o.env["WAYLAND_DISPLAY"] = std::nullopt;
  return RunChild(program, o);
}

TEST(Programs, EveryOneAnswersHelpVersionAndABadArgument) {
  const auto programs = Programs();
  ASSERT_GE(programs.size(), 5u);
  for (const std::string& program : programs) {
    const std::string name = Name(program);
    SCOPED_TRACE(name);

    const ChildResult help = RunProgram(program, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: " + name, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const ChildResult version = RunProgram(program, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, name + " " + SEEDSPROUT_VERSION_TEXT + "\n");

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--no-such-option"}, std::vector<std::string>{"--help=1"},
          std::vector<std::string>{"--version=2"}}) {
      const ChildResult r = RunProgram(program, bad);
      EXPECT_EQ(r.exitCode, 2) << bad[0];
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.err.rfind(name + ": ", 0), 0u) << r.err;
    }
    for (const char* option : {"--help", "--version"}) {
      const int status = std::system((program + " " + option + " > /dev/full 2>/dev/null").c_str());
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 2) << option << " to a full device";
    }
    const ChildResult unknown = RunProgram(program, {"--no-such-option"});
    EXPECT_NE(unknown.err.find("(valid: "), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("--help, --version)"), std::string::npos) << unknown.err;
  }
}

// An option that the rest of the line makes meaningless is refused, not
// ignored, and so is an operand that would make a broken output.
TEST(Programs, ArgumentsThatCannotWorkAreRefused) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string message;
  };
  const std::string out = ::testing::TempDir() + "/programs_test_never.png";
  const Case cases[] = {
      {SEEDSPROUT_PREVIEW, {"--screen", "title1", "--palette", "sun", out}, "--palette is for --sprite and --atlas"},
      {SEEDSPROUT_PREVIEW, {"--screen", "title1", "--background=3", out}, "--background is for --sprite and --atlas"},
      {SEEDSPROUT_PREVIEW, {"--atlas", "--sprite", "By", out}, "takes one of --sprite NAME, --atlas and --screen NAME"},
      {SEEDSPROUT_SONGC, {"--decompile", "--stats", "m.bin", out}, "--stats is for compiling"},
      // What seedsprout-embed writes must compile.
      {SEEDSPROUT_EMBED, {"--fill", "1", out, "bad name", "4", "h.h"}, "SYMBOL must be a C++ name"},
      {SEEDSPROUT_EMBED, {"--fill", "1", out, "9lives", "4", "h.h"}, "SYMBOL must be a C++ name"},
      {SEEDSPROUT_EMBED, {"--fill", "1", out, "music:::Song", "4", "h.h"}, "SYMBOL must be a C++ name"},
      {SEEDSPROUT_EMBED, {"--fill", "1", out, "Sym", "0", "h.h"}, "SIZE takes a whole number from 1 to"},
      {SEEDSPROUT_EMBED, {"--fill", "1", out, "Sym", "4", "h\".h"}, "HEADER must be a file name"},
      {SEEDSPROUT_CAPTURE, {"--audio-rate", "44100"}, "--audio-rate needs --audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.program) + " " + c.args[0]);
    const ChildResult r = RunProgram(c.program, c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind(Name(c.program) + ": " + c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(::access(out.c_str(), F_OK), 0);
  }
}

// An empty argument names no file: every tool refuses it in one line,
// before it makes anything (the icon tool once made its folders in the
// file-system root for "").
TEST(Programs, AnEmptyPathIsRefused) {
  const std::string out = ::testing::TempDir() + "/programs_test_empty.png";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {SEEDSPROUT_ICON, {""}},
      {SEEDSPROUT_PREVIEW, {"--screen", "title1", ""}},
      {SEEDSPROUT_OPLRENDER, {"", out}},
      {SEEDSPROUT_OPLRENDER, {out, ""}},
      {SEEDSPROUT_SONGC, {"", out}},
      {SEEDSPROUT_SONGC, {SEEDSPROUT_SONG_SOURCE, ""}},
      {SEEDSPROUT_EMBED, {"--fill", "1", "", "Sym", "4", "h.h"}},
      {SEEDSPROUT_ATLAS_PNG, {"", out}},
  };
  struct stat before {};
  const bool rootHadIt = ::stat("/16x16", &before) == 0;
  for (const auto& [program, args] : cases) {
    SCOPED_TRACE(Name(program));
    const ChildResult r = RunProgram(program, args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, Name(program) + ": an argument is empty (see --help)\n");
    EXPECT_NE(::access(out.c_str(), F_OK), 0);
  }
  struct stat after {};
  if (!rootHadIt) {
    EXPECT_NE(::stat("/16x16", &after), 0) << "a folder was made in /";
  }
}

// Text from the input or the command line reaches the terminal with its
// control characters escaped, and a source full of errors gives a
// screenful of them and a count.
TEST(Programs, MessagesEscapeControlCharactersAndStopAfterAScreenful) {
  char pattern[] = "/tmp/programs_test_XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string source = dir + "/bad.song";
  {
    std::ofstream out(source);
    for (int i = 0; i < 100; ++i) out << "frob\x1b]2\x07\x1b[2J\n";
  }
  const ChildResult songc = RunProgram(SEEDSPROUT_SONGC, {source, dir + "/o.bin"});
  EXPECT_EQ(songc.exitCode, 2);
  EXPECT_EQ(std::count(songc.err.begin(), songc.err.end(), '\n'), 22) << songc.err;
  EXPECT_NE(songc.err.find(source + ":1: unknown keyword 'frob\\e]2\\x07\\e[2J'\n"), std::string::npos) << songc.err;
  EXPECT_NE(songc.err.find("seedsprout-songc: 80 more not shown\nseedsprout-songc: 100 errors in " + source + "\n"),
            std::string::npos)
      << songc.err;

  const ChildResult option = RunProgram(SEEDSPROUT_EMBED, {"--\x1b[31mred"});
  EXPECT_EQ(option.exitCode, 2);
  EXPECT_EQ(option.err.rfind("seedsprout-embed: unknown option '--\\e[31mred'", 0), 0u) << option.err;

  const ChildResult name = RunProgram(SEEDSPROUT_OPLRENDER, {dir + "/\x9b\r\xc2\x9b\xc3\xa4in.vgm", dir + "/o.wav"});
  EXPECT_EQ(name.exitCode, 2);
  EXPECT_NE(name.err.find("/\\x9B\\r\\u009B\xc3\xa4in.vgm"), std::string::npos) << name.err;
  for (const ChildResult* r : {&songc, &option, &name}) {
    EXPECT_EQ(std::count_if(r->err.begin(), r->err.end(),
                            [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7F; }),
              0)
        << r->err;
  }
  std::system(("rm -rf " + dir).c_str());
}

// A one-pattern song in the notation: track 5 on every channel, one note.
std::string SmallSong() {
  std::string s =
      "title \"t\"\nauthor \"a\"\ninstrument 1 \"low\" 20 00 E1 30 00 01 0E F0 00 00 00\n"
      "order 0\npattern 0 5 5 5 5 5 5 5 5 5\ntrack 5\n00 C-2 01 ...\n";
  for (int r = 1; r < 64; ++r) {
    char row[32];
    std::snprintf(row, sizeof row, "%02d ... .. ...\n", r);
    s += row;
  }
  return s;
}

// A VGM file with nothing in it but its end, for a YM3812 at clock.
std::string EmptyVgm(std::uint32_t clock = 3579545) {
  std::string f(0x80, '\0');
  const auto put = [&f](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
  };
  f.replace(0, 4, "Vgm ");
  f += '\x66';
  put(0x04, static_cast<std::uint32_t>(f.size() - 4));
  put(0x08, 0x151);
  put(0x34, 0x80 - 0x34);
  put(0x50, clock);
  return f;
}

// Each of these once ended a tool with an uncaught exception, a segfault
// or undefined behaviour, or said more than one line about it; now each is
// one line and exit 2 (or, for a VGM file of no samples, an empty WAV
// file).
// A program run on a bad input: what it must say and leave.
struct BadInputCase {
  std::string program;
  std::vector<std::string> args;
  int exitCode;
  std::string message;  // a part of the one line on standard error; "" for none
  const char* leaves;   // a file that must not be there afterwards, or nullptr
};

// The inputs, in the current directory: a directory, a small song and its
// module (the module claiming to play 209 order positions of a list of
// 128), a VGM file of no samples and a PNG signature before junk.
void MakeBadInputs() {
  ::mkdir("dir", 0755);
  std::ofstream("small.song") << SmallSong();
  std::ofstream("empty.vgm", std::ios::binary) << EmptyVgm();
  std::ofstream("fast.vgm", std::ios::binary) << EmptyVgm(0x3FFFFFFF);
  std::ofstream("junk.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(40, 'j');
  ASSERT_EQ(RunProgram(SEEDSPROUT_SONGC, {"small.song", "small.bin"}).exitCode, 0);
  std::fstream module("small.bin", std::ios::in | std::ios::out | std::ios::binary);
  module.seekp(932);
  module.put(static_cast<char>(209));
}

// Each case's exit code, its one line (or silence) and what it left.
void ExpectOneLineEach(const std::vector<BadInputCase>& cases) {
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(Name(c.program) + " " + c.args.back());
    const ChildResult r = RunProgram(c.program, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.message.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    if (c.leaves) {
      EXPECT_NE(::access(c.leaves, F_OK), 0) << c.leaves;
    }
  }
}

TEST(Programs, InputsThatOnceCrashedAToolGetOneLine) {
  char pattern[] = "/tmp/programs_test_XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  char* before = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(MakeBadInputs());
  const std::string songc = SEEDSPROUT_SONGC;
  std::vector<BadInputCase> cases = {
      {SEEDSPROUT_OPLRENDER, {"dir", "o.wav"}, 2, "seedsprout-oplrender: cannot read dir: it is a directory", "o.wav"},
      {songc, {"dir", "o.bin"}, 2, "seedsprout-songc: cannot read dir: it is a directory", "o.bin"},
      {songc, {"--decompile", "dir", "o.song"}, 2, "seedsprout-songc: cannot read dir: it is a directory", "o.song"},
      {songc, {"--decompile", "small.bin", "o.song"}, 2, "small.bin: the song plays 209 order positions", "o.song"},
      {SEEDSPROUT_EMBED, {"dir", "o.cpp", "Sym", "4", "h.h"}, 2, "cannot read dir: it is a directory", "o.cpp"},
      {SEEDSPROUT_EMBED,
       {"--fill", "0", "o.cpp", "Sym", "-1", "h.h"},
       2,
       "seedsprout-embed: SIZE takes a whole number from 1 to",
       "o.cpp"},
      {SEEDSPROUT_PREVIEW,
       {"--sprite", "SprGroupLogo", "--crop", "2147483647,0,2,2", "o.png"},
       2,
       "--crop 2147483647,0,2,2 is not a part of the picture",
       "o.png"},
      {SEEDSPROUT_PREVIEW,
       {"--sprite", "SprGroupLogo", "--crop", "0,0,2147483647,2147483647", "o.png"},
       2,
       "is not a part of the picture",
       "o.png"},
      {SEEDSPROUT_PREVIEW, {"--sprite", "SprGroupLogo", "--crop", "-1,0,2,2", "o.png"}, 2, "--crop", "o.png"},
      {SEEDSPROUT_ATLAS_PNG, {"dir", "o.bin"}, 2, "seedsprout-atlas-png: cannot read dir: it is a directory", "o.bin"},
      {SEEDSPROUT_ATLAS_PNG,
       {"junk.png", "o.bin"},
       2,
       "seedsprout-atlas-png: junk.png is not a readable PNG: ",
       "o.bin"},
      {SEEDSPROUT_ATLAS_PNG, {"junk.png", "./junk.png"}, 2, "OUTPUT.bin ./junk.png would overwrite ATLAS.png", nullptr},
      {SEEDSPROUT_ICON,
       {"small.song"},
       2,
       "seedsprout-icon: cannot make the folder small.song/16x16: Not a directory",
       nullptr},
      {SEEDSPROUT_OPLRENDER, {"empty.vgm", "o.wav"}, 0, "", nullptr},
      {SEEDSPROUT_OPLRENDER,
       {"fast.vgm", "o2.wav"},
       2,
       "seedsprout-oplrender: fast.vgm: the YM3812 clock of 1073741823 Hz is not one a YM3812 runs at (1000000 to "
       "4000000 Hz)",
       "o2.wav"},
  };
#ifdef SEEDSPROUT_ATLASGEN
  cases.push_back({SEEDSPROUT_ATLASGEN, {"o.png", "dir"}, 2, "cannot open the font dir: it is a directory", "o.png"});
  cases.push_back({SEEDSPROUT_ATLASGEN, {"o.png", "small.song"}, 2, "the font small.song: not a font file", "o.png"});
  cases.push_back({SEEDSPROUT_ATLASGEN,
                   {"small.song", "small.song"},
                   2,
                   "OUTPUT.png small.song would overwrite TITLE_FONT small.song",
                   nullptr});
#endif
  ExpectOneLineEach(cases);
  std::ifstream wav("o.wav", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(wav), {}).size(), 44u) << "a header and no samples";
  EXPECT_EQ(::chdir(before), 0);
  std::free(before);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
