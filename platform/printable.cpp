/*
 * Turns any byte string into text without raw control characters: well-formed UTF-8 passes
 * through, while control characters and malformed bytes become backslash escapes.
 */
#include "platform/printable.h"

namespace pc {

std::string Printable(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  // Reads 0 past the end, which is no continuation byte, so a character cut short by the end of
  // the text fails the test below.
  const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const auto escape = [&](std::string& out, const char* prefix, unsigned code) {
    out += prefix;
    out.push_back(hex[code >> 4 & 15]);
    out.push_back(hex[code & 15]);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned c = at(i);
    if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case 0x1B: out += "\\e"; break;
        default: escape(out, "\\x", c);
      }
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // A UTF-8 character: its length from the lead byte, each continuation
    // byte 80h..BFh, no overlong or surrogate or beyond U+10FFFF form.
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool whole = length > 0;
    for (std::size_t k = 1; whole && k < length; ++k) whole = (at(i + k) & 0xC0) == 0x80;
    // E0 below A0 would be overlong (under U+0800); ED from A0 up would be a surrogate.
    if (whole && length == 3) whole = !(c == 0xE0 && at(i + 1) < 0xA0) && !(c == 0xED && at(i + 1) >= 0xA0);
    if (whole && length == 4) whole = !(c == 0xF0 && at(i + 1) < 0x90) && !(c == 0xF4 && at(i + 1) >= 0x90);
    if (!whole) {
      escape(out, "\\x", c);
      // Skips one byte only, so the next is judged afresh: E2 41 gives \xE2, then A.
      ++i;
    } else if (c == 0xC2 && at(i + 1) <= 0x9F) {
      escape(out, "\\u00", at(i + 1));
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace pc
