// Which keys put a keystroke into the PC's keyboard buffer.
//
// On the PC only keys that produce a character or a key code reach the
// BIOS buffer: letters, digits, punctuation, Enter, Esc, Tab, Backspace,
// the function keys, the cursor and editing keys and the keypad. Shift,
// Ctrl and Alt pressed alone, the three lock keys, Pause and Print Screen
// put nothing there, and neither do keys that a 1990s keyboard did not
// have (the Windows keys, media keys).
#pragma once

#include <cstdint>

#include "platform/window_keys.h"

namespace pc {

// True when the key with this SDL scancode is an ordinary keystroke.
bool IsOrdinaryKey(int sdlScancode);

// The BIOS keystroke word for a key: the character code in the low byte
// (0 for keys without one), the scancode in the high byte.
std::uint16_t KeystrokeWord(int sdlScancode, int sdlKeycode);

// Alt+Enter and F11 toggle full screen, F12 saves a screenshot; any other
// key (modifiers: SDL's KMOD_* bits) is None.
WindowKey WindowKeyFor(int sdlScancode, unsigned modifiers);

}  // namespace pc
