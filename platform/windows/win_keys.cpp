#include "platform/windows/win_keys.h"

namespace pc::win {

bool IsOrdinaryKey(unsigned vk) {
  if (vk >= '0' && vk <= '9') return true;
  if (vk >= 'A' && vk <= 'Z') return true;
  switch (vk) {
    case 0x08:  // Backspace
    case 0x09:  // Tab
    case 0x0C:  // the keypad's 5 without Num Lock
    case VkReturn:
    case VkEscape:
    case VkSpace:
    case 0x2D:  // Insert
    case 0x2E:  // Delete
    case 0xE2:  // the extra key beside the left Shift
      return true;
    default: break;
  }
  if (vk >= 0x21 && vk <= 0x28) return true;   // Page Up, Page Down, End, Home, the arrows
  if (vk >= 0x60 && vk <= 0x6B) return true;   // the keypad's digits, * and +
  if (vk >= 0x6D && vk <= 0x6F) return true;   // the keypad's -, . and /
  if (vk >= VkF1 && vk <= VkF12) return true;  // the function keys of the AT keyboard
  if (vk >= 0xBA && vk <= 0xC0) return true;   // punctuation: ; = , - . / `
  if (vk >= 0xDB && vk <= 0xDF) return true;   // punctuation: [ \ ] ' and the one beside it
  return false;
}

std::uint16_t KeystrokeWord(unsigned scanCode, unsigned character) {
  const unsigned ascii = character > 0 && character < 0x80 ? character : 0;
  return static_cast<std::uint16_t>((scanCode & 0xFF) << 8 | ascii);
}

WindowKey WindowKeyFor(unsigned vk, bool altDown) {
  switch (vk) {
    case VkF11: return WindowKey::ToggleFullscreen;
    case VkF12: return WindowKey::Screenshot;
    case VkReturn: return altDown ? WindowKey::ToggleFullscreen : WindowKey::None;
    default: return WindowKey::None;
  }
}

}  // namespace pc::win
