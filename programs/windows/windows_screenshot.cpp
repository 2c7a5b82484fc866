#include "programs/windows/windows_screenshot.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "formats/png.h"
#include "formats/png_encoder.h"
#include "platform/printable.h"
#include "platform/screenshot_name.h"
#include "platform/screenshot_writer.h"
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

namespace {

// The writer of the window's screenshots, from StartScreenshots to
// FinishScreenshots.
std::unique_ptr<ScreenshotWriter> writer;

// Where a screenshot went, when there is a console to say it in; why it
// did not, in a message box where there is none.
void Say(const std::string& line) {
  const std::string text = "seedsprout: " + Printable(line);
  if (line.rfind("no screenshot", 0) == 0) {
    ReportAside(text);
  } else if (HasStandardError()) {
    Report(text);
  }
}

}  // namespace

std::string SaveScreenshot(const DisplayedFrame& frame, const std::string& folder, std::time_t when,
                           std::string& error) {
  const std::vector<std::uint8_t> png = formats::EncodePng(formats::ScaleUp(formats::FrameToRgb(frame), 5, 6));
  if (png.empty()) {
    error = "out of memory";
    return "";
  }
  // First a file of its own in the folder, written to the end, then given
  // the name in one step: a screenshot's name never shows half a picture.
  static std::atomic<unsigned> counter{0};
  std::string temporary = folder;
  if (!temporary.empty() && temporary.back() != '\\' && temporary.back() != '/') temporary.push_back('\\');
  temporary +=
      ".seedsprout-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".png.partial";
  const std::wstring wideTemporary = Widen(temporary);
  const std::string first = ScreenshotName(folder, when, 1);
  const HANDLE file =
      CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot write " + first + ": " + ErrorText(GetLastError());
    return "";
  }
  DWORD written = 0;
  bool ok = WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) && written == png.size();
  ok = ok && FlushFileBuffers(file);
  const DWORD why = GetLastError();
  const bool closed = CloseHandle(file);
  if (!ok || !closed) {
    error = "cannot write " + first + ": " + ErrorText(why);
    DeleteFileW(wideTemporary.c_str());
    return "";
  }
  for (int attempt = 1; attempt < 100; ++attempt) {
    std::string path = ScreenshotName(folder, when, attempt);
    std::replace(path.begin(), path.end(), '/', '\\');
    // Without MOVEFILE_REPLACE_EXISTING a name that is taken is left
    // alone: the next one is tried.
    if (MoveFileExW(wideTemporary.c_str(), Widen(path).c_str(), 0)) return path;
    const DWORD reason = GetLastError();
    if (reason == ERROR_ALREADY_EXISTS || reason == ERROR_FILE_EXISTS) continue;
    error = "cannot write " + path + ": " + ErrorText(reason);
    DeleteFileW(wideTemporary.c_str());
    return "";
  }
  DeleteFileW(wideTemporary.c_str());
  error = "too many screenshots in one second";
  return "";
}

void StartScreenshots() { writer = std::make_unique<ScreenshotWriter>(Say, ScreenshotFolder, SaveScreenshot); }

void TakeScreenshot(const DisplayedFrame& frame, std::time_t when) {
  if (writer) writer->Submit(std::make_unique<DisplayedFrame>(frame), when);
}

void FinishScreenshots() { writer.reset(); }

}  // namespace pc::win
