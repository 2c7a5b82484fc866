// Writes the fuzzer's starting corpus: the embedded song, the dense test
// module and a module full of the format's corner cases.
#include <cstdio>
#include <string>
#include <vector>

#include "music/songdata.h"
#include "support/module_builder.h"

namespace {

using namespace musictest;

// Succeeds only if fclose does too, since buffered bytes may not fail until they are flushed
// there; the file is closed even after a short write.
bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<std::uint8_t> CornerCases() {
  ModuleBuilder m;
  m.Instrument(1, TestInstrument(false)).Instrument(2, TestInstrument(true)).Instrument(26, TestInstrument(true));
  // The fourth order entry, 7, lies past the song length of 3 and names a pattern not defined
  // here.
  m.Order({0, 1, 2, 7}).SongLength(3);
  m.Pattern(0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  m.Pattern(1, {9, 8, 7, 6, 5, 4, 3, 2, 1});
  // Tracks 11, 12 and 600 are named but never defined below.
  m.Pattern(2, {10, 11, 0, 600, 12, 1, 2, 3, 4});
  m.Track(1, {Event(1, 0, 1, 0, 47), Event(12, 7, 2, 0, 99), Command(1, 127), Command(2, 127), Empty(3),
              Event(13, 7, 31, 8, 90), Command(8, 0), Event(15, 0, 27, 3, 99)});
  m.Track(2, {Event(5, 3, 1, 4, 100), Command(9, 29), Command(9, 39), Command(9, 45), Command(9, 55), Command(9, 1),
              Command(9, 11), Command(9, 0), Command(9, 127)});
  // Parameters 3, 6 and 31 set the speed, while 0, 50 and 127 set the timer divisor, so the track
  // covers both uses of command 7.
  m.Track(3, {Event(3, 0, 1), Event(2, 0, 0, 8, 90), Command(7, 0), Command(7, 50), Command(7, 3), Command(7, 31),
              Command(7, 127), Command(7, 6)});
  m.TrackAt(4, {{20, Command(6, 70)}});
  m.TrackAt(5, {{30, Command(5, 1)}, {31, Command(6, 63)}});
  m.RawTrack(6, {0x80, 0x80, 0xBE, 0x00, 0x34, 0x12, 0xC0});
  m.Track(7, {Event(1, 0, 1, 10, 1), Command(11, 2), Command(12, 3), Command(13, 4), Command(14, 5), Command(15, 6)});
  m.TrackAt(8, {{63, Command(6, 0)}});
  m.TrackAt(9, {{10, Event(7, 4, 2, 0, 7)}, {11, Command(0, 7)}});
  // This holds only while the track's bytes end the image; data stored after them would complete
  // the record.
  m.RawTrack(10, {0x00, 0x01});  // cut off: the record runs past the end of the image
  return m.Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // The && chain stops at the first failure, leaving later seeds unwritten; the directory must
  // already exist, as fopen creates none.
  const bool ok = Write(dir + "/song.mod", std::vector<std::uint8_t>(SongData, SongData + SongSize)) &&
                  Write(dir + "/dense.mod", DenseModule()) && Write(dir + "/corners.mod", CornerCases());
  if (!ok) std::fprintf(stderr, "%s: cannot write the seeds to %s\n", argv[0], dir.c_str());
  return ok ? 0 : 1;
}
