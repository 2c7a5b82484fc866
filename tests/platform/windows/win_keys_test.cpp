/*
 * Checks how Windows virtual-key codes are sorted into keystrokes and commands to the window, and
 * how a keystroke is packed into one word. The tests share no state and can run in any order.
 * Enter takes part in both sortings: it is an ordinary key, yet with Alt held it is a window
 * command, so the ordinary-key answer alone does not settle what a key press means.
 */
#include "platform/windows/win_keys.h"

#include <gtest/gtest.h>

namespace {

using pc::WindowKey;

// As on the PC: keys with a character or a key code are keystrokes;
// modifiers alone, the lock keys, Pause, Print Screen and the keys of
// later keyboards are not.
TEST(WindowsKeys, OrdinaryKeysAreThoseThatReachTheBiosBuffer) {
  struct Case {
    unsigned vk;
    bool ordinary;
    const char* name;
  };
  // Letters and digits have their ASCII codes as virtual-key codes, hence the character literals.
  // The keypad rows show that a plain range test is not enough: 0x60 and 0x6F are ordinary, but
  // 0x6C between them is not.
  const Case cases[] = {
      {'A', true, "A"},
      {'Z', true, "Z"},
      {'0', true, "0"},
      {'9', true, "9"},
      {0x08, true, "Backspace"},
      {0x09, true, "Tab"},
      {pc::win::VkReturn, true, "Enter"},
      {pc::win::VkEscape, true, "Esc"},
      {pc::win::VkSpace, true, "Space"},
      {0x25, true, "Left"},
      {0x2E, true, "Delete"},
      {0x60, true, "keypad 0"},
      {0x6F, true, "keypad /"},
      {pc::win::VkF1, true, "F1"},
      {pc::win::VkF10, true, "F10"},
      {0xBA, true, ";"},
      {0xC0, true, "`"},
      {0xDE, true, "'"},
      {0xE2, true, "the key beside the left Shift"},
      {pc::win::VkShift, false, "Shift"},
      {pc::win::VkControl, false, "Ctrl"},
      {pc::win::VkMenu, false, "Alt"},
      {pc::win::VkLeftShift, false, "left Shift"},
      {0xA5, false, "right Alt"},
      {pc::win::VkCapital, false, "Caps Lock"},
      {pc::win::VkNumLock, false, "Num Lock"},
      {0x91, false, "Scroll Lock"},
      {0x13, false, "Pause"},
      {pc::win::VkSnapshot, false, "Print Screen"},
      {pc::win::VkLeftWindows, false, "left Windows"},
      {0x5D, false, "Menu"},
      {pc::win::VkF13, false, "F13"},
      {pc::win::VkVolumeMute, false, "Volume Mute"},
      {0xE5, false, "the input method's key"},
      {0x6C, false, "keypad separator"},
      {0, false, "no key"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::win::IsOrdinaryKey(c.vk), c.ordinary) << c.name;
}

TEST(WindowsKeys, KeystrokeWordHoldsTheScanCodeAndAnAsciiCharacter) {
  EXPECT_EQ(pc::win::KeystrokeWord(0x1C, '\r'), 0x1C0D);   // Enter
  EXPECT_EQ(pc::win::KeystrokeWord(0x1E, 'A'), 0x1E41);    // A
  EXPECT_EQ(pc::win::KeystrokeWord(0x3B, 0), 0x3B00);      // F1: no character
  // 0xFC would fit in the low byte but must still become 0, while the scan code stays.
  EXPECT_EQ(pc::win::KeystrokeWord(0x1A, 0xFC), 0x1A00);   // a letter beyond ASCII
  // Shifted whole, 0x11C would give 0x11C00, more than 16 bits hold.
  EXPECT_EQ(pc::win::KeystrokeWord(0x11C, '\r'), 0x1C0D);  // only the scan code's byte
}

// Alt decides the answer for Enter but makes no difference to F11. Alt+F4 and Alt alone must give
// None.
TEST(WindowsKeys, TheWindowsOwnKeysAreAltEnterF11AndF12) {
  struct Case {
    unsigned vk;
    bool alt;
    WindowKey key;
  };
  const Case cases[] = {
      {pc::win::VkF11, false, WindowKey::ToggleFullscreen},
      {pc::win::VkF11, true, WindowKey::ToggleFullscreen},
      {pc::win::VkF12, false, WindowKey::Screenshot},
      {pc::win::VkReturn, true, WindowKey::ToggleFullscreen},
      {pc::win::VkReturn, false, WindowKey::None},
      {'A', true, WindowKey::None},
      {pc::win::VkF4, true, WindowKey::None},
      {pc::win::VkMenu, true, WindowKey::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::win::WindowKeyFor(c.vk, c.alt), c.key) << "key " << c.vk << (c.alt ? " with Alt" : "");
  }
}

}  // namespace
