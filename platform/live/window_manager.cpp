#include "platform/live/window_manager.h"

#if defined(SEEDSPROUT_X11)
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace pc {

#if defined(SEEDSPROUT_X11) && defined(SDL_VIDEO_DRIVER_X11)
namespace {

XErrorHandler previousXErrorHandler = nullptr;

// The event loop is woken from other threads by an event sent to the
// window; one sent just as the window goes away at the end of the show
// fails with BadWindow, which is harmless and must not end the program
// with an X error. Every other error goes on as before.
int IgnoreLateWakeups(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return previousXErrorHandler ? previousXErrorHandler(display, error) : 0;
}

}  // namespace
#endif

void IgnoreLateWakeupErrors() {
#if defined(SEEDSPROUT_X11) && defined(SDL_VIDEO_DRIVER_X11)
  static const bool installed = [] {
    previousXErrorHandler = XSetErrorHandler(IgnoreLateWakeups);
    return true;
  }();
  (void)installed;
#endif
}

bool WindowManagerRunning(SDL_Window* window) {
#if defined(SEEDSPROUT_X11) && defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  // A manager following the EWMH names a window of its own in this
  // property of the root window for as long as it runs. Only the root's
  // property is read: asking about the named window when the manager has
  // just gone would be an X error, which ends the program.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &remaining, &data);
  const bool running = status == Success && type == XA_WINDOW && format == 32 && count == 1;
  if (data) XFree(data);
  return running;
#else
  (void)window;
  return true;
#endif
}

}  // namespace pc
