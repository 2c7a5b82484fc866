// SEEDSPRT.EXE: the intro on a PC under DOS.
//
// programs/dos/start.asm checks the machine, enters protected mode and
// calls DosEntry; the show then runs on pc.h over the bare PC
// (platform/dos/). The program reads no command line.
//
// Built as SSTEST.EXE (SEEDSPROUT_HOLD_SWITCH), it reads one switch from
// its command line for the tests that run it in an emulator: HOLD=T stops
// the show for good at the first vertical retrace after TickCount has
// passed T, leaving the picture on the screen; a key then ends the program
// as usual.
#include "driver/demo.h"
#include "driver/timing.h"
#include "platform/dos/dos_machine.h"

// The constructors of static objects, gathered by link.ld.
extern "C" void (*__init_array_start[])();
extern "C" void (*__init_array_end[])();

namespace {

void RunStaticConstructors() {
  for (auto* constructor = __init_array_start; constructor != __init_array_end; ++constructor) (*constructor)();
}

#ifdef SEEDSPROUT_HOLD_SWITCH
std::int32_t holdTick = 0;
bool holding = false;

// The number after "HOLD=" in the command tail (PSP offset 80h: its
// length, then the text), or -1 when there is none.
std::int32_t ReadHoldSwitch(const pc::dos::StartupInfo& info) {
  const auto* tail = static_cast<const char*>(pc::dos::Physical(info.pspLinear + 0x80));
  const int length = static_cast<unsigned char>(tail[0]);
  static constexpr char key[] = "HOLD=";
  for (int i = 1; i + 5 <= length; ++i) {
    bool match = true;
    for (int k = 0; k < 5; ++k) {
      char c = tail[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != key[k]) match = false;
    }
    if (!match) continue;
    std::int32_t value = 0;
    int j = i + 5;
    if (j > length || tail[j] < '0' || tail[j] > '9') return -1;
    for (; j <= length && tail[j] >= '0' && tail[j] <= '9'; ++j) value = value * 10 + (tail[j] - '0');
    return value;
  }
  return -1;
}

void HoldAtTick() {
  if (holding || !TickPassed(holdTick)) return;
  holding = true;
  pc::dos::WaitForRetraceStart();
  // The picture stays; the music's interrupt goes on. A key ends it.
  while (!KeyWaiting()) {
  }
  Shutdown();
}
#endif

}  // namespace

extern "C" [[noreturn]] [[gnu::section(".text.DosEntry")]] void DosEntry(const pc::dos::StartupInfo* info) {
  pc::dos::Start(info);
  RunStaticConstructors();
#ifdef SEEDSPROUT_HOLD_SWITCH
  holdTick = ReadHoldSwitch(*info);
  if (holdTick >= 0) pc::dos::SetPacingHook(HoldAtTick);
#endif
  DemoMain();
}
