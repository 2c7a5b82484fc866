#include "platform/live/keys.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>

namespace pc {

bool IsOrdinaryKey(int sdlScancode) {
  // The keys of the 102-key AT keyboard come first in the USB usage table,
  // from A (4) to the extra key beside the left Shift (100).
  if (sdlScancode < SDL_SCANCODE_A || sdlScancode > SDL_SCANCODE_NONUSBACKSLASH) return false;
  switch (sdlScancode) {
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_PRINTSCREEN: return false;
    default: return true;
  }
}

std::uint16_t KeystrokeWord(int sdlScancode, int sdlKeycode) {
  const std::uint8_t character = (sdlKeycode > 0 && sdlKeycode < 0x80) ? static_cast<std::uint8_t>(sdlKeycode) : 0;
  return static_cast<std::uint16_t>((sdlScancode & 0xFF) << 8 | character);
}

WindowKey WindowKeyFor(int sdlScancode, unsigned modifiers) {
  switch (sdlScancode) {
    case SDL_SCANCODE_F11: return WindowKey::ToggleFullscreen;
    case SDL_SCANCODE_F12: return WindowKey::Screenshot;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return (modifiers & KMOD_ALT) != 0 ? WindowKey::ToggleFullscreen : WindowKey::None;
    default: return WindowKey::None;
  }
}

}  // namespace pc
