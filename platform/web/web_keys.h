// Which keys of the page put a keystroke into the PC's keyboard buffer.
//
// The page names each key by its USB usage (the script turns the
// browser's KeyboardEvent.code into it), the same numbering the window's
// keys have. As on the PC, only keys that produce a character or a key
// code count: letters, digits, punctuation, Enter, Esc, Tab, Backspace,
// the function keys, the cursor and editing keys and the keypad; not
// Shift, Ctrl or Alt alone, the lock keys, Pause, Print Screen, or keys
// a 1990s keyboard did not have. F11 belongs to the page (fullscreen).
#pragma once

#include <cstdint>

namespace pc::web {

inline constexpr int UsageF11 = 68;

bool IsOrdinaryKey(int usage);

// The BIOS keystroke word: the character (ASCII, else 0) in the low byte,
// the usage in the high byte.
std::uint16_t KeystrokeWord(int usage, int character);

}  // namespace pc::web
