#include "programs/windows/windows_screenshot.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "formats/png.h"
#include "formats/png_encoder.h"
#include "platform/screenshot_name.h"
#include "platform/windows/windows_text.h"

namespace pc::win {

std::string ScreenshotFolder() {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &path)) && path) {
    folder = Narrow(path);
  }
  CoTaskMemFree(path);
  return folder;
}

std::string SaveScreenshot(const DisplayedFrame& frame, const std::string& folder, std::time_t when,
                           std::string& error) {
  const std::vector<std::uint8_t> png = formats::EncodePng(formats::ScaleUp(formats::FrameToRgb(frame), 5, 6));
  if (png.empty()) {
    error = "out of memory";
    return "";
  }
  for (int attempt = 1; attempt < 100; ++attempt) {
    std::string path = ScreenshotName(folder, when, attempt);
    std::replace(path.begin(), path.end(), '/', '\\');
    const std::wstring wide = Widen(path);
    // A name that is taken is left alone: the next one is tried.
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
    if (file == INVALID_HANDLE_VALUE) {
      error = "cannot write " + path + ": " + ErrorText(GetLastError());
      return "";
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) && written == png.size();
    const DWORD why = GetLastError();
    const bool closed = CloseHandle(file);
    if (!ok || !closed) {
      error = "cannot write " + path + ": " + ErrorText(why);
      DeleteFileW(wide.c_str());
      return "";
    }
    return path;
  }
  error = "too many screenshots in one second";
  return "";
}

namespace {

std::mutex writersMutex;
std::vector<std::thread> writers;

}  // namespace

void TakeScreenshot(const DisplayedFrame& frame, std::time_t when) {
  std::lock_guard lock(writersMutex);
  writers.emplace_back(
      [copy = std::make_unique<DisplayedFrame>(frame), when] { SaveScreenshotInPictures(*copy, when); });
}

void FinishScreenshots() {
  std::lock_guard lock(writersMutex);
  for (std::thread& t : writers) t.join();
  writers.clear();
}

void SaveScreenshotInPictures(const DisplayedFrame& frame, std::time_t when) {
  std::string error;
  const std::string path = SaveScreenshot(frame, ScreenshotFolder(), when, error);
  if (path.empty()) {
    ReportAside("seedsprout: no screenshot: " + error);
  } else if (HasStandardError()) {
    Report("seedsprout: screenshot saved as " + path);
  }
}

}  // namespace pc::win
