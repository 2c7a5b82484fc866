/*
 * Opens a Win32 window and draws the last frame it was given, scaled to fit. Pump dispatches
 * messages on the window's thread; Procedure finds the Window behind the handle, and Handle acts
 * on the message, passing keystrokes, screenshot and close requests on through WindowEvents.
 * Present and WM_PAINT both end in Draw, which works from the copy in frame_ and clears repaint_,
 * the flag that sizing and full-screen changes set.
 */
#include "platform/windows/windows_window.h"

#include <algorithm>

#include "platform/windows/win_keys.h"
#include "platform/windows/windows_text.h"

namespace pc::win {

namespace {

constexpr wchar_t ClassName[] = L"SeedSproutWindow";
constexpr DWORD WindowedStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD FullscreenStyle = WS_POPUP;

}  // namespace

Window::~Window() {
  // DestroyWindow works only on the thread that created the window. It still sends messages to
  // Handle, which can use the members because they outlive this body.
  if (window_) DestroyWindow(window_);
}

bool Window::Open(int scale, bool fullscreen, WindowEvents events, std::string& error) {
  events_ = std::move(events);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // CS_DBLCLKS: a double click toggles full screen.
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = &Window::Procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  if (!windowClass.hIcon) windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  windowClass.hCursor = nullptr;
  windowClass.hbrBackground = nullptr;
  windowClass.lpszClassName = ClassName;
  // A class left registered by an earlier Window in this process serves again.
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    error = "cannot register the window class: " + ErrorText(GetLastError());
    return false;
  }

  // A comfortable start: the largest whole multiple of 320 x 240 that
  // takes up no more than about three quarters of the desktop.
  RECT work{};
  // Used when no scale is given and the work area cannot be read: 960 x 720.
  int startScale = 3;
  if (scale > 0) {
    startScale = scale;
  } else if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    startScale = StartingScale(work.right - work.left, work.bottom - work.top);
  }
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  // A driver may report 0 or 1 for its default rate, which is no frequency; such values leave the
  // interval at 1/60 s. 144 Hz gives about 6.9 ms.
  if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency >= 24) {
    refreshInterval_ = 1.0 / mode.dmDisplayFrequency;
  }
  RECT frame{0, 0, 320 * startScale, 240 * startScale};
  // The rectangle grows from drawing area to whole window, so its left and top turn negative and
  // the size passed on must be a difference.
  AdjustWindowRect(&frame, WindowedStyle, FALSE);
  window_ = CreateWindowExW(0, ClassName, L"Seed Sprout", WindowedStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (!window_) {
    error = "cannot open a window: " + ErrorText(GetLastError());
    return false;
  }
  ShowWindow(window_, SW_SHOWNORMAL);
  // Only after the window is shown, so that the style and placement saved for the way back are
  // those of a visible, ordinary window.
  if (fullscreen) ToggleFullscreen();
  SetForegroundWindow(window_);
  return true;
}

void Window::Pump(int timeoutMs) {
  // A negative timeout becomes 0; cast to DWORD, -1 would mean waiting for ever.
  // MWMO_INPUTAVAILABLE also ends the wait for input that was already seen but is still in the
  // queue.
  MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::max(timeoutMs, 0)), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // No TranslateMessage: the keys are taken as keys, never as characters.
    DispatchMessageW(&message);
  }
}

void Window::Wake() {
  // WM_NULL does nothing when handled; its arrival in the queue is what ends the wait.
  if (window_) PostMessageW(window_, WM_NULL, 0, 0);
}

void Window::ToggleFullscreen() {
  fullscreen_ = !fullscreen_;
  if (fullscreen_) {
    savedStyle_ = GetWindowLongPtrW(window_, GWL_STYLE);
    savedPlacement_.length = sizeof savedPlacement_;
    GetWindowPlacement(window_, &savedPlacement_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& r = monitor.rcMonitor;
    // Only the frame's bits are exchanged; others, such as WS_VISIBLE, stay as they were.
    SetWindowLongPtrW(window_, GWL_STYLE, (savedStyle_ & ~static_cast<LONG_PTR>(WindowedStyle)) | FullscreenStyle);
    SetWindowPos(window_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER | SWP_SHOWWINDOW);
  } else {
    // The style goes back before the placement, and the last call moves nothing: SWP_FRAMECHANGED
    // makes Windows work out the frame again for the restored style.
    SetWindowLongPtrW(window_, GWL_STYLE, savedStyle_);
    SetWindowPlacement(window_, &savedPlacement_);
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_SHOWWINDOW);
  }
  repaint_ = true;
}

// --- Messages ---------------------------------------------------------------------

LRESULT CALLBACK Window::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE carries the `this` given to CreateWindowExW. window_ is set here because Handle
  // needs it before that call returns. Messages that come even earlier find no Window and take the
  // default path.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

bool Window::KeyDown(WPARAM virtualKey, LPARAM lParam) {
  const unsigned vk = static_cast<unsigned>(virtualKey);
  // Bit 30 is set when the key was already down. A held key must not toggle or take pictures again
  // and again, but its repeats do reach the show as keystrokes.
  const bool repeated = (lParam & (1 << 30)) != 0;
  const bool alt = GetKeyState(VK_MENU) < 0;
  // Alt+F4 closes the window, as in every window.
  if (vk == VK_F4 && alt) return false;
  switch (WindowKeyFor(vk, alt)) {
    case WindowKey::ToggleFullscreen:
      if (!repeated) ToggleFullscreen();
      return true;
    case WindowKey::Screenshot:
      if (!repeated && events_.screenshot) events_.screenshot();
      return true;
    case WindowKey::None: break;
  }
  if (IsOrdinaryKey(vk) && events_.keystroke) {
    // Bits 16 to 23 hold the scan code; the mask drops the extended-key flag above them. For the
    // up arrow, 01480001h gives 148h, then 48h.
    const unsigned scanCode = static_cast<unsigned>(lParam >> 16) & 0xFF;
    // The mask removes the top bit, which marks a dead key.
    const unsigned character = MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR) & 0x7FFF;
    events_.keystroke(KeystrokeWord(scanCode, character));
  }
  return true;
}

LRESULT Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (KeyDown(wParam, lParam)) return 0;
      break;
    // Alt or F10 on its own would open the window's menu, and the
    // characters of Alt+key would beep: the keys are the show's.
    case WM_SYSKEYUP:
      if (wParam == VK_MENU || wParam == VK_F10) return 0;
      break;
    case WM_SYSCHAR:
    case WM_CHAR: return 0;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of wParam itself, so they are masked off before comparing.
      if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;
      break;
    case WM_LBUTTONDBLCLK: ToggleFullscreen(); return 0;
    case WM_SETCURSOR:
      // No pointer over the picture.
      if (LOWORD(lParam) == HTCLIENT) {
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // The show ends in order; the window goes when it has.
      if (events_.close) events_.close();
      // The default handling would destroy the window at once, while the show still runs.
      return 0;
    // Claims the background is erased, so that nothing flashes before Draw covers the whole area.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: repaint_ = true; return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // This pair marks the area as painted; without it WM_PAINT would keep coming. Draw then
      // paints through its own DC, not clipped to the damaged part. While the user drags or sizes
      // the window, Windows runs its own message loop and this path redraws the last frame.
      BeginPaint(window_, &paint);
      EndPaint(window_, &paint);
      repaint_ = true;
      Draw();
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

// --- Drawing --------------------------------------------------------------------------

void Window::Present(const DisplayedFrame& frame, std::uint64_t generation) {
  if (generation == shownGeneration_ && !repaint_) return;
  // The copy lets WM_PAINT redraw when the caller's frame is not at hand.
  if (&frame != &frame_) frame_ = frame;
  haveFrame_ = true;
  shownGeneration_ = generation;
  Draw();
}

void Window::Draw() {
  RECT client{};
  GetClientRect(window_, &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  // A minimized window has no area; repaint_ stays set, so the picture is drawn once there is
  // some.
  if (w <= 0 || h <= 0) return;
  repaint_ = false;
  const HDC dc = GetDC(window_);
  const PictureRect picture = FourByThree(w, h);
  // Black bars where the window is not 4:3; the picture covers the rest.
  const HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const RECT bars[] = {{0, 0, w, picture.y},
                       {0, picture.y + picture.height, w, h},
                       {0, picture.y, picture.x, picture.y + picture.height},
                       {picture.x + picture.width, picture.y, w, picture.y + picture.height}};
  for (const RECT& bar : bars) {
    // Empty bars are skipped: a 1440 x 1080 picture in 1920 x 1080 has only the side bars, 0 to
    // 240 and 1680 to 1920.
    if (bar.right > bar.left && bar.bottom > bar.top) FillRect(dc, &bar, black);
  }
  if (picture.width > 0 && picture.height > 0) {
    scaler_.Resize(picture.width, picture.height);
    // Rows are packed without gaps: at four bytes a pixel they already meet a DIB's four-byte row
    // alignment.
    pixels_.resize(static_cast<std::size_t>(picture.width) * picture.height);
    if (haveFrame_) {
      scaler_.Scale(frame_, pixels_.data(), picture.width);
    } else {
      // A paint can come before the first Present; the picture is black until then.
      std::fill(pixels_.begin(), pixels_.end(), 0u);
    }
    // 0xFFRRGGBB is a 32-bit DIB's blue, green, red, unused in memory.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, picture.x, picture.y, static_cast<DWORD>(picture.width), static_cast<DWORD>(picture.height),
                      0, 0, 0, static_cast<UINT>(picture.height), pixels_.data(), &info, DIB_RGB_COLORS);
  }
  ReleaseDC(window_, dc);
}

}  // namespace pc::win
