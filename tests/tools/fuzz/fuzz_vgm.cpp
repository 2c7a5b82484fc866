// Reads arbitrary bytes as a VGM file the way oplrender does (through a
// file, in two passes) and renders short streams. Besides the sanitizers'
// own checks, every run verifies:
//   - the streaming reader takes exactly the files the whole-file parser
//     takes, with the same clock, length and writes;
//   - its two passes over one file agree;
//   - the renderer hands out exactly the number of samples the header of
//     the WAV file is written with.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/vgm.h"
#include "formats/vgm_reader.h"
#include "tests/support/invariant.h"
#include "tools/oplrender/render.h"

namespace {

// Streams longer than this are checked but not rendered (the chip's time
// would swamp the search).
constexpr std::uint64_t MaxRenderedVgmSamples = formats::VgmSampleRate / 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("vgm", MFD_CLOEXEC);
  Check(fd >= 0, "memfd_create");
  Check(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size), "write");
  ::lseek(fd, 0, SEEK_SET);

  formats::VgmFile source;
  std::string error;
  Check(source.Adopt(fd, error), "a memory file is a regular file");
  std::vector<formats::VgmWrite> writes;
  formats::VgmInfo info;
  const bool taken = formats::ScanVgm(
      source,
      [&](std::uint64_t s, std::uint8_t r, std::uint8_t v) {
        writes.push_back({s, r, v});
      },
      info, error);

  formats::VgmStream whole;
  std::string wholeError;
  const bool wholeTaken = formats::ParseVgm(std::vector<std::uint8_t>(data, data + size), whole, wholeError);
  Check(taken == wholeTaken, "both readers take the same files");
  if (!taken) {
    Check(!error.empty(), "a refusal gives its reason");
    return 0;
  }
  Check(info.clock == whole.clock && info.streamSamples == whole.streamSamples &&
            info.headerSamples == whole.headerSamples && info.version == whole.version,
        "both readers find the same header and length");
  Check(writes.size() == whole.writes.size() && info.writes == writes.size(), "both readers find the same writes");
  for (std::size_t i = 0; i < writes.size(); ++i) {
    Check(writes[i].sample == whole.writes[i].sample && writes[i].reg == whole.writes[i].reg &&
              writes[i].value == whole.writes[i].value,
          "both readers find the same writes");
  }
  if (info.streamSamples > MaxRenderedVgmSamples) return 0;

  // The second pass, rendering, as oplrender makes it.
  Check(source.Rewind(error), "rewind");
  for (const int rate : {48000, 49716}) {
    std::uint64_t handed = 0;
    oplrender::Renderer renderer(info.clock, rate, [&](std::int16_t*, std::size_t count) { handed += count; });
    formats::VgmInfo again;
    Check(source.Rewind(error), "rewind");
    Check(formats::ScanVgm(
              source, [&](std::uint64_t s, std::uint8_t r, std::uint8_t v) { renderer.Write(s, r, v); }, again, error),
          "the second pass takes the file the first took");
    Check(again.streamSamples == info.streamSamples && again.writes == info.writes, "both passes agree");
    renderer.Finish(info.streamSamples);
    const std::uint64_t expected = oplrender::RenderedSamples(info.clock, info.streamSamples, rate);
    Check(renderer.SamplesOut() == expected && handed == expected, "the rendered length is the announced one");
  }
  return 0;
}
