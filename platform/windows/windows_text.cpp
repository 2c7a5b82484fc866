/*
 * Finds a place for the program's text and writes it there as bytes. ConnectConsole settles the
 * standard handles and comes first; WriteText asks for its handle anew on each call, and Report
 * turns to a message box when standard error has no usable one. Strings are UTF-8 inside and
 * become UTF-16 where Windows' wide functions need it.
 */
#include "platform/windows/windows_text.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <thread>

namespace pc::win {

namespace {

bool Usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Points the C library's stream and the process's handle at the console.
void ToConsole(DWORD which, std::FILE* stream) {
  if (Usable(GetStdHandle(which))) return;
  if (!std::freopen("CONOUT$", "w", stream)) return;
  // freopen moves the C stream; WriteText and HasStandardError ask for the process's handle, so
  // that must follow.
  SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

}  // namespace

void ConnectConsole() {
  // A handle given already (a redirection, a console program's pipe) is
  // kept: only what goes nowhere is sent to the console.
  if (Usable(GetStdHandle(STD_OUTPUT_HANDLE)) && Usable(GetStdHandle(STD_ERROR_HANDLE))) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  ToConsole(STD_OUTPUT_HANDLE, stdout);
  ToConsole(STD_ERROR_HANDLE, stderr);
}

void WriteText(int stream, const char* text, std::size_t length) {
  // Text still in the C stream's buffer goes out first, or it would appear after this direct
  // write.
  std::fflush(stream == 1 ? stdout : stderr);
  const HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (!Usable(handle)) return;
  while (length > 0) {
    DWORD written = 0;
    // At most 64 KiB go in one call: 150000 bytes leave as 65536, 65536 and 18928. A short write
    // is resumed where it stopped; one of nothing ends the loop, which would otherwise spin.
    const DWORD chunk = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
    if (!WriteFile(handle, text, chunk, &written, nullptr) || written == 0) return;
    text += written;
    length -= written;
  }
}

bool HasStandardError() { return Usable(GetStdHandle(STD_ERROR_HANDLE)); }

void Report(const std::string& line) {
  if (HasStandardError()) {
    const std::string text = line + "\r\n";
    WriteText(2, text.data(), text.size());
    return;
  }
  MessageBoxW(nullptr, Widen(line).c_str(), L"Seed Sprout", MB_OK | MB_ICONINFORMATION);
}

void ReportAside(const std::string& line) {
  if (HasStandardError()) {
    Report(line);
    return;
  }
  // The lambda holds its own copy of the line, because the box may outlive the caller's string.
  std::thread([line] { Report(line); }).detach();
}

std::string ErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER Windows stores the address of its own buffer in text, hence the cast and
  // the LocalFree.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string why = text ? Narrow(text) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == '.')) why.pop_back();
  return why;
}

std::wstring Widen(const std::string& text) {
  // The conversion rejects a length of 0, so empty text returns early. The first call counts, the
  // second fills.
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

}  // namespace pc::win
