// seedsprout-dospack INPUT OUTPUT: packs the DOS program's bytes in the
// format its start-up unpacks (lz.h), and checks that they unpack again.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tools/dospack/lz.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: seedsprout-dospack INPUT OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "seedsprout-dospack: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<std::uint8_t> packed = dospack::Pack(data);
  if (dospack::Unpack(packed, data.size()) != data) {
    std::fprintf(stderr, "seedsprout-dospack: %s does not unpack to itself\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "seedsprout-dospack: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
