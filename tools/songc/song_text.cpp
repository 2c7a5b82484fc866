// The text side of the song compiler: lines, tokens, the parser and the
// writer of the notation.
#include "tools/songc/song_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "tools/songc/song_module.h"

namespace songc {

namespace {

// The index is the note field minus one: NoteField stores index + 1 and WriteSong looks up note -
// 1. Each name has two characters, so a note with its octave digit has three.
constexpr std::array<const char*, 12> NoteNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                   "F#", "G-", "G#", "A-", "A#", "B-"};

// --- Lines and tokens ---------------------------------------------------------

struct Token {
  std::string text;
  // Kept because a quoted "12" is a string, not a number; ParseNumber and ParseHexByte refuse it.
  bool quoted = false;
};

// Splits one line into words and quoted strings, dropping a comment that
// starts with ';' outside quotes. Quoted strings take \\, \" and \xHH.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // Strings are consumed whole further down, so a ';' seen here is outside quotes.
    if (c == ';') break;
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    Token token;
    if (c == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          token.text += d;
          continue;
        }
        // A backslash as the last character leaves the string open, and it is reported as missing
        // its closing quote.
        if (i >= line.size()) break;
        const char e = line[i++];
        if (e == '\\' || e == '"') {
          token.text += e;
        } else if (e == 'x' && i + 2 <= line.size() && std::isxdigit(static_cast<unsigned char>(line[i])) &&
                   std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
          // Exactly two digits are taken: \x41 adds 'A', and \x412 adds 'A' followed by '2'.
          token.text += static_cast<char>(std::stoi(std::string(line.substr(i, 2)), nullptr, 16));
          i += 2;
        } else {
          error = "unknown escape in a string (use \\\\, \\\" or \\xHH)";
          return false;
        }
      }
      if (!closed) {
        error = "string without its closing quote";
        return false;
      }
    } else {
      // A quote ends a word just as a space does, so ab"cd" gives the word ab and the string cd.
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != ';' &&
             line[i] != '"') {
        token.text += line[i++];
      }
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

// Decimal digits only, without a sign. Six characters at most keep std::stol within a long. Only
// the upper bound is tested, so callers that cannot take 0 check for it themselves. value may have
// been set even when the result is false.
bool ParseNumber(const Token& t, long max, long& value) {
  if (t.quoted || t.text.empty() || t.text.size() > 6) return false;
  for (char c : t.text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  value = std::stol(t.text);
  return value <= max;
}

// Both digits are required: 07 is accepted, 7 is not.
bool ParseHexByte(const Token& t, std::uint8_t& value) {
  if (t.quoted || t.text.size() != 2 || !std::isxdigit(static_cast<unsigned char>(t.text[0])) ||
      !std::isxdigit(static_cast<unsigned char>(t.text[1]))) {
    return false;
  }
  value = static_cast<std::uint8_t>(std::stoi(t.text, nullptr, 16));
  return true;
}

// --- The parser -----------------------------------------------------------------

class Parser {
 public:
  // Both are references, so the song is filled in place and must outlive the parser. Errors are
  // collected while parsing goes on, which lets one pass report many of them.
  Parser(Song& song, std::vector<Diagnostic>& errors) : song_(song), errors_(errors) {}

  // Takes one source line at a time, in order, because rows belong to the track opened before
  // them. The handlers called here leave their findings in the song or in the error list.
  void Line(int number, std::string_view text) {
    line_ = number;
    std::vector<Token> tokens;
    std::string error;
    if (!Tokenize(text, tokens, error)) return Error(error);
    // Blank and comment lines return before CloseTrack, so they may stand between the rows of a
    // track.
    if (tokens.empty()) return;
    const Token& first = tokens[0];
    // Rows are recognised by their leading digit. This test has to come before CloseTrack, or the
    // first row would end its own track.
    if (!first.quoted && !first.text.empty() && std::isdigit(static_cast<unsigned char>(first.text[0]))) {
      return RowLine(tokens);
    }
    if (first.quoted) return Error("a line starts with a keyword or a row number, not a string");
    // Any keyword line ends the open track, even one with an unknown keyword; this is where
    // missing rows are noticed.
    CloseTrack();
    const std::string& word = first.text;
    if (word == "title") return Text(tokens, song_.title, seenTitle_);
    if (word == "author") return Text(tokens, song_.author, seenAuthor_);
    if (word == "size") return Size(tokens);
    if (word == "padding") return Padding(tokens);
    if (word == "instrument") return InstrumentLine(tokens);
    if (word == "order") return Order(tokens);
    if (word == "length") return Length(tokens);
    if (word == "pattern") return PatternLine(tokens);
    if (word == "track") return TrackLine(tokens);
    Error("unknown keyword '" + word + "'");
  }

  // Must be called once after the last line. The final track has no keyword after it to close it,
  // and CloseTrack needs it to be still the last in the list, so it runs before the sort.
  void End() {
    CloseTrack();
    // Without a length line the song plays all the order entries given. Deciding this at the end
    // lets length stand before or after the order lines.
    if (!lengthGiven_) song_.songLength = static_cast<int>(orderCount_);
    // The text may define tracks in any order, but the module's records must be in increasing
    // number.
    std::sort(song_.tracks.begin(), song_.tracks.end(),
              [](const Track& a, const Track& b) { return a.number < b.number; });
  }

 private:
  // Returns nothing, so the void handlers can report and leave in one statement. The field readers
  // return bool and have to return false separately.
  void Error(const std::string& message) { errors_.push_back({line_, message}); }

  void Text(const std::vector<Token>& t, std::array<std::uint8_t, TitleSize>& field, bool& seen) {
    if (seen) return Error(t[0].text + " given twice");
    // Set before the checks, so a second line counts as a repeat even when the first was wrong.
    seen = true;
    if (t.size() != 2 || !t[1].quoted) return Error(t[0].text + " takes one quoted string");
    if (t[1].text.size() > TitleSize) {
      return Error(Message("%s is %zu bytes long; the field holds %d", t[0].text.c_str(), t[1].text.size(), TitleSize));
    }
    // Shorter text is filled up with zeros, the same bytes WriteSong trims off the end.
    field.fill(0);
    std::copy(t[1].text.begin(), t[1].text.end(), field.begin());
  }

  void Size(const std::vector<Token>& t) {
    long v = 0;
    if (t.size() != 2 || !ParseNumber(t[1], 65535, v)) return Error("size takes a byte count up to 65535");
    // PackSong pads or refuses the song to meet this value. If size is given more than once, the
    // last one counts.
    song_.size = static_cast<std::size_t>(v);
    song_.sizeLine = line_;
  }

  void Padding(const std::vector<Token>& t) {
    long v = 0;
    if (t.size() != 2 || !ParseNumber(t[1], 65535, v)) return Error("padding takes a byte count");
    // This has an effect only together with size, as PackSong does no padding without one.
    song_.padding = static_cast<std::size_t>(v);
  }

  void InstrumentLine(const std::vector<Token>& t) {
    long n = 0;
    if (t.size() < 2 || !ParseNumber(t[1], InstrumentCount, n) || n < 1) {
      return Error(Message("instrument takes a number 1..%d", InstrumentCount));
    }
    if (seenInstruments_.count(n)) return Error(Message("instrument %ld defined twice", n));
    seenInstruments_.insert(n);
    Instrument& ins = song_.instruments[static_cast<std::size_t>(n - 1)];
    ins.line = line_;
    std::string name;
    std::size_t i = 2;
    // A name may be given in several quoted parts, joined by one NamePad byte each: "AB" "CD"
    // gives five bytes. After the loop i is the index of the first register byte.
    for (bool firstPart = true; i < t.size() && t[i].quoted; ++i, firstPart = false) {
      if (!firstPart) name += static_cast<char>(NamePad);
      name += t[i].text;
    }
    if (i == 2) return Error("instrument needs a name in quotes (\"\" for none)");
    if (name.size() > InstrumentNameSize) {
      return Error(
          Message("instrument %ld's name is %zu bytes long; the field holds %d", n, name.size(), InstrumentNameSize));
    }
    // The rest of the field gets the pad byte, so the name "" leaves a field made of nothing else.
    ins.name.fill(NamePad);
    std::copy(name.begin(), name.end(), ins.name.begin());
    // The count is checked before any register is read, so the loop below cannot run past the
    // tokens.
    if (t.size() - i != InstrumentRegisterCount) {
      return Error(Message("instrument %ld needs %d register bytes after its name, found %zu", n,
                           InstrumentRegisterCount, t.size() - i));
    }
    for (std::size_t r = 0; r < InstrumentRegisterCount; ++r, ++i) {
      if (!ParseHexByte(t[i], ins.registers[r])) {
        return Error("register byte '" + t[i].text + "' is not two hex digits");
      }
    }
  }

  void Order(const std::vector<Token>& t) {
    // Several order lines continue one list. The first line's number is kept for messages about
    // the order.
    if (song_.orderLine == 0) song_.orderLine = line_;
    for (std::size_t i = 1; i < t.size(); ++i) {
      long v = 0;
      if (!ParseNumber(t[i], 255, v)) return Error("order entry '" + t[i].text + "' is not a pattern number");
      // Tested before the store, so a 129th entry is an error rather than a write past the list.
      if (orderCount_ == OrderPositions) return Error(Message("the order list holds %d positions", OrderPositions));
      song_.orderList[orderCount_++] = static_cast<std::uint8_t>(v);
    }
  }

  void Length(const std::vector<Token>& t) {
    long v = 0;
    if (t.size() != 2 || !ParseNumber(t[1], OrderPositions, v) || v < 1) {
      return Error(Message("length takes a number of order positions 1..%d", OrderPositions));
    }
    song_.songLength = static_cast<int>(v);
    lengthGiven_ = true;
  }

  void PatternLine(const std::vector<Token>& t) {
    long n = 0;
    if (t.size() < 2 || !ParseNumber(t[1], 255, n)) return Error("pattern takes a number 0..255");
    // The number on the line is only a check: a pattern's number is its place in the list, so the
    // next one must equal the current size.
    if (static_cast<std::size_t>(n) != song_.patterns.size()) {
      return Error(Message("pattern %ld out of sequence: patterns are numbered from 0 up, the next is %zu", n,
                           song_.patterns.size()));
    }
    if (t.size() != 2 + Channels)
      return Error(Message("pattern %ld needs %d track numbers, one per channel", n, Channels));
    std::array<std::uint16_t, Channels> tracks{};
    for (int c = 0; c < Channels; ++c) {
      long v = 0;
      if (!ParseNumber(t[2 + static_cast<std::size_t>(c)], MaxTrackNumber, v)) {
        return Error(Message("pattern %ld channel %d: '%s' is not a track number 0..%d", n, c,
                             t[2 + static_cast<std::size_t>(c)].text.c_str(), MaxTrackNumber));
      }
      tracks[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(v);
    }
    // Patterns and their lines are added together, so that the same index fits both when
    // ValidateSong reports a missing track.
    song_.patterns.push_back(tracks);
    song_.patternLines.push_back(line_);
  }

  void TrackLine(const std::vector<Token>& t) {
    long n = 0;
    if (t.size() != 2 || !ParseNumber(t[1], MaxTrackNumber, n)) {
      return Error(Message("track takes a number 0..%d", MaxTrackNumber));
    }
    if (seenTracks_.count(n)) return Error(Message("track %ld defined twice", n));
    seenTracks_.insert(n);
    // The new track goes to the end of the list and stays there until End sorts, so the row
    // handling can reach it with back().
    song_.tracks.push_back(Track{static_cast<int>(n), line_, {}});
    open_ = true;
    nextRow_ = 0;
  }

  void CloseTrack() {
    if (!open_) return;
    open_ = false;
    // The message carries the line of the track keyword rather than the current line; ParseSong
    // sorts by line later for this reason.
    if (nextRow_ < RowsPerTrack) {
      const Track& track = song_.tracks.back();
      errors_.push_back({track.line, Message("track %d covers %d rows; a track covers exactly %d (rows 00..63)",
                                             track.number, nextRow_, RowsPerTrack)});
    }
  }

  void RowLine(const std::vector<Token>& t) {
    long row = 0;
    if (!ParseNumber(t[0], 999, row)) return Error("'" + t[0].text + "' is not a row number");
    if (!open_ && song_.tracks.empty()) return Error("a row outside a track (start one with 'track N')");
    if (!open_ || nextRow_ >= RowsPerTrack) {
      open_ = false;
      return Error(Message("row %02ld is past the end of track %d; a track covers exactly %d rows (00..63)", row,
                           song_.tracks.back().number, RowsPerTrack));
    }
    // One missing row gives one message, not one for each row after it. If row 11 follows row 09,
    // the parser reports it, skips that line and expects row 12 next.
    if (row != nextRow_) {
      Error(Message("expected row %02d of track %d here, found row %02ld", nextRow_, song_.tracks.back().number, row));
      nextRow_ = static_cast<int>(row) + 1;  // carry on from what the line says
      return;
    }
    Row& r = song_.tracks.back().rows[static_cast<std::size_t>(nextRow_++)];
    // Set before the fields are read, so that raw rows get a line too and ValidateSong can point
    // at the row.
    r.line = line_;
    // A raw row and a row with split both have five tokens; the word in the note column decides.
    if (t.size() == 5 && t[1].text == "raw") return RawRow(t, r);
    if (t.size() != 4 && t.size() != 5) {
      return Error("a row is: ROW NOTE INSTRUMENT EFFECT (for example 00 D-2 01 0:07, or 00 ... .. ... when empty)");
    }
    r.empty = false;
    Event& e = r.event;
    if (!NoteField(t[1], e) || !InstrumentField(t[2], e) || !EffectField(t[3], e)) return;
    // Judged by the text and not by the event: "... .. 0:00" also gives zero in all its fields,
    // but it is a stored event and takes three bytes.
    const bool empty = t[1].text == "..." && t[2].text == ".." && t[3].text == "...";
    if (t.size() == 5) {
      if (t[4].text != "split") return Error("'" + t[4].text + "' after the effect: only 'split' may stand there");
      if (!empty) return Error("'split' marks an empty row");
      // nextRow_ has already moved on, so the row before this one is two back: at row 5 it is 6,
      // and the index is 4. Row 0 has none.
      const Row* before = nextRow_ >= 2 ? &song_.tracks.back().rows[static_cast<std::size_t>(nextRow_ - 2)] : nullptr;
      if (!before || !before->empty) return Error("'split' only follows an empty row (a run starts here anyway)");
      r.split = true;
    }
    if (empty) {
      r.empty = true;
      r.event = Event{};
    }
  }

  // Reads the event's bytes as they stand in the module and skips the range checks; the raw flag
  // makes ValidateSong skip them as well.
  void RawRow(const std::vector<Token>& t, Row& r) {
    std::array<std::uint8_t, 3> b{};
    for (std::size_t i = 0; i < 3; ++i) {
      if (!ParseHexByte(t[2 + i], b[i])) return Error("a raw event is three hex bytes");
    }
    // The top bit would make the byte read back as a run, not as an event.
    if (b[0] & 0x80) return Error("a raw event's first byte is below 80h (80h and up is a run of empty rows)");
    r.empty = false;
    r.raw = true;
    r.event = DecodeEvent(b[0], b[1], b[2]);
  }

  // Turns C#2 into note 2, octave 2. "..." leaves note and octave at their default. The event is
  // changed only when the field is right.
  bool NoteField(const Token& t, Event& e) {
    const std::string& s = t.text;
    if (s == "...") return true;
    if (s.size() == 3 && !t.quoted) {
      for (std::size_t n = 0; n < NoteNames.size(); ++n) {
        if (s.compare(0, 2, NoteNames[n]) != 0) continue;
        // A known name with a bad octave gets its own message instead of being called an unknown
        // note.
        if (!std::isdigit(static_cast<unsigned char>(s[2])) || s[2] > '7') {
          Error("octave '" + s.substr(2) + "' of " + s + " is outside 0..7");
          return false;
        }
        e.note = static_cast<std::uint8_t>(n + 1);
        e.octave = static_cast<std::uint8_t>(s[2] - '0');
        return true;
      }
    }
    Error("unknown note '" + s + "' (C-2, C#2, D-2 ... A#2, B-2, or ... for none)");
    return false;
  }

  bool InstrumentField(const Token& t, Event& e) {
    if (t.text == "..") return true;
    long v = 0;
    // Values up to 99 pass this test so that 27 or 00 is reported as an unknown instrument, not as
    // something other than a number.
    if (t.text.size() > 2 || !ParseNumber(t, 99, v)) {
      Error("instrument '" + t.text + "' is not a number (01..26, or .. for none)");
      return false;
    }
    if (v < 1 || v > InstrumentCount) {
      Error(Message("unknown instrument %02ld (the module has instruments 01..%d)", v, InstrumentCount));
      return false;
    }
    e.instrument = static_cast<std::uint8_t>(v);
    return true;
  }

  // The command is one hex digit and the parameter is decimal: 4:40 gives command 4 with parameter
  // 40, and A:05 gives command 10 with parameter 5.
  bool EffectField(const Token& t, Event& e) {
    const std::string& s = t.text;
    if (s == "...") return true;
    long param = 0;
    if (s.size() >= 3 && s[1] == ':' && std::isxdigit(static_cast<unsigned char>(s[0])) &&
        ParseNumber(Token{s.substr(2), false}, 999, param)) {
      // Numbers up to 999 are read first, so that 128..999 get this message rather than the
      // general one. Limits of single commands are left to ValidateSong.
      if (param > 127) {
        Error(Message("parameter %ld of %s is out of range (0..127)", param, s.c_str()));
        return false;
      }
      e.command = static_cast<std::uint8_t>(std::stoi(s.substr(0, 1), nullptr, 16));
      e.param = static_cast<std::uint8_t>(param);
      return true;
    }
    Error("effect '" + s + "' is not COMMAND:PARAMETER (a hex digit, a colon, a decimal number: 0:07, 4:40)");
    return false;
  }

  Song& song_;
  std::vector<Diagnostic>& errors_;
  int line_ = 0;
  bool seenTitle_ = false, seenAuthor_ = false, lengthGiven_ = false;
  // Entries stored in the order list so far; it becomes the song length when none is given.
  std::size_t orderCount_ = 0;
  std::set<long> seenInstruments_, seenTracks_;
  // True from a track line until the next keyword line, a row past the end, or the end of the
  // text.
  bool open_ = false;
  // The row number expected next, which is also the index into the open track's rows.
  int nextRow_ = 0;
};

// The reverse of the string reading in Tokenize. Bytes outside printable ASCII become \xHH, so FFh
// is written as \xFF and any byte of a field can be carried.
std::string Quote(const std::uint8_t* bytes, std::size_t n) {
  std::string s = "\"";
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (b == '"' || b == '\\') {
      s += '\\';
      s += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      s += static_cast<char>(b);
    } else {
      s += Message("\\x%02X", b);
    }
  }
  return s + "\"";
}

}  // namespace

// Adds to the song as it is passed in and does not clear it first, unlike UnpackSong. Returns true
// when this call added no error, whatever the list held before.
bool ParseSong(std::string_view text, Song& song, std::vector<Diagnostic>& errors) {
  const std::size_t before = errors.size();
  Parser parser(song, errors);
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Lines ending in CR LF are read like those ending in LF alone.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    parser.Line(++number, line);
    // The last line may lack its newline. If it has one, the text becomes empty and no extra line
    // is counted.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  parser.End();
  if (errors.size() != before) {
    // A track that ends short is only noticed where the next one starts.
    std::stable_sort(errors.begin() + static_cast<std::ptrdiff_t>(before), errors.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    return false;
  }
  // The checks across the whole song run only after a clean parse; on a half-read song they would
  // add errors that merely follow from the first ones.
  return ValidateSong(song, errors);
}

std::string WriteSong(const Song& song) {
  std::string out;
  // Length of a field without its trailing pad bytes. The parser fills the same pad back in, so
  // nothing is lost, while pad bytes further inside are kept.
  auto trimmed = [](const auto& field, std::uint8_t pad) {
    std::size_t n = field.size();
    while (n > 0 && field[n - 1] == pad) --n;
    return n;
  };
  out += "title  " + Quote(song.title.data(), trimmed(song.title, 0)) + "\n";
  out += "author " + Quote(song.author.data(), trimmed(song.author, 0)) + "\n";
  if (song.size) out += Message("size %zu\n", *song.size);
  if (song.padding) out += Message("padding %zu\n", song.padding);
  out += "\n";
  for (std::size_t i = 0; i < song.instruments.size(); ++i) {
    const Instrument& ins = song.instruments[i];
    std::string name;
    const std::size_t n = trimmed(ins.name, NamePad);
    std::size_t start = 0;
    // Cuts the name at each pad byte into quoted parts, which InstrumentLine joins again. The loop
    // includes j == n to write the last part, and it gives "" for a name that is all padding,
    // since the parser requires at least one string.
    for (std::size_t j = 0; j <= n; ++j) {
      if (j == n || ins.name[j] == NamePad) {
        if (!name.empty()) name += ' ';
        name += Quote(ins.name.data() + start, j - start);
        start = j + 1;
      }
    }
    out += Message("instrument %2zu %-26s", i + 1, name.c_str());
    for (std::size_t r = 0; r < ins.registers.size(); ++r) {
      // The wider gaps before the sixth and eleventh bytes only help the eye; the parser skips any
      // amount of space.
      out += Message("%s%02X", r == 5 || r == 10 ? "  " : " ", ins.registers[r]);
    }
    out += "\n";
  }
  out += "\n";
  // Starts from the song length, so that played zeros at the end are written, then grows to reach
  // the last entry that is not 0. A length of 3 with the entries 0 1 2 0 5 writes all five.
  std::size_t orderCount = static_cast<std::size_t>(std::clamp(song.songLength, 0, OrderPositions));
  for (std::size_t i = 0; i < song.orderList.size(); ++i) {
    if (song.orderList[i] != 0) orderCount = std::max(orderCount, i + 1);
  }
  out += "order";
  for (std::size_t i = 0; i < orderCount; ++i) out += Message(" %d", song.orderList[i]);
  out += "\n";
  // When entries past the played part were written, their count no longer gives the length. In the
  // example above this adds "length 3".
  if (orderCount != static_cast<std::size_t>(song.songLength)) out += Message("length %d\n", song.songLength);
  out += "\n";
  for (std::size_t p = 0; p < song.patterns.size(); ++p) {
    out += Message("pattern %2zu", p);
    for (std::uint16_t t : song.patterns[p]) out += Message(" %3d", t);
    out += "\n";
  }
  for (const Track& track : song.tracks) {
    out += Message("\ntrack %d\n", track.number);
    for (std::size_t r = 0; r < track.rows.size(); ++r) {
      const Row& row = track.rows[r];
      out += Message("%02zu ", r);
      if (row.empty) {
        // Rows read by UnpackSong carry split only after another empty row, which is the one place
        // where the parser accepts it.
        out += row.split ? "... .. ... split\n" : "... .. ...\n";
        continue;
      }
      const Event& e = row.event;
      // This comes before the ordinary form, whose note lookup needs a note of 1..12. UnpackSong
      // marks a row raw when its note is outside that range.
      if (row.raw) {
        const auto b = EncodeEvent(e);
        out += Message("raw %02X %02X %02X\n", b[0], b[1], b[2]);
        continue;
      }
      out += e.note ? Message("%s%d", NoteNames[e.note - 1u], e.octave) : std::string("...");
      out += e.instrument ? Message(" %02d", e.instrument) : std::string(" ..");
      // With a note or an instrument present, a zero command and parameter can be left as "...".
      // Without either, the row would read back as empty, so "0:00" is written to keep it an
      // event.
      out += e.command || e.param ? Message(" %X:%02d\n", e.command, e.param)
                                  : std::string(e.note || e.instrument ? " ...\n" : " 0:00\n");
    }
  }
  return out;
}

}  // namespace songc
