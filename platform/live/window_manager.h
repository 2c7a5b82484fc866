// Whether a window manager looks after the live program's window.
//
// Full screen is normally the window manager's business: the program asks
// for it and the manager covers the screen with the window. A bare X server
// (as used for recording, or a kiosk) has no manager, so the request goes
// unanswered and the window keeps its size; there the program places and
// sizes the window itself.
#pragma once

#include <SDL.h>

namespace pc {

// False only when the window is on an X server with no window manager that
// follows the EWMH conventions running; true elsewhere (other window
// systems take care of full screen themselves).
bool WindowManagerRunning(SDL_Window* window);

// Keeps a wake-up event that reaches the window just after it is gone
// from ending the program with an X error (called once the window is made).
void IgnoreLateWakeupErrors();

}  // namespace pc
