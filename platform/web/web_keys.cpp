#include "platform/web/web_keys.h"

namespace pc::web {

namespace {
constexpr int UsageA = 4, UsageNonUsBackslash = 100;
constexpr int UsageCapsLock = 57, UsagePrintScreen = 70, UsageScrollLock = 71, UsagePause = 72, UsageNumLock = 83;
}  // namespace

bool IsOrdinaryKey(int usage) {
  // The keys of the 102-key AT keyboard come first in the usage table,
  // from A to the extra key beside the left Shift.
  if (usage < UsageA || usage > UsageNonUsBackslash) return false;
  switch (usage) {
    case UsageCapsLock:
    case UsagePrintScreen:
    case UsageScrollLock:
    case UsagePause:
    case UsageNumLock:
    case UsageF11: return false;
    default: return true;
  }
}

std::uint16_t KeystrokeWord(int usage, int character) {
  const std::uint8_t c = (character > 0 && character < 0x80) ? static_cast<std::uint8_t>(character) : 0;
  return static_cast<std::uint16_t>((usage & 0xFF) << 8 | c);
}

}  // namespace pc::web
