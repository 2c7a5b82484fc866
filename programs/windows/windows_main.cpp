// seedsprout.exe: the intro in a window, with sound, on Windows.
//
// The options are the host's: the window and the sound device. The
// program inside reads no command line.
//
// Built with SEEDSPROUT_HOLD_SWITCH (seedsprout-test.exe, for the tests
// only), the environment variable SEEDSPROUT_HOLD_TICK=N runs the show on
// the simulated PC instead, whose pictures are the same on every run, and
// keeps the window on the picture shown at the first retrace after
// TickCount passes N, for good; and SEEDSPROUT_AUDIO_REPORT=1 prints what
// the sound measured at the end of the show, on standard error.
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "platform/windows/windows_machine.h"
#include "platform/windows/windows_text.h"
#include "programs/windows/windows_screenshot.h"
#include "tools/common/options.h"
#include "tools/common/window_options.h"

#ifdef SEEDSPROUT_HOLD_SWITCH
#include "programs/windows/hold.h"
#endif

namespace {

// The command line as UTF-8, whatever the system's code page.
std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide && i < count; ++i) arguments.push_back(pc::win::Narrow(wide[i]));
  if (wide) LocalFree(wide);
  return arguments;
}

}  // namespace

int main() {
  pc::win::ConnectConsole();
  // Pixels are pixels: no stretching of the window by the desktop's scale.
  SetProcessDPIAware();
  options::Parser parser("seedsprout", "",
                         "Shows the intro in a window, with sound. Any ordinary key ends it, as does closing\n"
                         "the window.");
  pc::LiveOptions live;
  live.screenshot = &pc::win::TakeScreenshot;
  options::AddWindowOptions(parser, live);
  parser.Epilogue(
      "Keys of the window (the show never sees them):\n"
      "  Alt+Enter, F11    toggle full screen (as does a double click)\n"
      "  F12               saves a screenshot (PNG at 4:3) in the Pictures folder");
  const std::vector<std::string> arguments = Arguments();
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  if (argv.empty()) argv.push_back("seedsprout");
  if (const auto exit = parser.Run(static_cast<int>(argv.size()), argv.data())) return *exit;
  pc::win::StartScreenshots();
#ifdef SEEDSPROUT_HOLD_SWITCH
  if (const char* tick = std::getenv("SEEDSPROUT_HOLD_TICK")) return hold::Run(std::atoi(tick), live);
#endif
  pc::win::WindowsMachine machine(live);
  const int code = machine.Run(&DemoMain);
  pc::win::FinishScreenshots();
#ifdef SEEDSPROUT_HOLD_SWITCH
  if (std::getenv("SEEDSPROUT_AUDIO_REPORT")) hold::ReportAudio(machine.AudioStats());
#endif
  return code;
}
