/*
 * Checks the parts of the capture tool in-process, without running the program: option parsing,
 * step timing, the JSON report, colour conversion, committed output files and PNG images. Each
 * test builds its own small input and compares exact results, with a tolerance only where colour
 * values are rounded. The file and image tests write under the test temp directory and read the
 * result back. PNGs are read by libpng itself, once for the pixels and once through
 * PngPixelsPerUnit for the pixel shape, so the writer is not checked against its own code.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "formats/png.h"
#include "formats/y4m.h"
#include "tools/capture/options.h"
#include "tools/capture/output_file.h"
#include "tools/capture/report.h"

namespace {

// The pHYs chunk's pixels per unit (x, y); zeros when there is none.
std::array<png_uint_32, 2> PngPixelsPerUnit(const std::string& path) {
  std::array<png_uint_32, 2> ppu{0, 0};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return ppu;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here with a nonzero value. A failed read then skips the
  // block and still reaches the cleanup below.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    int unit = 0;
    // Without a pHYs chunk libpng leaves the outputs untouched, so the zeros set at the start are
    // what the caller gets.
    png_get_pHYs(png, info, &ppu[0], &ppu[1], &unit);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ppu;
}

std::vector<const char*> Argv(std::initializer_list<const char*> args) {
  // Stands in for argv[0], as main would receive it; the options under test start at index 1. Only
  // pointers are kept, which is enough for string literals.
  std::vector<const char*> v = {"seedsprout-capture"};
  v.insert(v.end(), args);
  return v;
}

TEST(CaptureOptions, AcceptsEveryOptionInBothSpellings) {
  capture::Options o;
  std::string error;
  // Repeated snapshots must pile up in the order given, whichever spelling each uses. The option
  // after --progress shows that it takes no value.
  const auto argv = Argv({"--video", "v.y4m", "--snapshot", "100=a.png", "--snapshot=2000=b.png", "--key-at=55",
                          "--report", "r.json", "--progress", "--frame-snapshot", "3:40=c.png"});
  ASSERT_TRUE(capture::ParseOptions(static_cast<int>(argv.size()), argv.data(), o, error)) << error;
  EXPECT_EQ(o.video, "v.y4m");
  ASSERT_EQ(o.snapshots.size(), 2u);
  EXPECT_EQ(o.snapshots[0].tick, 100);
  EXPECT_EQ(o.snapshots[0].path, "a.png");
  EXPECT_EQ(o.snapshots[1].tick, 2000);
  EXPECT_EQ(o.snapshots[1].path, "b.png");
  ASSERT_EQ(o.frameSnapshots.size(), 1u);
  EXPECT_EQ(o.frameSnapshots[0].step, 3);
  EXPECT_EQ(o.frameSnapshots[0].frame, 40);
  EXPECT_EQ(o.frameSnapshots[0].path, "c.png");
  EXPECT_EQ(o.keyAt, 55);
  EXPECT_EQ(o.report, "r.json");
  EXPECT_TRUE(o.progress);
}

TEST(CaptureOptions, RejectsBadCommandLinesWithAReason) {
  // The faults are a missing or empty value, a tick that is negative or no number, and a stray
  // argument. Frames within a step count from 1, so 3:0 is refused. In 4=3:a.png the colon comes
  // after the equals sign, leaving no frame number before it.
  const std::vector<std::vector<const char*>> bad = {Argv({"--frobnicate"}),
                                                     Argv({"--video"}),
                                                     Argv({"--key-at", "soon"}),
                                                     Argv({"--key-at", "-3"}),
                                                     Argv({"--snapshot", "100"}),
                                                     Argv({"--snapshot", "x=a.png"}),
                                                     Argv({"--snapshot", "100="}),
                                                     Argv({"--report="}),
                                                     Argv({"extra"}),
                                                     Argv({"--frame-snapshot", "3=a.png"}),
                                                     Argv({"--frame-snapshot", "3:0=a.png"}),
                                                     Argv({"--frame-snapshot", ":4=a.png"}),
                                                     Argv({"--frame-snapshot", "3:4="}),
                                                     Argv({"--frame-snapshot", "3:x=a.png"}),
                                                     Argv({"--frame-snapshot", "4=3:a.png"})};
  for (const auto& argv : bad) {
    // Fresh for each command line, so a reason left by the previous one cannot satisfy the checks.
    capture::Options o;
    std::string error;
    EXPECT_FALSE(capture::ParseOptions(static_cast<int>(argv.size()), argv.data(), o, error)) << argv.back();
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(StepRecorder, ClosesEachStepAtTheNextAndAtShutdown) {
  capture::StepRecorder r;
  r.Step("DissolveScene", 0, 0, 0.0);
  r.Step("TitleScene", 1451, 360, 29.02);
  // Ends TitleScene without becoming a step itself. Tick and frame arguments are running totals,
  // so TitleScene gets 365 - 360 = 5 frames. The later Finish at 30.1 s does not move its end from
  // 30.0.
  r.Step("Shutdown", 1500, 365, 30.0);
  r.Finish(1500, 365, 30.1);
  const auto steps = r.Steps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].name, "DissolveScene");
  EXPECT_EQ(steps[0].endTick, 1451);
  EXPECT_EQ(steps[0].frames, 360u);
  EXPECT_EQ(steps[1].startTick, 1451);
  EXPECT_EQ(steps[1].endTick, 1500);  // cut short
  EXPECT_EQ(steps[1].frames, 5u);
  EXPECT_DOUBLE_EQ(steps[0].endSeconds, 29.02);
  EXPECT_DOUBLE_EQ(steps[1].startSeconds, 29.02);
  EXPECT_DOUBLE_EQ(steps[1].endSeconds, 30.0);
  EXPECT_EQ(r.ShutdownTick(), 1500);
}

TEST(Report, IsJsonWithEscapedOutput) {
  capture::Report report;
  report.version = "1.0";
  report.exitCode = 0;
  report.stdoutText = "Kiitos!\r\n";
  report.finalTick = 7601;
  report.frames = 10;
  // The end time has more digits than the report prints: 152.020000125 must come out as
  // 152.020000.
  report.scenes = {{"FinalWait", 7000, 7601, 0, 140.0, 152.020000125}};
  const std::string json = capture::ToJson(report);
  EXPECT_NE(json.find("\"stdout\": \"Kiitos!\\r\\n\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"final_tick\": 7601"), std::string::npos);
  EXPECT_NE(json.find("\"version\": \"1.0\""), std::string::npos) << json;
  EXPECT_NE(json.find("{\"name\": \"FinalWait\", \"start_tick\": 7000, \"end_tick\": 7601, \"frames\": 0, "
                      "\"start_seconds\": 140.000000, \"end_seconds\": 152.020000}"),
            std::string::npos)
      << json;
  // The five characters are a, a quote, a backslash, 0x01 and 0x7f. DEL is expected as an escape
  // too, although JSON would allow it raw.
  EXPECT_EQ(capture::JsonString(std::string("a\"\\\x01\x7f", 5)), "\"a\\\"\\\\\\u0001\\u007f\"");
}

TEST(Y4m, ConvertsWithBt601LimitedRange) {
  // Greys carry no colour difference, so both chroma values sit at the midpoint 128 while luma
  // runs from 16 to 235.
  EXPECT_EQ(formats::RgbToYCbCr(0, 0, 0), (std::array<std::uint8_t, 3>{16, 128, 128}));
  EXPECT_EQ(formats::RgbToYCbCr(255, 255, 255), (std::array<std::uint8_t, 3>{235, 128, 128}));
  const auto red = formats::RgbToYCbCr(255, 0, 0);
  EXPECT_NEAR(red[0], 82, 1);
  EXPECT_NEAR(red[1], 90, 1);
  EXPECT_NEAR(red[2], 240, 1);
}

TEST(OutputFile, AppearsOnlyWhenCommitted) {
  const std::string path = ::testing::TempDir() + "/output_file_test.bin";
  // A file left by an earlier run would make the checks for absence fail.
  std::remove(path.c_str());
  {
    capture::OutputFile f;
    std::string error;
    ASSERT_TRUE(f.Open(path, error)) << error;
    f.Write("abc", 3);
    EXPECT_FALSE(std::ifstream(path).good());
  }  // never committed: nothing left behind
  EXPECT_FALSE(std::ifstream(path).good());
  capture::OutputFile f;
  std::string error;
  ASSERT_TRUE(f.Open(path, error));
  f.Write("abc", 3);
  ASSERT_TRUE(f.Commit(error)) << error;
  // Read while f is still alive: Commit alone must put the complete contents in place, without
  // waiting for the destructor.
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
  capture::OutputFile nowhere;
  EXPECT_FALSE(nowhere.Open("/nonexistent-dir/x.bin", error));
  EXPECT_NE(error.find("/nonexistent-dir/x.bin"), std::string::npos);
}

TEST(Image, FramesAreShownThroughTheDac) {
  pc::DisplayedFrame frame;
  frame.mode = pc::GraphicsMode;
  frame.pixels[0] = 1;
  frame.pixels[319] = 2;
  // The palette holds three bytes per entry, so index 3 is 1 * 3 + 0 and index 7 is 2 * 3 + 1.
  // Levels run from 0 to 63.
  frame.dac[3] = 63;  // entry 1 red
  frame.dac[7] = 32;  // entry 2 green
  const formats::RgbImage image = formats::FrameToRgb(frame);
  EXPECT_EQ(image.rgb[0], 255);
  // Scaling rounds to nearest: 32 * 255 / 63 is about 129.5, and adding 31 before the division
  // gives 130 where plain truncation would give 129.
  EXPECT_EQ(image.rgb[319 * 3 + 1], (32 * 255 + 31) / 63);
  EXPECT_EQ(image.rgb[3], 0);

  const std::string path = ::testing::TempDir() + "/image_test.png";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::string error;
  ASSERT_TRUE(formats::WritePng(f, image, error)) << error;
  // Closing flushes the buffered data, which must be on disk before libpng opens the file by name.
  std::fclose(f);
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str()));
  // Has to be set between the two read calls, since the buffer size and the conversion both follow
  // from it.
  read.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(read));
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(read.width, 320u);
  EXPECT_EQ(read.height, 200u);
  EXPECT_EQ(pixels, image.rgb);
  png_image_free(&read);
  // Viewers that read pHYs show 320 x 200 at 4:3: six pixels to the unit
  // across, five down.
  EXPECT_EQ(PngPixelsPerUnit(path), (std::array<png_uint_32, 2>{6, 5}));

  // In 5 x 6 blocks the pixels are square and need no pHYs.
  const formats::RgbImage big = formats::ScaleUp(image, 5, 6);
  EXPECT_EQ(big.width, 1600);
  EXPECT_EQ(big.height, 1200);
  EXPECT_EQ(big.pixelWidth, 1);
  EXPECT_EQ(big.pixelHeight, 1);
  // Opposite corners of the first block, the same for the last block of the top row, then the
  // first pixel of the block one across and one down.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {4, 5}, {1595, 0}, {1599, 5}, {5, 6}}) {
    const std::size_t at = (static_cast<std::size_t>(y) * 1600 + x) * 3;
    // Integer division finds the source pixel: x = 1595 and x = 1599 both give 319.
    const std::size_t from = (static_cast<std::size_t>(y / 6) * 320 + x / 5) * 3;
    EXPECT_EQ(std::vector<std::uint8_t>(big.rgb.begin() + at, big.rgb.begin() + at + 3),
              std::vector<std::uint8_t>(image.rgb.begin() + from, image.rgb.begin() + from + 3))
        << x << "," << y;
  }
  EXPECT_EQ(big.rgb[1595 * 3 + 1], (32 * 255 + 31) / 63);  // source pixel 319 starts at 1595
  EXPECT_EQ(big.rgb[1594 * 3 + 1], 0);
  f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(formats::WritePng(f, big, error)) << error;
  std::fclose(f);
  EXPECT_EQ(PngPixelsPerUnit(path), (std::array<png_uint_32, 2>{0, 0}));
}

}  // namespace
