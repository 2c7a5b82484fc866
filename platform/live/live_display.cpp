#include "platform/live/live_display.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/live/window_manager.h"

namespace pc {

namespace {

constexpr int PictureWidth = 320;
constexpr int PictureHeight = 200;

// The largest 4:3 rectangle that fits the output, centred.
SDL_Rect FourByThreeRect(int outWidth, int outHeight) {
  const PictureRect r = FourByThree(outWidth, outHeight);
  return SDL_Rect{r.x, r.y, r.width, r.height};
}

// True when the renderer's OpenGL is drawn by the CPU (Mesa's llvmpipe,
// softpipe or swrast): no faster than drawing ourselves, and much hungrier.
bool SoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  constexpr unsigned GlRenderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(getString(GlRenderer));
  if (!name) return false;
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
    if (std::strstr(name, software)) return true;
  }
  return false;
}

// Whether a graphics processor may draw OpenGL here at all, known without
// making an OpenGL context: Mesa draws on one only through a DRM device it
// may open (/dev/dri/renderD*, /dev/dri/card*), NVIDIA's own driver
// through /dev/nvidiactl; without any, OpenGL would be drawn by the CPU,
// as it is where LIBGL_ALWAYS_SOFTWARE or GALLIUM_DRIVER asks for that. A
// software OpenGL is then never set up only to be turned down (it takes
// hundreds of megabytes of address space, and crashes where they are not
// there).
bool GpuMayDraw() {
  const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (software && *software && std::strcmp(software, "0") != 0) return false;
  if (const char* gallium = std::getenv("GALLIUM_DRIVER")) {
    for (const char* cpu : {"llvmpipe", "softpipe", "swr"}) {
      if (std::strcmp(gallium, cpu) == 0) return false;
    }
  }
  if (::access("/dev/nvidiactl", R_OK | W_OK) == 0) return true;
  DIR* dri = ::opendir("/dev/dri");
  if (!dri) return false;
  bool found = false;
  char path[300];
  while (const dirent* entry = ::readdir(dri)) {
    if (std::strncmp(entry->d_name, "renderD", 7) != 0 && std::strncmp(entry->d_name, "card", 4) != 0) continue;
    std::snprintf(path, sizeof path, "/dev/dri/%s", entry->d_name);
    if (::access(path, R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(dri);
  return found;
}

}  // namespace

LiveDisplay::~LiveDisplay() {
  if (upscaled_) SDL_DestroyTexture(upscaled_);
  if (frameTexture_) SDL_DestroyTexture(frameTexture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

bool LiveDisplay::CreateWindow(std::uint32_t flags, std::string& error) {
  window_ = SDL_CreateWindow("Seed Sprout", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * startScale_,
                             240 * startScale_, SDL_WINDOW_RESIZABLE | flags);
  if (!window_) {
    error = SDL_GetError();
    return false;
  }
  IgnoreLateWakeupErrors();
  return true;
}

bool LiveDisplay::OpenGpu() {
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) return false;
  if (SoftwareOpenGl(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return false;
  }
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    targetsSupported_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  }
  frameTexture_ =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, PictureWidth, PictureHeight);
  if (!frameTexture_) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return false;
  }
  SDL_SetTextureScaleMode(frameTexture_, SDL_ScaleModeNearest);
  return true;
}

bool LiveDisplay::Open(int scale, bool fullscreen, std::string& error) {
  // A comfortable start: the largest whole multiple of 320 x 240 that
  // takes up no more than about three quarters of the desktop.
  SDL_Rect usable;
  if (scale > 0) {
    startScale_ = scale;
  } else if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    startScale_ = StartingScale(usable.w, usable.h);
  }
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
    refreshInterval_ = 1.0 / mode.refresh_rate;
  }

  // The window stays hidden until it is known whether the GPU draws it, so
  // that a window which has to be replaced never flashes up.
  if (!CreateWindow(SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN, error)) return false;
  if (GpuMayDraw() && OpenGpu()) {
    SDL_ShowWindow(window_);
  } else {
    // A window that was used for OpenGL keeps it: start again with a plain
    // one, drawn through the window system's own framebuffer.
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!CreateWindow(0, error)) return false;
    if (!SDL_GetWindowSurface(window_)) {
      error = SDL_GetError();
      return false;
    }
  }
  SDL_ShowCursor(SDL_DISABLE);
  if (fullscreen) ToggleFullscreen();
  return true;
}

void LiveDisplay::ToggleFullscreen() {
  fullscreen_ = !fullscreen_;
  if (fullscreen_) {
    // With nobody to grant full screen, SDL would take the request as done
    // and draw a screen-sized picture into the unchanged window: the window
    // is placed over the whole display instead, and put back afterwards.
    coveringByHand_ = !WindowManagerRunning(window_);
    if (!coveringByHand_) {
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
      const int index = SDL_GetWindowDisplayIndex(window_);
      SDL_Rect bounds;
      if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds) == 0) {
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        SDL_SetWindowSize(window_, bounds.w, bounds.h);
        SDL_RaiseWindow(window_);
      }
    }
  } else if (coveringByHand_) {
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
  } else {
    SDL_SetWindowFullscreen(window_, 0);
  }
  repaint_ = true;
}

void LiveDisplay::Present(Machine& machine) {
  const std::uint64_t generation = machine.DisplayGeneration();
  if (generation == shownGeneration_ && !repaint_) return;
  machine.CaptureDisplay(frame_);
  shownGeneration_ = generation;
  repaint_ = false;
  if (renderer_) {
    DrawGpu(frame_);
  } else {
    DrawSurface(frame_);
  }
}

// --- The GPU --------------------------------------------------------------------

void LiveDisplay::EnsureUpscaleTarget(int width, int height) {
  // Enlarge by whole numbers to at least the size of the destination, so
  // that the linear filter only ever shrinks.
  const int sx = std::clamp((width + PictureWidth - 1) / PictureWidth, 1, 8);
  const int sy = std::clamp((height + PictureHeight - 1) / PictureHeight, 1, 8);
  const int w = PictureWidth * sx, h = PictureHeight * sy;
  if (upscaled_ && w == upscaledWidth_ && h == upscaledHeight_) return;
  if (upscaled_) SDL_DestroyTexture(upscaled_);
  upscaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  upscaledWidth_ = w;
  upscaledHeight_ = h;
  if (upscaled_) SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
}

void LiveDisplay::DrawGpu(const DisplayedFrame& frame) {
  const Colours shown = FrameColours(frame);
  std::array<std::uint32_t, 256> colours;
  for (int i = 0; i < 256; ++i) colours[i] = ArgbWord(shown[i]);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(frameTexture_, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < PictureHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
      const std::uint8_t* source = frame.pixels.data() + y * PictureWidth;
      for (int x = 0; x < PictureWidth; ++x) row[x] = colours[source[x]];
    }
    SDL_UnlockTexture(frameTexture_);
  }

  int outWidth = 0, outHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
  const SDL_Rect destination = FourByThreeRect(outWidth, outHeight);
  SDL_Texture* source = frameTexture_;
  if (targetsSupported_) {
    EnsureUpscaleTarget(destination.w, destination.h);
    if (upscaled_ && SDL_SetRenderTarget(renderer_, upscaled_) == 0) {
      SDL_RenderCopy(renderer_, frameTexture_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      source = upscaled_;
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, source, nullptr, &destination);
  SDL_RenderPresent(renderer_);
}

// --- The CPU ----------------------------------------------------------------------

void LiveDisplay::DrawSurface(const DisplayedFrame& frame) {
  // The window's surface is replaced when the window changes size.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  const SDL_Rect destination = FourByThreeRect(surface->w, surface->h);
  if (destination.w <= 0 || destination.h <= 0) return;
  scaler_.Resize(destination.w, destination.h);
  // Black bars where the window is not 4:3; the picture covers the rest.
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  const SDL_Rect bars[] = {
      {0, 0, surface->w, destination.y},
      {0, destination.y + destination.h, surface->w, surface->h - destination.y - destination.h},
      {0, destination.y, destination.x, destination.h},
      {destination.x + destination.w, destination.y, surface->w - destination.x - destination.w, destination.h}};
  for (const SDL_Rect& bar : bars) {
    if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
  }
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  if (surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 && surface->format->Bmask == 0xFF) {
    auto* pixels =
        reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) + destination.y * surface->pitch) +
        destination.x;
    scaler_.Scale(frame, pixels, surface->pitch / 4);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  } else {
    // An unusual window format: scale into a buffer of our own and let SDL
    // convert it.
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    std::vector<std::uint32_t> scaled(static_cast<std::size_t>(destination.w) * destination.h);
    scaler_.Scale(frame, scaled.data(), destination.w);
    SDL_Surface* own = SDL_CreateRGBSurfaceWithFormatFrom(scaled.data(), destination.w, destination.h, 32,
                                                          destination.w * 4, SDL_PIXELFORMAT_ARGB8888);
    if (own) {
      SDL_Rect where = destination;
      SDL_BlitSurface(own, nullptr, surface, &where);
      SDL_FreeSurface(own);
    }
  }
  SDL_UpdateWindowSurface(window_);
}

}  // namespace pc
