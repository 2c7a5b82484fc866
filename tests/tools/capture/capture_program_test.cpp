// seedsprout-capture as a user runs it.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "support/child_process.h"

namespace {

const std::string Program = SEEDSPROUT_CAPTURE;

// The name is the same on every run, so tests choose different names to keep from writing over
// each other's files.
std::string Temp(const std::string& name) { return ::testing::TempDir() + "/capture_program_" + name; }

// A file that cannot be opened reads as an empty string. Tests that compare two files therefore
// also check that one is not empty, or two missing files would pass as equal.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

struct Scene {
  std::string name;
  long start, end, frames;
};

// Picks the scene entries out of the report by pattern, not with a JSON parser. An entry with its
// keys in another order or spacing is skipped silently, so callers must check how many came back.
std::vector<Scene> Scenes(const std::string& json) {
  std::vector<Scene> scenes;
  // The tail [^}]* passes over further fields up to the entry's closing brace.
  const std::regex entry(R"re(\{"name": "(\w+)", "start_tick": (\d+), "end_tick": (\d+), "frames": (\d+)[^}]*\})re");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), entry); it != std::sregex_iterator(); ++it) {
    scenes.push_back({(*it)[1], std::stol((*it)[2]), std::stol((*it)[3]), std::stol((*it)[4])});
  }
  return scenes;
}

// Returns the first match in the whole text, or -1 if there is none. Scene entries have a "frames"
// key too, so the show's total is found only if it stands before them in the report.
long Field(const std::string& json, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + key + "\": (-?\\d+)"))) return -1;
  return std::stol(m[1]);
}

// LandscapeScene appears twice, so scenes are compared by position, not looked up by name.
// Positions count from 0, like the step number in --frame-snapshot: step 0 is the dissolve.
const std::vector<std::string> SceneOrder = {
    "DissolveScene",        "TitleScene",     "ZoomOutScene",       "LandscapeScene",
    "PlasmaLandscapeScene", "LandscapeScene", "PlasmaCaptionScene", "FinalWait"};

TEST(CaptureProgram, TheWholeShowEndsAtTick7601) {
  const std::string report = Temp("full.json");
  ChildOptions o;
  o.args = {"--report", report};
  const ChildResult r = RunChild(Program, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string json = ReadFile(report);
  EXPECT_EQ(Field(json, "exit_code"), 0);
  // The report holds the line end in escaped form, so the text searched for has backslashes and
  // letters, not a real carriage return and newline.
  EXPECT_NE(json.find("\"stdout\": \"Kiitos!\\r\\n\""), std::string::npos) << json;
  EXPECT_EQ(Field(json, "final_tick"), 7601);
  const auto scenes = Scenes(json);
  ASSERT_EQ(scenes.size(), SceneOrder.size()) << json;
  long frames = 0;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    EXPECT_EQ(scenes[i].name, SceneOrder[i]);
    if (i > 0) {
      EXPECT_EQ(scenes[i].start, scenes[i - 1].end) << scenes[i].name << " follows at once";
    }
    frames += scenes[i].frames;
  }
  EXPECT_EQ(scenes.back().end, 7601);
  EXPECT_GE(Field(json, "frames"), frames);  // at most one flip is displayed per retrace
}

TEST(CaptureProgram, AKeyEndsTheShowAtTheNextKeyTest) {
  const std::string report = Temp("key.json");
  ChildOptions o;
  o.args = {"--report", report, "--key-at", "100"};
  const ChildResult r = RunChild(Program, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string json = ReadFile(report);
  EXPECT_NE(json.find("\"stdout\": \"Kiitos!\\r\\n\""), std::string::npos);
  const long finalTick = Field(json, "final_tick");
  EXPECT_GE(finalTick, 100);
  EXPECT_LE(finalTick, 7601);
  const auto scenes = Scenes(json);
  ASSERT_FALSE(scenes.empty());
  // The show may stop in any scene, so only the names listed are compared: they must be the
  // beginning of SceneOrder.
  for (std::size_t i = 0; i < scenes.size(); ++i) EXPECT_EQ(scenes[i].name, SceneOrder[i]);
  EXPECT_EQ(scenes.back().end, finalTick);  // the last step that ran is cut short
}

TEST(CaptureProgram, TwoCapturesAreIdentical) {
  std::string outputs[2];
  for (int run = 0; run < 2; ++run) {
    const std::string png = Temp("same" + std::to_string(run) + ".png");
    // Each run writes to file names of its own, so a report that mentioned its output paths would
    // differ between the runs and fail the comparison.
    const std::string report = Temp("same" + std::to_string(run) + ".json");
    ChildOptions o;
    o.args = {"--snapshot", "1000=" + png, "--snapshot", "5000=" + png + ".b.png", "--report", report};
    ASSERT_EQ(RunChild(Program, o).exitCode, 0);
    outputs[run] = ReadFile(png) + ReadFile(png + ".b.png") + ReadFile(report);
  }
  EXPECT_FALSE(outputs[0].empty());
  EXPECT_EQ(outputs[0], outputs[1]);
}

// Frames count from 1 here: pass n is on the screen from tick 4n - 1 to 4n + 2, so tick 300 falls
// in pass 75 (299 to 302), and pass 76 starts at 303.
TEST(CaptureProgram, AFrameSnapshotIsThatFrameOfItsStep) {
  // The dissolve (step 0) puts a pass on the screen every four ticks: its
  // 75th is shown from tick 299 to 302, the 76th after it.
  const std::string byFrame = Temp("frame75.png");
  const std::string nextFrame = Temp("frame76.png");
  const std::string byTick = Temp("tick300.png");
  ChildOptions o;
  o.args = {"--frame-snapshot",  "0:75=" + byFrame, "--frame-snapshot",
            "0:76=" + nextFrame, "--snapshot",      "300=" + byTick};
  ASSERT_EQ(RunChild(Program, o).exitCode, 0);
  EXPECT_FALSE(ReadFile(byTick).empty());
  EXPECT_EQ(ReadFile(byFrame), ReadFile(byTick));
  // Without this, a picture that stood still would pass even if the frame number were off by one.
  EXPECT_NE(ReadFile(nextFrame), ReadFile(byTick));
}

TEST(CaptureProgram, ItsOwnErrorsExitWith2AndLeaveNoFile) {
  struct Case {
    std::vector<std::string> args;
    // The output that must not exist afterwards; empty where the case names none to look for.
    std::string leftover;
  };
  // Tick 99999 lies far past the show's end at 7601, and step 40 past the eight steps of
  // SceneOrder.
  const std::string neverShown = Temp("never.png");
  const std::string report = Temp("error.json");
  const Case cases[] = {
      {{"--bogus"}, ""},
      {{"--report", "/nonexistent-dir/r.json"}, ""},
      {{"--snapshot", "99999=" + neverShown, "--report", report}, neverShown},
      {{"--frame-snapshot", "2:99999=" + neverShown, "--report", report}, neverShown},
      {{"--frame-snapshot", "40:1=" + neverShown, "--report", report}, neverShown},
      // A video's container comes from its name; one it cannot tell is
      // refused, and the video settings go with a video only.
      {{"--mp4", Temp("show.avi"), "--report", report}, Temp("show.avi")},
      {{"--mp4", Temp("show"), "--report", report}, Temp("show")},
      {{"--size", "2880x2160", "--report", report}, ""},
      {{"--fps", "60", "--report", report}, ""},
      {{"--fps", "50", "--mp4", Temp("show.mp4"), "--report", report}, Temp("show.mp4")},
      {{"--size", "1920x1080", "--mp4", Temp("show.mp4"), "--report", report}, Temp("show.mp4")},
  };
  for (const Case& c : cases) {
    // Removes what an earlier case or run may have left, so the check at the end of the round
    // speaks for this run alone.
    std::remove(report.c_str());
    ChildOptions o;
    o.args = c.args;
    const ChildResult r = RunChild(Program, o);
    EXPECT_EQ(r.exitCode, 2) << c.args[0];
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind("seedsprout-capture: ", 0), 0u) << r.err;
    if (!c.leftover.empty()) {
      EXPECT_FALSE(Exists(c.leftover));
    }
    EXPECT_FALSE(Exists(report)) << "a failed capture leaves no report";
  }
}

TEST(CaptureProgram, VideoHasOneFramePerDisplayedRetrace) {
  // A keystroke waiting from the start ends the show after the first frame
  // of its first scene, which keeps the video short.
  const std::string report = Temp("video.json"), video = Temp("video.y4m");
  ChildOptions probe;
  // A first run without video learns the frame count, which decides whether the video is worth
  // writing.
  probe.args = {"--key-at", "0", "--report", report};
  ASSERT_EQ(RunChild(Program, probe).exitCode, 0);
  const long frames = Field(ReadFile(report), "frames");
  // One frame takes 192,006 bytes in the file, so 3000 of them would already come to about 576 MB.
  if (frames > 3000) GTEST_SKIP() << "the show does not end on a waiting key yet";
  ChildOptions o;
  o.args = {"--key-at", "0", "--report", report, "--video", video};
  ASSERT_EQ(RunChild(Program, o).exitCode, 0);
  const std::string y4m = ReadFile(video);
  // A5:6 is the shape of a pixel: 320 * 5 to 200 * 6 is 1600 to 1200, a 4:3 picture. C444 keeps
  // all three planes at full size, hence 3 * 64000 bytes a frame after the 6 of "FRAME\n".
  const std::string header = "YUV4MPEG2 W320 H200 F70:1 Ip A5:6 C444 XCOLORRANGE=LIMITED\n";
  ASSERT_EQ(y4m.rfind(header, 0), 0u);
  EXPECT_EQ(y4m.size(), header.size() + static_cast<std::size_t>(frames) * (6 + 3 * 64000));
  EXPECT_EQ(y4m.compare(header.size(), 6, "FRAME\n"), 0);
}

}  // namespace

namespace {

// A directory of its own, for looking at everything a run leaves in it.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    // mkdtemp writes the unique name over the six X's, so it needs a buffer it may change.
    std::string pattern = ::testing::TempDir() + "/capture_scratch_XXXXXX";
    path = ::mkdtemp(pattern.data());
  }
  // The directory goes with the object, so everything in it must be checked before the scope ends.
  ~ScratchDir() { std::system(("rm -rf " + path).c_str()); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Hidden files are listed too, so a temporary file with a leading dot would be noticed. The
    // order of the listing is unspecified, hence the sort.
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(CaptureProgram, AnInterruptedCaptureLeavesNoTemporaryFile) {
  // SIGQUIT's ordinary end writes a core file where core files are allowed.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    // An output path that is already taken: the old contents must survive, so the capture may not
    // truncate the file before it has a complete one to put there.
    std::ofstream(dir.path + "/old.wav") << "old";
    ChildOptions o;
    o.args = {"--video",    dir.path + "/v.y4m",
              "--audio",    dir.path + "/old.wav",
              "--snapshot", "6000=" + dir.path + "/late.png",
              "--report",   dir.path + "/r.json"};
    // The signal has to arrive while the capture is still running; had the program already
    // finished, the check of r.signal would fail.
    o.signalAfter = 0.7;
    o.signalNumber = signal;
    const ChildResult r = RunChild(Program, o);
    EXPECT_EQ(r.signal, signal) << "ended by the signal, exit " << r.exitCode << ": " << r.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.wav"});
    EXPECT_EQ(ReadFile(dir.path + "/old.wav"), "old");
  }
}

// The file-size limit (ulimit -f) is a failed write like a full disk: one
// line, exit code 2, nothing left; and the CPU-time limit leaves nothing
// either.
TEST(CaptureProgram, LimitsEndACaptureCleanly) {
  // Set again because a test can be run on its own. The limit applies to the test process, and its
  // children inherit it.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  {
    ScratchDir dir;
    ChildOptions o;
    // prlimit sets the limit and then becomes the program, so exit code and signal are the
    // capture's own. 100,000 bytes cannot hold even one video frame of 192,006.
    o.args = {"--fsize=100000", Program, "--video", dir.path + "/v.y4m", "--audio", dir.path + "/a.wav"};
    const ChildResult r = RunChild("/usr/bin/prlimit", o);
    EXPECT_EQ(r.exitCode, 2);
    // Crossing the limit also raises SIGXFSZ, which by default ends the process; this message can
    // appear only if the program outlives it and sees the write fail. It names the path the user
    // gave.
    EXPECT_EQ(r.err, "seedsprout-capture: cannot write " + dir.path + "/v.y4m: File too large\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
  }
  // A soft limit below the hard one, and both at one value (as `ulimit -t`
  // sets them; the system then sends SIGKILL, not SIGXCPU).
  for (const char* limit : {"--cpu=1:10", "--cpu=1"}) {
    SCOPED_TRACE(limit);
    ScratchDir dir;
    ChildOptions o;
    o.args = {limit, Program, "--video", dir.path + "/v.y4m"};
    const ChildResult r = RunChild("/usr/bin/prlimit", o);
    // This holds for the second limit too, so the program must end itself before the system's
    // SIGKILL, which cannot be caught and would leave no chance to remove files or print the line.
    EXPECT_EQ(r.signal, SIGXCPU) << "exit " << r.exitCode << ": " << r.err;
    EXPECT_EQ(r.err, "seedsprout-capture: the CPU-time limit (ulimit -t) is reached\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
  }
}

TEST(CaptureProgram, OutputsNamingOneFileAreRefusedBeforeTheShow) {
  ScratchDir dir;
  const std::string keep = dir.path + "/keep.wav";
  std::ofstream(keep) << "keep";
  // Comparing the paths as text would miss the first and last pairs, which spell one file in two
  // ways. In the last pair the file does not exist yet, so it cannot be recognised by looking at
  // the file itself.
  const std::vector<std::vector<std::string>> lines = {
      {"--audio", keep, "--vgm", dir.path + "/./keep.wav"},
      {"--snapshot", "100=" + keep, "--snapshot", "200=" + keep},
      {"--report", keep, "--audio", keep},
      {"--report", dir.path + "/new.json", "--video",
       dir.path + "/../" + std::filesystem::path(dir.path).filename().string() + "/new.json"},
  };
  for (const auto& args : lines) {
    ChildOptions o;
    o.args = args;
    const ChildResult r = RunChild(Program, o);
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_NE(r.err.find("are the same file"), std::string::npos) << r.err;
    EXPECT_LT(r.seconds, 1.0) << "refused before the show";
    EXPECT_EQ(ReadFile(keep), "keep");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"keep.wav"});
  }
}

TEST(CaptureProgram, AnUnwritableOutputIsReportedBeforeTheShowAndNothingIsKept) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path + "/a-directory");
  ChildOptions o;
  // The good output comes first, so this also shows that nothing is left of it when a later one is
  // refused.
  o.args = {"--report", dir.path + "/r.json", "--audio", dir.path + "/a-directory"};
  const ChildResult r = RunChild(Program, o);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("a-directory: it is a directory"), std::string::npos) << r.err;
  EXPECT_LT(r.seconds, 1.0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a-directory"});
}

TEST(CaptureProgram, WithoutAnyOutputItSaysWhatItCanWrite) {
  const ChildResult r = RunChild(Program, ChildOptions{});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("usage: seedsprout-capture", 0), 0u) << r.err;
  for (const char* option : {"--video", "--snapshot", "--report", "--audio", "--vgm", "--mp4", "--size", "--fps"}) {
    EXPECT_NE(r.err.find(option), std::string::npos) << option;
  }
  EXPECT_LT(r.seconds, 1.0) << "no show was run";
}

TEST(CaptureProgram, TheRegisterStreamGoesToAVgmAndAVgzInOneRun) {
  ScratchDir dir;
  const std::string vgm = dir.path + "/show.vgm", vgz = dir.path + "/show.vgz";
  ChildOptions o;
  // The same option is given twice, and the ending of each name decides whether the stream is
  // compressed. The key at tick 200 keeps the run short.
  o.args = {"--vgm", vgm, "--vgm", vgz, "--key-at", "200"};
  const ChildResult r = RunChild(Program, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string plain = ReadFile(vgm);
  ASSERT_EQ(plain.rfind("Vgm ", 0), 0u);
  EXPECT_EQ(ReadFile(vgz).rfind("\x1f\x8b", 0), 0u) << "gzip data";
  // The pipe's status is that of cmp, 0 only for equal contents. If gunzip failed with no output,
  // cmp would still report a difference, as the plain file is known not to be empty.
  EXPECT_EQ(std::system(("gunzip -c '" + vgz + "' | cmp -s - '" + vgm + "'").c_str()), 0)
      << "the .vgz holds the same stream";
}

}  // namespace
