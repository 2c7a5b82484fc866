// The MP4 encoder, fed directly: what ffmpeg makes of its frames and sound.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/y4m.h"
#include "support/child_process.h"
#include "tools/capture/mp4.h"
#include "tools/capture/progress.h"
#include "tools/capture/yuv420.h"

namespace {

std::string Temp(const std::string& name) { return ::testing::TempDir() + "/mp4_test_" + name; }

std::string Probe(const std::string& path) {
  return Shell(
      "ffprobe -v error -show_entries "
      "stream=codec_name,profile,width,height,pix_fmt,sample_aspect_ratio,r_frame_rate,color_range,"
      "color_space,color_primaries,sample_rate,channels:format=duration -of compact '" +
      path + "' 2>&1");
}

// A frame of 16 vertical bars in 16 grey levels, in graphics mode.
pc::DisplayedFrame Bars() {
  pc::DisplayedFrame frame;
  frame.mode = pc::GraphicsMode;
  for (std::size_t i = 0; i < pc::VideoMemorySize; ++i) frame.pixels[i] = static_cast<std::uint8_t>((i % 320) / 20);
  for (int c = 0; c < 16; ++c) {
    for (int k = 0; k < 3; ++k) frame.dac[c * 3 + k] = static_cast<std::uint8_t>(c * 4);
  }
  return frame;
}

// Two seconds of frames and of a 440 Hz tone at the chip's rate.
bool EncodeTwoSeconds(capture::Mp4Encoder& encoder) {
  const pc::DisplayedFrame frame = Bars();
  std::vector<std::int16_t> tone(opl2::SampleRate / 70);
  std::size_t phase = 0;
  for (int f = 0; f < 140; ++f) {
    for (auto& s : tone) s = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * phase++ / opl2::SampleRate));
    encoder.ChipSamples(tone.data(), tone.size());
    if (!encoder.WriteFrame(frame)) return false;
  }
  return true;
}

TEST(Mp4Encoder, WritesH264At1600x1200With70FpsAndAacSound) {
  const std::string path = Temp("bars.mp4");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  capture::Mp4Encoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Start(fd, error)) << error;
  ASSERT_TRUE(EncodeTwoSeconds(encoder));
  ASSERT_TRUE(encoder.Finish(error)) << error;
  ::close(fd);
  const std::string probe = Probe(path);
  EXPECT_NE(probe.find("stream|codec_name=h264|profile=High|width=1600|height=1200|sample_aspect_ratio=1:1|"
                       "pix_fmt=yuv420p|color_range=tv|color_space=smpte170m|color_primaries=smpte170m|"
                       "r_frame_rate=70/1"),
            std::string::npos)
      << probe;
  EXPECT_NE(probe.find("stream|codec_name=aac|profile=LC|sample_rate=48000|channels=1"), std::string::npos) << probe;
  double duration = 0;
  const auto at = probe.find("duration=");
  ASSERT_NE(at, std::string::npos) << probe;
  duration = std::stod(probe.substr(at + 9));
  EXPECT_NEAR(duration, 2.0, 0.03) << probe;

  // Each source pixel is an even 5 x 6 block: bar 1 (DAC 4) covers columns
  // 100..199 exactly, bar 2 starts at 200. The luma plane of one frame as
  // decoded, in its own limited range:
  const std::string luma =
      Shell("ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
  ASSERT_EQ(luma.size(), 1600u * 1200u * 3 / 2);
  auto y = [&](int x) { return static_cast<int>(static_cast<unsigned char>(luma[600 * 1600 + x])); };
  EXPECT_NEAR(y(0), 16, 2);
  EXPECT_NEAR(y(150), y(101), 2);
  EXPECT_NEAR(y(150), y(198), 2);
  EXPECT_GT(y(201), y(198) + 8);
  EXPECT_NEAR(y(1599), formats::RgbToYCbCr(243, 243, 243)[0], 2);  // DAC 60
}

TEST(Mp4Encoder, StandardOutputAndPipesGetAFragmentedFile) {
  const std::string path = Temp("piped.mp4");
  // A pipe, read by cat into the file.
  std::FILE* reader = ::popen(("cat > '" + path + "'").c_str(), "w");
  ASSERT_NE(reader, nullptr);
  capture::Mp4Encoder encoder;
  std::string error;
  ASSERT_TRUE(encoder.Start(::fileno(reader), error)) << error;
  ASSERT_TRUE(EncodeTwoSeconds(encoder));
  ASSERT_TRUE(encoder.Finish(error)) << error;
  ::pclose(reader);
  const std::string probe = Probe(path);
  EXPECT_NE(probe.find("width=1600|height=1200"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
  const std::string boxes = Shell("grep -c moof '" + path + "'");
  EXPECT_NE(boxes, "0\n") << "a fragmented MP4 has movie fragments";
}

TEST(Mp4Encoder, SaysWhenFfmpegIsMissingOrFails) {
  capture::Mp4Encoder missing;
  std::string error;
  const int fd = ::open("/dev/null", O_WRONLY);
  EXPECT_FALSE(missing.Start(fd, error, "seedsprout-no-such-ffmpeg"));
  EXPECT_NE(error.find("ffmpeg"), std::string::npos) << error;
  EXPECT_NE(error.find("not found"), std::string::npos) << error;

  // A program that takes no input and fails: the frames are refused, and
  // Finish reports it rather than a finished file.
  capture::Mp4Encoder failing;
  ASSERT_TRUE(failing.Start(fd, error, "false")) << error;
  const pc::DisplayedFrame frame = Bars();
  bool refused = false;
  for (int f = 0; f < 2000 && !refused; ++f) refused = !failing.WriteFrame(frame);
  EXPECT_TRUE(refused);
  EXPECT_FALSE(failing.Finish(error));
  EXPECT_NE(error.find("ffmpeg"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  ::close(fd);
}

long JsonField(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\": ");
  return at == std::string::npos ? -1 : std::stol(json.substr(at + key.size() + 4));
}

TEST(CaptureMp4, AShortShowPlaysBackWithEveryFrameAndItsSound) {
  const std::string mp4 = Temp("short.mp4"), report = Temp("short.json");
  ChildOptions o;
  o.args = {"--mp4", mp4, "--report", report, "--key-at", "150"};
  const ChildResult r = RunChild(SEEDSPROUT_CAPTURE, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::ifstream in(report);
  const std::string json{std::istreambuf_iterator<char>(in), {}};
  const long frames = JsonField(json, "frames");
  ASSERT_GT(frames, 100) << json;
  const std::string probe = Shell(
      "ffprobe -v error -count_frames -show_entries "
      "stream=codec_name,width,height,r_frame_rate,nb_read_frames,duration -of compact '" +
      mp4 + "' 2>&1");
  EXPECT_NE(probe.find("stream|codec_name=h264|width=1600|height=1200|r_frame_rate=70/1|duration=" +
                       std::to_string(frames / 70)),
            std::string::npos)
      << probe;
  EXPECT_NE(probe.find("|nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("stream|codec_name=aac|"), std::string::npos) << probe;
  // The sound lasts as long as the pictures, and the 50 ms the capture
  // keeps after the end.
  const auto audioAt = probe.find("codec_name=aac");
  const auto durationAt = probe.find("duration=", audioAt);
  ASSERT_NE(durationAt, std::string::npos) << probe;
  EXPECT_NEAR(std::stod(probe.substr(durationAt + 9)), frames / 70.0 + 0.05, 0.03) << probe;

  // Named as players list it, and playable before it is all loaded: the
  // index comes before the pictures and the sound.
  const std::string tags =
      Shell("ffprobe -v error -show_entries format_tags=title,artist,date -of compact '" + mp4 + "'");
  EXPECT_EQ(tags, "format|tag:title=Seed Sprout|tag:artist=Bloom|tag:date=2026\n");
  std::ifstream file(mp4, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  ASSERT_NE(bytes.find("mdat"), std::string::npos);
  EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
}

// The frames of a short run in graphics mode: bars in 16 grey levels, and
// the first bar's level telling which frame it is.
std::vector<pc::DisplayedFrame> NumberedFrames(int count) {
  std::vector<pc::DisplayedFrame> frames(static_cast<std::size_t>(count), Bars());
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) frames[static_cast<std::size_t>(i)].dac[k] = static_cast<std::uint8_t>(2 * i % 64);
  }
  return frames;
}

TEST(Mp4Encoder, EverySizeAndRateDecodesWithWholeBlocksAndTheFrameOnScreen) {
  const std::vector<pc::DisplayedFrame> frames = NumberedFrames(14);
  for (const capture::VideoSize size : capture::VideoSizes) {
    for (const int fps : {70, 60}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " at " + std::to_string(fps));
      const std::string path = Temp("sized.mp4");
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      capture::VideoSettings settings;
      settings.size = size;
      settings.fps = fps;
      capture::Mp4Encoder encoder(settings);
      std::string error;
      ASSERT_TRUE(encoder.Start(fd, error)) << error;
      // Each frame with its sound, as the capture gives them: ffmpeg takes
      // the two side by side.
      const std::vector<std::int16_t> silence(opl2::SampleRate / 70);
      for (const pc::DisplayedFrame& frame : frames) {
        encoder.ChipSamples(silence.data(), silence.size());
        ASSERT_TRUE(encoder.WriteFrame(frame));
      }
      ASSERT_TRUE(encoder.Finish(error)) << error;
      ::close(fd);
      const std::string probe = Probe(path);
      EXPECT_NE(probe.find("width=" + std::to_string(size.width) + "|height=" + std::to_string(size.height) +
                           "|sample_aspect_ratio=1:1|pix_fmt=yuv420p"),
                std::string::npos)
          << probe;
      EXPECT_NE(probe.find("r_frame_rate=" + std::to_string(fps) + "/1"), std::string::npos) << probe;

      const std::size_t w = static_cast<std::size_t>(size.width), h = static_cast<std::size_t>(size.height);
      const std::string decoded = Shell("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
      const std::size_t frameBytes = w * h * 3 / 2;
      const std::size_t outputs = (frames.size() * static_cast<std::size_t>(fps) + 69) / 70;
      ASSERT_EQ(decoded.size(), outputs * frameBytes);
      const int blockWidth = size.width / 320;
      for (std::size_t k = 0; k < outputs; ++k) {
        auto y = [&](std::size_t x) {
          return static_cast<int>(static_cast<unsigned char>(decoded[k * frameBytes + h / 2 * w + x]));
        };
        // Output frame k shows displayed frame k * 70 / fps.
        const std::size_t shown = k * 70 / static_cast<std::size_t>(fps);
        const int level = 2 * static_cast<int>(shown) % 64;
        const int grey = pc::DacTo8Bit(static_cast<std::uint8_t>(level));
        EXPECT_NEAR(y(static_cast<std::size_t>(10 * blockWidth)), formats::RgbToYCbCr(grey, grey, grey)[0], 2) << k;
        // Bar 1 ends and bar 2 begins where the blocks of source columns 39
        // and 40 meet.
        const std::size_t edge = static_cast<std::size_t>(40 * blockWidth);
        EXPECT_NEAR(y(edge - 2), y(edge - blockWidth * 10), 2) << k;
        EXPECT_GT(y(edge + 1), y(edge - 2) + 8) << k;
      }
    }
  }
}

TEST(CaptureMp4, TheNameGivesTheContainer) {
  for (const auto& [name, format] :
       {std::pair{"show.mkv", "matroska,webm"}, std::pair{"show.MOV", "mov,mp4,m4a,3gp,3g2,mj2"}}) {
    const std::string path = Temp(name);
    ChildOptions o;
    o.args = {"--mp4", path, "--key-at", "0"};
    const ChildResult r = RunChild(SEEDSPROUT_CAPTURE, o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Shell("ffprobe -v error -show_entries format=format_name -of compact '" + path + "'"),
              std::string("format|format_name=") + format + "\n");
    if (std::string(name) == "show.MOV") {
      // A QuickTime file, not an MP4 one under another name.
      std::ifstream file(path, std::ios::binary);
      std::string head(12, '\0');
      file.read(head.data(), 12);
      EXPECT_EQ(head.substr(4), "ftypqt  ");
    }
  }
  EXPECT_EQ(capture::ContainerFor("a.mp4"), capture::Container::Mp4);
  EXPECT_EQ(capture::ContainerFor("-"), capture::Container::Mp4);
  EXPECT_EQ(capture::ContainerFor("a.Mkv"), capture::Container::Matroska);
  EXPECT_EQ(capture::ContainerFor("a.mov"), capture::Container::QuickTime);
  for (const char* refused : {"a.avi", "mp4", "a.mp4/b", "a.mp4.", "dir.mp4/x", ".mkv/"}) {
    EXPECT_EQ(capture::ContainerFor(refused), std::nullopt) << refused;
  }
}

// A show longer than one of the pieces the MP4 is encoded in side by
// side: the joined file has every frame once, in order, and the frames on
// both sides of the join are the show's.
TEST(CaptureMp4, ThePiecesJoinIntoEveryFrameOnceAndInOrder) {
  const std::string mp4 = Temp("pieces.mp4"), y4m = Temp("pieces.y4m"), report = Temp("pieces.json");
  ChildOptions o;
  o.args = {"--mp4", mp4, "--video", y4m, "--report", report, "--key-at", "560"};
  const ChildResult r = RunChild(SEEDSPROUT_CAPTURE, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::ifstream in(report);
  const std::string json{std::istreambuf_iterator<char>(in), {}};
  const long frames = JsonField(json, "frames");
  ASSERT_GT(frames, 760) << "more than one piece of 700 frames";
  const std::string probe = Shell(
      "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames,duration -of compact '" +
      mp4 + "' 2>&1");
  EXPECT_NE(probe.find("|nb_read_frames=" + std::to_string(frames) + "\n"), std::string::npos) << probe;
  EXPECT_NEAR(std::stod(probe.substr(probe.find("duration=") + 9)), frames / 70.0, 0.001) << probe;

  // Frames 690 to 709 as decoded, against the show's own frames made the
  // same way: each closest to its own frame.
  const capture::Yuv420Scaler scaler(capture::VideoSize{});
  const std::string decoded = Shell("ffmpeg -v error -i '" + mp4 +
                                    "' -vf select='between(n\\,690\\,709)' -vsync 0 -f rawvideo -pix_fmt yuv420p - "
                                    "2>/dev/null");
  ASSERT_EQ(decoded.size(), 20 * scaler.FrameBytes());
  std::ifstream video(y4m, std::ios::binary);
  const std::size_t header = std::strlen("YUV4MPEG2 W320 H200 F70:1 Ip A5:6 C444 XCOLORRANGE=LIMITED\n");
  std::vector<std::vector<std::uint8_t>> exact;
  for (int n = 689; n <= 710; ++n) {
    std::vector<std::uint8_t> planes(3 * 64000), frame(scaler.FrameBytes());
    video.seekg(static_cast<std::streamoff>(header + static_cast<std::size_t>(n) * (6 + planes.size()) + 6));
    video.read(reinterpret_cast<char*>(planes.data()), static_cast<std::streamsize>(planes.size()));
    scaler.Scale(planes.data(), frame.data());
    exact.push_back(frame);
  }
  auto distance = [&](int k, const std::vector<std::uint8_t>& e) {
    long sum = 0;
    for (std::size_t i = 0; i < e.size(); ++i)
      sum += std::abs(static_cast<unsigned char>(decoded[k * e.size() + i]) - e[i]);
    return static_cast<double>(sum) / static_cast<double>(e.size());
  };
  for (int k = 0; k < 20; ++k) {
    const double own = distance(k, exact[static_cast<std::size_t>(k + 1)]);
    EXPECT_LT(own, 1.0) << "frame " << 690 + k;
    for (const int other : {k, k + 2}) {
      EXPECT_LE(own, distance(k, exact[static_cast<std::size_t>(other)]))
          << "frame " << 690 + k << " is closer to frame " << 689 + other;
    }
  }
}

// `--video -` feeds another program through a pipe: ffmpeg reads every
// frame at 70 fps in the 5:6 pixel shape, and both ends finish cleanly.
TEST(CaptureVideo, StandardOutputPipesIntoFfmpeg) {
  const std::string mkv = Temp("piped.mkv"), report = Temp("piped.json");
  std::remove(mkv.c_str());
  const std::string folder = Temp("piped");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string status =
      Shell("cd '" + folder + "' && bash -c \"set -o pipefail; '" + SEEDSPROUT_CAPTURE +
            "' --video - --key-at 100 --report '" + report + "' | ffmpeg -v error -nostdin -i - -c:v ffv1 -y '" + mkv +
            "' && echo piped\"; ls -A 2>&1");
  EXPECT_EQ(status, "piped\n") << status;  // and nothing left in the folder, no file named "-"
  std::ifstream in(report);
  const std::string json{std::istreambuf_iterator<char>(in), {}};
  const long frames = JsonField(json, "frames");
  ASSERT_GT(frames, 50) << json;
  const std::string probe = Shell(
      "ffprobe -v error -count_frames -show_entries "
      "stream=width,height,sample_aspect_ratio,r_frame_rate,nb_read_frames -of compact '" +
      mkv + "' 2>&1");
  EXPECT_EQ(probe, "stream|width=320|height=200|sample_aspect_ratio=5:6|r_frame_rate=70/1|nb_read_frames=" +
                       std::to_string(frames) + "\n");
}

TEST(CaptureMp4, AnFfmpegThatCannotRunIsReportedBeforeTheShow) {
  const std::string mp4 = Temp("nowhere.mp4");
  ChildOptions o;
  o.args = {"--mp4", mp4};
  o.env["PATH"] = "/nonexistent";
  const ChildResult r = RunChild(SEEDSPROUT_CAPTURE, o);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.rfind("seedsprout-capture: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_LT(r.seconds, 1.0);
  EXPECT_FALSE(std::ifstream(mp4).good());
}

// With too few descriptors to give ffmpeg its inputs and output, the
// reason is one line that names it, before the show, and no file is made.
TEST(CaptureMp4, TooFewDescriptorsAreSaidAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour checker tests whether memory can be read
  // through a pipe of its own; without a descriptor for it, it reports
  // every object it checks as invalid.
  GTEST_SKIP() << "a sanitizer's own checks need descriptors of their own";
#endif
  const std::string mp4 = Temp("few.mp4");
  for (int limit = 8; limit <= 14; ++limit) {
    SCOPED_TRACE(limit);
    ChildOptions o;
    o.args = {"--nofile=" + std::to_string(limit), SEEDSPROUT_CAPTURE, "--mp4", mp4};
    // The leak checker of a sanitizer build needs descriptors of its own.
    o.env["ASAN_OPTIONS"] = "detect_leaks=0";
    const ChildResult r = RunChild("/usr/bin/prlimit", o);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "seedsprout-capture: cannot start ffmpeg: too many open files (see ulimit -n)\n");
    EXPECT_FALSE(std::ifstream(mp4).good());
  }
}

TEST(Progress, ReachesOneHundredOnATerminalAndInALog) {
  for (const bool terminal : {true, false}) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    capture::Progress progress(out, terminal, 7601);
    for (std::int64_t tick = 0; tick <= 7601; ++tick) progress.Update(tick);
    progress.Done();
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    if (terminal) {
      EXPECT_NE(text.find("] 100%  tick 7601 of 7601\n"), std::string::npos) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
      EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 101);  // 0..100
    } else {
      // A line at 0, 5, ..., 95 and 100: 21 lines, no carriage returns.
      EXPECT_EQ(text.find('\r'), std::string::npos);
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21) << text;
      EXPECT_EQ(text.substr(0, text.find('\n')), "  0%  tick 0 of 7601");
      EXPECT_NE(text.find("\n  5%  tick 381 of 7601\n"), std::string::npos) << text;
      EXPECT_NE(text.find("\n100%  tick 7601 of 7601\n"), std::string::npos) << text;
    }
  }
}

TEST(Progress, AnMp4sLinesSayTheTimeTakenAndAnEstimate) {
  for (const bool terminal : {true, false}) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    double now = 100;
    capture::Progress progress(out, terminal, 1000, 25);
    progress.ShowTimes([&] { return now; });
    progress.Update(0);
    now += 20;  // a quarter in 20 s: a minute to go
    progress.Update(250);
    now += 65;  // three quarters in 85 s
    progress.Update(750);
    now += 40;
    progress.Done();
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    EXPECT_NE(text.find("  0%  tick 0 of 1000  0:00 elapsed, estimating"), std::string::npos) << text;
    EXPECT_NE(text.find(" 25%  tick 250 of 1000  0:20 elapsed, about 1:00 to go"), std::string::npos) << text;
    EXPECT_NE(text.find(" 75%  tick 750 of 1000  1:25 elapsed, about 0:28 to go"), std::string::npos) << text;
    EXPECT_NE(text.find("100%  tick 750 of 1000  2:05 elapsed"), std::string::npos) << text;
    EXPECT_EQ(text.find("to go", text.find("100%")), std::string::npos) << "no estimate once done";
  }
}

}  // namespace
