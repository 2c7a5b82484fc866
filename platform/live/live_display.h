// The live machine's monitor: an SDL2 window showing the 320 x 200 picture
// through the DAC, stretched to the 4:3 shape the VGA's non-square pixels
// had on a CRT.
//
// Scaling is "sharp": the picture is enlarged by whole numbers with
// nearest-neighbour sampling, then brought to the window size with linear
// filtering, so pixels stay crisp without the uneven widths that plain
// nearest-neighbour scaling to a non-integer size gives. With a graphics
// card the GPU does both steps; where the only OpenGL is a software one
// (a virtual X server, a remote desktop) the picture is scaled on the CPU
// straight into the window, which costs a fraction of what emulated GPU
// rendering would.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "platform/sharp_scaler.h"

namespace pc {

class LiveDisplay {
 public:
  LiveDisplay() = default;
  ~LiveDisplay();
  LiveDisplay(const LiveDisplay&) = delete;
  LiveDisplay& operator=(const LiveDisplay&) = delete;

  // Opens the window: `scale` times 320 x 240 (0: to suit the desktop),
  // full screen at once when asked. On failure returns false and says why
  // in error.
  bool Open(int scale, bool fullscreen, std::string& error);

  // Shows the machine's picture if it changed since the last call, or if
  // the window needs repainting.
  void Present(Machine& machine);
  void Invalidate() { repaint_ = true; }
  void ToggleFullscreen();

  // Seconds between two refreshes of the display.
  double RefreshInterval() const { return refreshInterval_; }
  // True when presenting waits for the display's vertical sync itself.
  bool HasVsync() const { return vsync_; }

 private:
  bool CreateWindow(std::uint32_t flags, std::string& error);
  bool OpenGpu();
  void DrawGpu(const DisplayedFrame& frame);
  void DrawSurface(const DisplayedFrame& frame);
  void EnsureUpscaleTarget(int width, int height);

  int startScale_ = 3;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;  // null: the CPU draws into the window surface
  SDL_Texture* frameTexture_ = nullptr;
  SDL_Texture* upscaled_ = nullptr;
  int upscaledWidth_ = 0, upscaledHeight_ = 0;
  bool targetsSupported_ = false;
  SharpScaler scaler_;
  bool vsync_ = false;
  bool repaint_ = true;
  bool fullscreen_ = false;
  bool coveringByHand_ = false;    // full screen as the window placed over the display
  SDL_Rect windowed_{0, 0, 0, 0};  // where the window was before that
  double refreshInterval_ = 1.0 / 60.0;
  std::uint64_t shownGeneration_ = ~0ull;
  DisplayedFrame frame_;
};

}  // namespace pc
