// The keys every window of the show keeps for itself: they stand outside
// the PC and never reach its keyboard buffer.
#pragma once

namespace pc {

enum class WindowKey { None, ToggleFullscreen, Screenshot };

}  // namespace pc
