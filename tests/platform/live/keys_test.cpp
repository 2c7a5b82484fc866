/*
 * Checks how SDL key presses are sorted into keystrokes for the program and commands for the
 * window, and how a keystroke is packed into a word. The tests pass constants straight to the
 * functions, with no window, event queue or shared state, so they can run in any order.
 */
#include "platform/live/keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(Keys, OrdinaryKeysAreThoseThatReachTheBiosBuffer) {
  const SDL_Scancode ordinary[] = {
      SDL_SCANCODE_A,      SDL_SCANCODE_Z,     SDL_SCANCODE_0,        SDL_SCANCODE_RETURN,
      SDL_SCANCODE_ESCAPE, SDL_SCANCODE_SPACE, SDL_SCANCODE_TAB,      SDL_SCANCODE_BACKSPACE,
      SDL_SCANCODE_F1,     SDL_SCANCODE_F12,   SDL_SCANCODE_LEFT,     SDL_SCANCODE_HOME,
      SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_5,  SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_NONUSBACKSLASH};
  for (SDL_Scancode s : ordinary) EXPECT_TRUE(pc::IsOrdinaryKey(s)) << SDL_GetScancodeName(s);
  // Modifiers, locks and system keys must be refused, and so must SDL_SCANCODE_UNKNOWN. SDL's name
  // for that last one is empty, so a failure that shows no name points to it.
  const SDL_Scancode notKeystrokes[] = {SDL_SCANCODE_LSHIFT,       SDL_SCANCODE_RSHIFT,     SDL_SCANCODE_LCTRL,
                                        SDL_SCANCODE_RCTRL,        SDL_SCANCODE_LALT,       SDL_SCANCODE_RALT,
                                        SDL_SCANCODE_LGUI,         SDL_SCANCODE_RGUI,       SDL_SCANCODE_CAPSLOCK,
                                        SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_PAUSE,
                                        SDL_SCANCODE_PRINTSCREEN,  SDL_SCANCODE_MODE,       SDL_SCANCODE_APPLICATION,
                                        SDL_SCANCODE_AUDIOPLAY,    SDL_SCANCODE_UNKNOWN};
  for (SDL_Scancode s : notKeystrokes) EXPECT_FALSE(pc::IsOrdinaryKey(s)) << SDL_GetScancodeName(s);
}

TEST(Keys, KeystrokeWordHoldsCharacterAndScancode) {
  // The scancode fills the high byte and the character the low one: A is scancode 4 and 'a' is
  // 0x61, giving 0x0461.
  EXPECT_EQ(pc::KeystrokeWord(SDL_SCANCODE_A, 'a'), (SDL_SCANCODE_A << 8) | 'a');
  // SDL's keycode for F1 is its scancode 0x3A with bit 30 set, not a character. The low byte must
  // be 0, giving 0x3A00; merely masking the keycode to eight bits would give 0x3A3A.
  EXPECT_EQ(pc::KeystrokeWord(SDL_SCANCODE_F1, 0x4000003A), SDL_SCANCODE_F1 << 8);
}

TEST(Keys, TheWindowsOwnKeysAreAltEnterF11AndF12) {
  struct Case {
    SDL_Scancode key;
    // A mask of KMOD_ bits, so one row can hold several modifiers at once.
    unsigned modifiers;
    pc::WindowKey expected;
  };
  // Either Alt counts, and an unrelated bit such as Num Lock must not hide it, so comparing the
  // whole mask for equality would fail. The last row is Alt's own press, where the mask already
  // has its bit set.
  const Case cases[] = {
      {SDL_SCANCODE_F11, KMOD_NONE, pc::WindowKey::ToggleFullscreen},
      {SDL_SCANCODE_F11, KMOD_LSHIFT, pc::WindowKey::ToggleFullscreen},
      {SDL_SCANCODE_RETURN, KMOD_LALT, pc::WindowKey::ToggleFullscreen},
      {SDL_SCANCODE_RETURN, KMOD_RALT | KMOD_NUM, pc::WindowKey::ToggleFullscreen},
      {SDL_SCANCODE_KP_ENTER, KMOD_LALT, pc::WindowKey::ToggleFullscreen},
      {SDL_SCANCODE_F12, KMOD_NONE, pc::WindowKey::Screenshot},
      // Enter alone, or with Ctrl, is the show's (it ends it).
      {SDL_SCANCODE_RETURN, KMOD_NONE, pc::WindowKey::None},
      {SDL_SCANCODE_RETURN, KMOD_LCTRL, pc::WindowKey::None},
      {SDL_SCANCODE_F10, KMOD_NONE, pc::WindowKey::None},
      {SDL_SCANCODE_SPACE, KMOD_LALT, pc::WindowKey::None},
      {SDL_SCANCODE_LALT, KMOD_LALT, pc::WindowKey::None},
  };
  for (const Case& c : cases) {
    // Some keys occur in several rows, so the message needs the modifier mask, printed in decimal,
    // to tell which row failed.
    EXPECT_EQ(pc::WindowKeyFor(c.key, c.modifiers), c.expected) << SDL_GetScancodeName(c.key) << " " << c.modifiers;
  }
}

}  // namespace
