// Which keys of the Windows window put a keystroke into the PC's keyboard
// buffer, and which belong to the window itself.
//
// Windows names a key by its virtual-key code and gives, with every key
// message, the key's scan code of the PC keyboard (set 1, the codes the
// BIOS itself put in the high byte of a keystroke). As on the PC, only
// keys that produce a character or a key code count: letters, digits,
// punctuation, Enter, Esc, Tab, Backspace, F1 to F10, the cursor and
// editing keys and the keypad. Shift, Ctrl and Alt pressed alone, the lock
// keys, Pause, Print Screen and the keys a 1990s keyboard did not have
// (the Windows and menu keys, F13 and beyond, the browser and media keys,
// the input method's keys) put nothing there.
//
// No Windows header is needed: the codes are the documented values, so
// the rules are tested in every build.
#pragma once

#include <cstdint>

#include "platform/window_keys.h"

namespace pc::win {

// The virtual-key codes named here.
inline constexpr unsigned VkReturn = 0x0D;
inline constexpr unsigned VkShift = 0x10;
inline constexpr unsigned VkControl = 0x11;
inline constexpr unsigned VkMenu = 0x12;  // Alt
inline constexpr unsigned VkCapital = 0x14;
inline constexpr unsigned VkEscape = 0x1B;
inline constexpr unsigned VkSpace = 0x20;
inline constexpr unsigned VkSnapshot = 0x2C;
inline constexpr unsigned VkLeftWindows = 0x5B;
inline constexpr unsigned VkF1 = 0x70;
inline constexpr unsigned VkF4 = 0x73;
inline constexpr unsigned VkF10 = 0x79;
inline constexpr unsigned VkF11 = 0x7A;
inline constexpr unsigned VkF12 = 0x7B;
inline constexpr unsigned VkF13 = 0x7C;
inline constexpr unsigned VkNumLock = 0x90;
inline constexpr unsigned VkLeftShift = 0xA0;
inline constexpr unsigned VkVolumeMute = 0xAD;

// True when the key with this virtual-key code is an ordinary keystroke.
bool IsOrdinaryKey(unsigned virtualKey);

// The BIOS keystroke word: the character (ASCII, else 0) in the low byte,
// the key's scan code (bits 16 to 23 of a key message's lParam) in the
// high byte.
std::uint16_t KeystrokeWord(unsigned scanCode, unsigned character);

// F11 and Alt+Enter toggle full screen, F12 saves a screenshot; any other
// key is None.
WindowKey WindowKeyFor(unsigned virtualKey, bool altDown);

}  // namespace pc::win
