// SEEDSPRT.EXE: the intro on a PC under DOS.
//
// programs/dos/start.asm checks the machine, enters protected mode and
// calls DosEntry; the show then runs on pc.h over the bare PC
// (platform/dos/). The program reads no command line.
//
// Built as SSTEST.EXE (SEEDSPROUT_TEST_SWITCHES), it reads two switches
// from its command line, for the tests that run it in an emulator:
//   HOLD=T  stops the show for good at the first vertical retrace after
//           TickCount has passed T, leaving the picture on the screen; a
//           key then ends the program as usual.
//   FRAME=F AFTER=N  holds the show likewise once it has put F frames on
//           the screen (writes to video memory) since step N of the scene
//           sequence began (0 for the first, as STEPS lists them): the
//           picture is then the scene's F-th frame, the same whatever the
//           time the PC took to set the scene up and to draw each frame, and
//           however its refresh rate and TickCount's differ from the
//           simulated PC's.
//   STEPS   writes STEPS.TXT as the program ends: a line "NAME TICK" for
//           every step of the scene sequence, with TickCount as it began,
//           and "Exit TICK CODE" last.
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

#ifdef SEEDSPROUT_TEST_SWITCHES

// The command tail (PSP offset 80h: its length, then the text) in capitals,
// with a space at each end.
char commandLine[130];

void ReadCommandLine(const pc::dos::StartupInfo& info) {
  const auto* tail = static_cast<const unsigned char*>(pc::dos::Physical(info.pspLinear + 0x80));
  const int length = tail[0] < 126 ? tail[0] : 126;
  int n = 0;
  commandLine[n++] = ' ';
  for (int i = 1; i <= length; ++i) {
    char c = static_cast<char>(tail[i]);
    if (c == '\r') break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    commandLine[n++] = c == '\t' ? ' ' : c;
  }
  commandLine[n++] = ' ';
  commandLine[n] = 0;
}

// Where the word `word` (" HOLD=" with its leading space) ends in the
// command line, or null.
const char* FindSwitch(const char* word) {
  for (const char* p = commandLine; *p != 0; ++p) {
    int k = 0;
    while (word[k] != 0 && p[k] == word[k]) ++k;
    if (word[k] == 0) return p + k;
  }
  return nullptr;
}

std::int32_t holdTick = -1;
bool holding = false;
// FRAME=F AFTER=N: the step, the frame count, and VideoWrites() as the
// step began (set once it has).
std::int32_t holdStep = -1;
std::uint32_t holdFrames = 0;
std::uint32_t framesAtStep = 0;
bool holdStepBegun = false;
std::int32_t stepsBegun = 0;
bool recordingSteps = false;

[[noreturn]] void Hold() {
  holding = true;
  pc::dos::WaitForRetraceStart();
  // The picture stays; the music's interrupt goes on. A key ends it.
  while (!KeyWaiting()) {
  }
  Shutdown();
}

void HoldAtTick() {
  if (!holding && TickPassed(holdTick)) Hold();
}

void HoldAtFrame() {
  if (!holding && holdStepBegun && pc::dos::VideoWrites() - framesAtStep >= holdFrames) Hold();
}

// The scene table, written out at the end.
char steps[1024];
std::size_t stepsLength = 0;

void Append(const char* text) {
  while (*text != 0 && stepsLength < sizeof steps) steps[stepsLength++] = *text++;
}

void AppendNumber(std::int32_t value) {
  char digits[12];
  int n = 0;
  const bool negative = value < 0;
  auto magnitude = static_cast<std::uint32_t>(value);
  if (negative) magnitude = 0 - magnitude;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) Append("-");
  char text[2] = {0, 0};
  while (n > 0) {
    text[0] = digits[--n];
    Append(text);
  }
}

void RecordStep(const char* name) {
  if (stepsBegun++ == holdStep) {
    framesAtStep = pc::dos::VideoWrites();
    holdStepBegun = true;
  }
  if (!recordingSteps) return;
  Append(name);
  Append(" ");
  AppendNumber(CurrentTick());
  Append("\r\n");
}

void WriteSteps(int code) {
  Append("Exit ");
  AppendNumber(CurrentTick());
  Append(" ");
  AppendNumber(code);
  Append("\r\n");
  pc::dos::WriteFile("STEPS.TXT", steps, stepsLength);
}

// The decimal number that starts at `digits` (at most eight digits are read).
std::uint32_t ReadNumber(const char* digits) {
  std::uint32_t value = 0;
  for (int n = 0; n < 8 && *digits >= '0' && *digits <= '9'; ++n, ++digits) value = value * 10 + (*digits - '0');
  return value;
}

void ReadTestSwitches(const pc::dos::StartupInfo& info) {
  ReadCommandLine(info);
  if (const char* hold = FindSwitch(" HOLD="); hold != nullptr && *hold >= '0' && *hold <= '9') {
    holdTick = static_cast<std::int32_t>(ReadNumber(hold));
    pc::dos::SetPacingHook(HoldAtTick);
  }
  const char* frame = FindSwitch(" FRAME=");
  const char* after = FindSwitch(" AFTER=");
  if (frame != nullptr && after != nullptr && *frame >= '0' && *frame <= '9' && *after >= '0' && *after <= '9') {
    holdFrames = ReadNumber(frame);
    holdStep = static_cast<std::int32_t>(ReadNumber(after));
    pc::dos::SetPacingHook(HoldAtFrame);
    pc::dos::SetStepHook(RecordStep);
  }
  if (FindSwitch(" STEPS ") != nullptr) {
    recordingSteps = true;
    pc::dos::SetStepHook(RecordStep);
    pc::dos::SetExitHook(WriteSteps);
  }
}
#endif

}  // namespace

extern "C" [[noreturn]] [[gnu::section(".text.DosEntry")]] void DosEntry(const pc::dos::StartupInfo* info) {
  pc::dos::Start(info);
  RunStaticConstructors();
#ifdef SEEDSPROUT_TEST_SWITCHES
  ReadTestSwitches(*info);
#endif
  DemoMain();
}
