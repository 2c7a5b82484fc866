// Writes the starting corpora of the tools' fuzzers into three
// directories: VGM files (plain, gzip-compressed in two members, with
// every kind of wait), song sources (a one-pattern song and the show's
// own), and modules (the show's song and the one-pattern song compiled).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/vgm.h"
#include "music/songdata.h"
#include "tools/songc/song.h"
#include "tools/songc/song_module.h"
#include "tools/songc/song_text.h"

namespace {

bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<std::uint8_t> Notes() {
  formats::VgmBuilder b;
  b.Write(0, 0x01, 0x20);
  b.Write(0, 0x20, 0x01);
  b.Write(0, 0x40, 0x10);
  b.Write(0, 0x60, 0xF0);
  b.Write(0, 0x80, 0x77);
  b.Write(0, 0xA0, 0x98);
  b.Write(0, 0xB0, 0x31);
  b.Write(735, 0xB0, 0x11);
  b.Write(735 + 882, 0xB0, 0x31);
  b.Write(735 + 882 + 16, 0xB0, 0x11);
  return b.Finish(3000);
}

std::string SmallSong() {
  std::string s =
      "title \"t\"\nauthor \"a\"\ninstrument 1 \"low\" 20 00 E1 30 00 01 0E F0 00 00 00\n"
      "order 0\npattern 0 5 5 5 5 5 5 5 5 5\ntrack 5\n00 C-2 01 ...\n01 raw 05 F2 E5\n";
  for (int r = 2; r < 64; ++r) {
    char row[32];
    std::snprintf(row, sizeof row, "%02d ... .. ...%s\n", r, r == 40 ? " split" : "");
    s += row;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s VGM-DIR SONG-DIR MODULE-DIR SONG-SOURCE\n", argv[0]);
    return 2;
  }
  const std::string vgm = argv[1], song = argv[2], module = argv[3];
  std::ifstream in(argv[4], std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  const std::vector<std::uint8_t> notes = Notes();
  std::vector<std::uint8_t> twoMembers =
      formats::GzipCompress(std::vector<std::uint8_t>(notes.begin(), notes.begin() + 100));
  const std::vector<std::uint8_t> rest =
      formats::GzipCompress(std::vector<std::uint8_t>(notes.begin() + 100, notes.end()));
  twoMembers.insert(twoMembers.end(), rest.begin(), rest.end());

  const std::string small = SmallSong();
  songc::Song parsed;
  std::vector<songc::Diagnostic> errors;
  std::vector<std::uint8_t> smallModule;
  songc::PackStats stats;
  if (!songc::ParseSong(small, parsed, errors) || !songc::PackSong(parsed, smallModule, stats, errors)) {
    std::fprintf(stderr, "%s: the small song does not compile\n", argv[0]);
    return 1;
  }
  const bool ok = !source.empty() && Write(vgm + "/notes.vgm", notes) && Write(vgm + "/notes.vgz", twoMembers) &&
                  Write(song + "/small.song", std::vector<std::uint8_t>(small.begin(), small.end())) &&
                  Write(song + "/show.song", std::vector<std::uint8_t>(source.begin(), source.end())) &&
                  Write(module + "/small.bin", smallModule) &&
                  Write(module + "/show.bin", std::vector<std::uint8_t>(SongData, SongData + SongSize));
  if (!ok) std::fprintf(stderr, "%s: cannot write the seeds\n", argv[0]);
  return ok ? 0 : 1;
}
