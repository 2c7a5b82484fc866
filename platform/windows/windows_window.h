// The Windows machine's monitor: a Win32 window showing the 320 x 200
// picture through the DAC at the 4:3 shape the VGA's pixels had on a CRT,
// sharply scaled on the CPU (platform/sharp_scaler.h) and drawn with GDI,
// black bars where the window is not 4:3. Full screen is a borderless
// window over the whole monitor, as the desktop's own full-screen
// programs do, so that switching is immediate and the display's mode is
// never changed.
//
// The window belongs to the thread that opens it, which must run its
// messages (Pump).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/sharp_scaler.h"

namespace pc::win {

// What the window tells its owner, on the window's thread.
struct WindowEvents {
  std::function<void(std::uint16_t keystroke)> keystroke;  // an ordinary key
  std::function<void()> screenshot;                        // F12
  std::function<void()> close;                             // the window's close button, Alt+F4
};

class Window {
 public:
  Window() = default;
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the window: `scale` times 320 x 240 of its drawing area (0: to
  // suit the desktop), full screen at once when asked. On failure returns
  // false and says why in error.
  bool Open(int scale, bool fullscreen, WindowEvents events, std::string& error);

  // Runs the window's messages, waiting up to timeoutMs for the first.
  void Pump(int timeoutMs);
  // Ends a Pump's wait from any thread.
  void Wake();

  // Shows the frame if `generation` differs from the last shown, or if
  // the window needs repainting.
  void Present(const DisplayedFrame& frame, std::uint64_t generation);
  bool NeedsRepaint() const { return repaint_; }
  void ToggleFullscreen();
  bool Fullscreen() const { return fullscreen_; }

  // Seconds between two refreshes of the display.
  double RefreshInterval() const { return refreshInterval_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  // True when the key was the window's or the PC's; false when it is left
  // to Windows (Alt+F4).
  bool KeyDown(WPARAM virtualKey, LPARAM lParam);
  void Draw();

  HWND window_ = nullptr;
  WindowEvents events_;
  SharpScaler scaler_;
  std::vector<std::uint32_t> pixels_;
  DisplayedFrame frame_;
  bool haveFrame_ = false;
  std::uint64_t shownGeneration_ = ~0ull;
  bool repaint_ = true;
  bool fullscreen_ = false;
  // The window's style and place before full screen.
  LONG_PTR savedStyle_ = 0;
  WINDOWPLACEMENT savedPlacement_{};
  double refreshInterval_ = 1.0 / 60.0;
};

}  // namespace pc::win
