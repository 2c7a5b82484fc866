/*
 * Builds and parses VGM register streams in memory, with gzip packing and a WAV header beside
 * them. For writing, VgmBuilder turns timed register writes into wait and write commands in one
 * buffer; Finish then ends the stream, puts the header in front and appends the GD3 tag, so it is
 * called once, after the last write. For reading, ParseVgm unpacks gzip input, lets ScanVgm report
 * the writes to a callback, and reads the tag last, because a bad tag does not fail the file.
 */
#include "formats/vgm.h"

#include <zlib.h>

#include <algorithm>

#include "formats/vgm_reader.h"

namespace formats {

std::string CheckYm3812Clock(std::uint32_t clock) {
  if (clock >= MinYm3812Clock && clock <= MaxYm3812Clock) return "";
  return "the YM3812 clock of " + std::to_string(clock) + " Hz is not one a YM3812 runs at (" +
         std::to_string(MinYm3812Clock) + " to " + std::to_string(MaxYm3812Clock) + " Hz)";
}

namespace {

// Overwrites four existing bytes, low byte first, and does not grow the vector: 0x151 is stored as
// 51 01 00 00.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Does no bounds check, so the caller makes sure four bytes exist at `at`. The casts come before
// the shifts so that a high top byte does not shift into the sign of an int.
std::uint32_t Get32(const std::vector<std::uint8_t>& in, std::size_t at) {
  return static_cast<std::uint32_t>(in[at]) | static_cast<std::uint32_t>(in[at + 1]) << 8 |
         static_cast<std::uint32_t>(in[at + 2]) << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
}

// A gzip file's contents, all its members; false if it is damaged or
// larger than a VGM file could sensibly be.
bool Gunzip(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out, std::string& error) {
  constexpr std::size_t Limit = 512u << 20;
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) {
    error = "cannot start decompression";
    return false;
  }
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  out.clear();
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    // Tested before each 64 KiB step, so the contents can pass the limit by less than one step
    // before being refused.
    if (out.size() >= Limit) {
      inflateEnd(&z);
      error = "compressed file expands to more than 512 MiB";
      return false;
    }
    const std::size_t have = out.size();
    out.resize(have + 65536);
    z.next_out = out.data() + have;
    z.avail_out = 65536;
    result = inflate(&z, Z_NO_FLUSH);
    // Cuts the buffer back to what inflate produced, so the next step appends directly after it.
    out.resize(have + (65536 - z.avail_out));
    if (result == Z_STREAM_END) {
      // Another member follows (files joined with cat): its data goes on
      // where the last one ended. Anything else after a member is ignored.
      if (z.avail_in < 2 || z.next_in[0] != 0x1F || z.next_in[1] != 0x8B) break;
      // Resets the decoder for a new gzip header but leaves next_in and avail_in alone, so reading
      // goes on at the next member while out keeps growing.
      inflateReset(&z);
      result = Z_OK;
      continue;
    }
    // Input used up with output room to spare means the data stopped before its end. With a full
    // output buffer the loop goes on even without input, since inflate may still hold bytes to
    // deliver.
    if (result != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) {
      inflateEnd(&z);
      error = result == Z_OK || result == Z_BUF_ERROR ? "compressed data is truncated" : "compressed data is damaged";
      return false;
    }
  }
  inflateEnd(&z);
  return true;
}

// --- GD3 texts ---------------------------------------------------------------

constexpr std::uint32_t Gd3Version = 0x100;
constexpr char32_t Replacement = 0xFFFD;

// The code points of a UTF-8 text; a malformed sequence counts as one
// replacement character per byte.
std::u32string DecodeUtf8(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the number of continuation bytes; a stray continuation byte or F8h and
    // above gives -1, which makes ok false before extra is used as a size or an index.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) ok = false;
      c = c << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not text.
    static constexpr char32_t least[4] = {0, 0x80, 0x800, 0x10000};
    // The bytes C0 80 decode to 0, below the least value of 80h for two bytes, so they are refused
    // and become two replacement characters, one for each byte.
    if (ok && (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(Replacement);
      ++i;
    } else {
      out.push_back(c);
      i += 1 + static_cast<std::size_t>(extra);
    }
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  out.push_back(static_cast<std::uint8_t>(unit >> 8 & 0xFF));
}

// A text in UTF-16LE with its terminating zero. (A zero character inside
// the text would end it early; it becomes a replacement character.)
void AppendUtf16(std::vector<std::uint8_t>& out, const std::string& text) {
  for (char32_t c : DecodeUtf8(text)) {
    if (c == 0) c = Replacement;
    if (c >= 0x10000) {
      // A code point past FFFFh becomes a surrogate pair: 1F3B5h less 10000h is F3B5h, whose upper
      // bits give D83Ch and whose low ten bits give DFB5h.
      Put16(out, 0xD800 + ((c - 0x10000) >> 10));
      Put16(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      Put16(out, c);
    }
  }
  Put16(out, 0);
}

// The tag's texts in the file's order (Tag: Gd3Tag or const Gd3Tag).
template <class Tag>
auto* Gd3Field(Tag& tag, int i) {
  // Gd3Bytes and ReadGd3 both go through this table, so a wrong order here would still survive a
  // round trip but would mislabel texts in files exchanged with other programs. The pointers are
  // const when Tag is.
  decltype(&tag.notes) fields[11] = {&tag.trackEnglish,  &tag.trackOriginal,  &tag.gameEnglish,   &tag.gameOriginal,
                                     &tag.systemEnglish, &tag.systemOriginal, &tag.authorEnglish, &tag.authorOriginal,
                                     &tag.releaseDate,   &tag.vgmBy,          &tag.notes};
  return fields[i];
}

std::vector<std::uint8_t> Gd3Bytes(const Gd3Tag& tag) {
  std::vector<std::uint8_t> out(12, 0);
  out[0] = 'G', out[1] = 'd', out[2] = '3', out[3] = ' ';
  Put32(out, 4, Gd3Version);
  for (int i = 0; i < 11; ++i) AppendUtf16(out, *Gd3Field(tag, i));
  // Filled in once the texts are there, and counts them without the 12 bytes before them: a tag of
  // eleven empty texts has length 22.
  Put32(out, 8, static_cast<std::uint32_t>(out.size() - 12));
  return out;
}

// The tag at `at`; false if there is none there or it is damaged.
bool ReadGd3(const std::vector<std::uint8_t>& f, std::uint64_t at, Gd3Tag& tag) {
  if (at + 12 > f.size() || f[at] != 'G' || f[at + 1] != 'd' || f[at + 2] != '3' || f[at + 3] != ' ') return false;
  const std::uint64_t length = Get32(f, static_cast<std::size_t>(at + 8));
  std::size_t p = static_cast<std::size_t>(at + 12);
  // Compared with the bytes left after the tag's 12-byte start, which the first check has shown to
  // exist, so the subtraction cannot wrap.
  if (length > f.size() - p) return false;
  const std::size_t end = p + static_cast<std::size_t>(length);
  const auto unit = [&](std::size_t i) { return static_cast<char32_t>(f[i] | f[i + 1] << 8); };
  tag = Gd3Tag{};
  for (int field = 0; field < 11; ++field) {
    std::string& text = *Gd3Field(tag, field);
    while (true) {
      // A text must end with its zero inside the stated length. On this failure the tag is left
      // partly filled, and ParseVgm clears it.
      if (p + 2 > end) return false;
      char32_t c = unit(p);
      p += 2;
      if (c == 0) break;
      // Joins a high and a low surrogate into one code point. A surrogate without its partner
      // becomes a replacement character, and the unit after it is read on its own.
      if (c >= 0xD800 && c <= 0xDBFF && p + 2 <= end && unit(p) >= 0xDC00 && unit(p) <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (unit(p) - 0xDC00);
        p += 2;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = Replacement;
      }
      AppendUtf8(text, c);
    }
  }
  return true;
}

}  // namespace

int VgmOperandBytes(std::uint8_t c) {
  if (c >= 0x30 && c <= 0x3F) return 1;
  // Has to stand before the 40h to 5Fh range, which contains both codes and would give them two
  // bytes. A wrong count makes a reader take operands for commands.
  if (c == 0x4F || c == 0x50) return 1;
  if (c >= 0x40 && c <= 0x5F) return 2;
  if (c >= 0xA0 && c <= 0xBF) return 2;
  if (c >= 0xC0 && c <= 0xDF) return 3;
  if (c >= 0xE0) return 4;
  switch (c) {
    case 0x90:
    case 0x91:
    case 0x95: return 4;
    case 0x92: return 5;
    case 0x93: return 10;
    case 0x94: return 1;
    // Waits such as 61h and the end command 66h land here too, so a reader must deal with them
    // before asking.
    default: return -1;
  }
}

// --- Writing -------------------------------------------------------------------

void VgmBuilder::Wait(std::uint64_t n) {
  // Picks the one-byte forms when the rest fits one, else takes up to 65535 samples at a time:
  // 70000 becomes 61 FF FF and 61 71 11, while 66270 ends in a single 62h. Zero adds nothing. The
  // callers move at_ themselves.
  while (n > 0) {
    if (n == 735) {
      data_.push_back(0x62);
      return;
    }
    if (n == 882) {
      data_.push_back(0x63);
      return;
    }
    if (n <= 16) {
      data_.push_back(static_cast<std::uint8_t>(0x70 + n - 1));
      return;
    }
    const std::uint64_t step = std::min<std::uint64_t>(n, 65535);
    data_.push_back(0x61);
    data_.push_back(static_cast<std::uint8_t>(step & 0xFF));
    data_.push_back(static_cast<std::uint8_t>(step >> 8));
    n -= step;
  }
}

void VgmBuilder::Write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
  // An equal sample needs no wait. An earlier one gets none either and lands at at_, since the
  // unsigned difference would otherwise wrap to a huge wait.
  if (sample > at_) {
    Wait(sample - at_);
    at_ = sample;
  }
  data_.push_back(0x5A);
  data_.push_back(reg);
  data_.push_back(value);
  ++writes_;
}

std::vector<std::uint8_t> VgmBuilder::Finish(std::uint64_t totalSamples, const Gd3Tag* tag) {
  // A total before the last write does not shorten the stream; at_ then stays at that write and is
  // what the header reports.
  if (totalSamples > at_) {
    Wait(totalSamples - at_);
    at_ = totalSamples;
  }
  data_.push_back(0x66);
  std::vector<std::uint8_t> file(VgmHeaderSize + data_.size(), 0);
  std::copy(data_.begin(), data_.end(), file.begin() + VgmHeaderSize);
  if (tag) {
    // Taken before the tag is appended, while the file's size is still the tag's position; the
    // offset counts from its own field at 14h.
    Put32(file, 0x14, static_cast<std::uint32_t>(file.size() - 0x14));
    for (std::uint8_t b : Gd3Bytes(*tag)) file.push_back(b);
  }
  file[0] = 'V', file[1] = 'g', file[2] = 'm', file[3] = ' ';
  // Needs the final size, so it comes after the tag.
  Put32(file, 0x04, static_cast<std::uint32_t>(file.size() - 4));
  Put32(file, 0x08, VgmVersion);
  Put32(file, 0x18, static_cast<std::uint32_t>(at_));
  // Offset from the field itself: 80h less 34h is 4Ch.
  Put32(file, 0x34, VgmHeaderSize - 0x34);
  Put32(file, 0x50, Ym3812Clock);
  return file;
}

// --- Reading -------------------------------------------------------------------

bool ParseVgm(const std::vector<std::uint8_t>& raw, VgmStream& stream, std::string& error) {
  // Declared outside the gzip branch because f refers to it for the rest of the function; a plain
  // file is read in place without a copy.
  std::vector<std::uint8_t> unpacked;
  const std::vector<std::uint8_t>* in = &raw;
  if (raw.size() >= 2 && raw[0] == 0x1F && raw[1] == 0x8B) {
    if (!Gunzip(raw, unpacked, error)) return false;
    in = &unpacked;
  }
  const std::vector<std::uint8_t>& f = *in;
  stream = VgmStream{};
  VgmMemory input(f);
  VgmInfo info;
  const auto collect = [&stream](std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
    stream.writes.push_back(VgmWrite{sample, reg, value});
  };
  if (!ScanVgm(input, collect, info, error)) {
    // Drops the writes collected before the scan failed, so a false result leaves an empty stream.
    stream = VgmStream{};
    return false;
  }
  // Assigns only the header part of stream, leaving the writes just collected untouched.
  static_cast<VgmHeader&>(stream) = info;
  // Zero means no tag. The offset is widened before 14h is added, so a value near the 32-bit limit
  // cannot wrap to a position inside the file.
  if (const std::uint32_t gd3 = Get32(f, 0x14); gd3 != 0) {
    stream.hasTag = ReadGd3(f, 0x14 + static_cast<std::uint64_t>(gd3), stream.tag);
    if (!stream.hasTag) stream.tag = Gd3Tag{};
  }
  return true;
}

std::vector<std::uint8_t> GzipCompress(const std::vector<std::uint8_t>& data) {
  z_stream z{};
  // Window bits 15 + 16: a gzip header and trailer around the deflate data.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // Room for the worst case, so that a single deflate call with Z_FINISH can complete.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  // An unfinished result comes back as an empty vector, the same as a failed start. total_out is
  // read before deflateEnd releases the state.
  out.resize(result == Z_STREAM_END ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

// --- WAV -----------------------------------------------------------------------

std::vector<std::uint8_t> WavHeader(std::uint32_t sampleRate, std::uint64_t samples) {
  std::vector<std::uint8_t> h(44, 0);
  // Two bytes a sample, capped so that adding 36 still fits 32 bits. 44,100 samples give 88,200
  // here and 88,236 in the RIFF size; a longer sound than fits gets the largest size instead of a
  // wrapped one.
  const auto dataBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(samples * 2, 0xFFFFFFFFu - 36));
  const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
  std::copy_n(tags[0], 4, h.begin());
  Put32(h, 4, 36 + dataBytes);
  std::copy_n(tags[1], 4, h.begin() + 8);
  std::copy_n(tags[2], 4, h.begin() + 12);
  Put32(h, 16, 16);  // format chunk size
  // This and the other 16-bit fields set only their low byte; the high byte is already zero.
  h[20] = 1;         // PCM
  h[22] = 1;         // mono
  Put32(h, 24, sampleRate);
  Put32(h, 28, sampleRate * 2);  // bytes per second
  h[32] = 2;                     // bytes per frame
  h[34] = 16;                    // bits per sample
  std::copy_n(tags[3], 4, h.begin() + 36);
  Put32(h, 40, dataBytes);
  return h;
}

}  // namespace formats
