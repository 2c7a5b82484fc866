// The Windows program's text: standard output and standard error as the
// program was given them (a pipe, a file, the console of a console
// program that started it), or else the console of the command line that
// started it; where there is neither (started from the desktop), its
// reports are message boxes.
#pragma once

#include <cstddef>
#include <string>

namespace pc::win {

// First thing in main: a program started from a command line without its
// output redirected is given that console for its output, and the C
// library's streams follow it.
void ConnectConsole();

// Writes to standard output (1) or standard error (2); nothing when it
// goes nowhere.
void WriteText(int stream, const char* text, std::size_t length);

// True when standard error goes somewhere.
bool HasStandardError();

// One line of the program's own ("seedsprout: ..." without the line end)
// on standard error, or in a message box when there is no standard error,
// which the program waits for.
void Report(const std::string& line);
// The same, but the program goes on: the message box has a thread of its
// own.
void ReportAside(const std::string& line);

// What Windows says of an error code (GetLastError's), in one line.
std::string ErrorText(unsigned long code);

// UTF-8 and Windows' UTF-16.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace pc::win
