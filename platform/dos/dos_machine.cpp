#include "platform/dos/dos_machine.h"

#include <cstring>

#include "platform/dos/heap.h"
#include "platform/pc.h"
#include "platform/timebase.h"

namespace pc::dos {

namespace {

const StartupInfo* startup = nullptr;
Heap heap;
BreakHandler breakHandler = nullptr;
bool breakDelivered = false;
PacingHook pacingHook = nullptr;
StepHook stepHook = nullptr;
ExitHook exitHook = nullptr;

// Vertical retraces the program has seen begin: the retrace bit of the
// input status register, looked at on every read of it and in every wait.
std::uint32_t retracesSeen = 0;
std::uint32_t retraceAtLastFrame = 0;
std::uint32_t videoWrites = 0;
bool retraceBitWas = false;
// When PaceFrame last returned, on the channel 2 clock.
Time lastFrame = 0;
// Whether the program has read a port since its last Idle: a loop that
// reads none waits for something only an interrupt can change.
bool portReadSinceIdle = false;

constexpr std::uint16_t PitCommandPort = 0x43;
constexpr std::uint16_t PitChannel2Port = 0x42;
constexpr std::uint8_t LatchChannel2 = 0x80;

// Channel 2's count as a clock of input clocks: its periods of 65,536
// counted by noticing each time the count starts again. The main flow
// reads it at least once a period while a fade runs, and in every other
// wait.
std::uint32_t clockPeriods = 0;
std::uint16_t clockLast = 0;
// The end of the present fade step, in the time units of platform/timebase.h.
Time fadeStepEnd = 0;
bool fading = false;

std::uint8_t PortIn(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void PortOut(std::uint16_t port, std::uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

// Saves the interrupt flag and disables interrupts; Restore puts it back.
std::uint32_t SaveAndDisable() {
  std::uint32_t flags;
  asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
  return flags;
}

void Restore(std::uint32_t flags) { asm volatile("pushl %0\n\tpopfl" : : "r"(flags) : "memory", "cc"); }

Time ClockNow() {
  PortOut(PitCommandPort, LatchChannel2);
  const std::uint8_t low = PortIn(PitChannel2Port);
  const std::uint8_t high = PortIn(PitChannel2Port);
  // Counting down: 65,536 (read as 0) .. 1, then again.
  const auto elapsed = static_cast<std::uint16_t>(0 - (low | high << 8));
  if (elapsed < clockLast) ++clockPeriods;
  clockLast = elapsed;
  return (static_cast<Time>(clockPeriods) << 16 | elapsed) * RetraceHz;
}

// Every wait but a fade step's: the next fade step starts a new fade.
void NotFading() {
  fading = false;
  ClockNow();
}

std::uint8_t ReadInputStatus() {
  const std::uint8_t status = PortIn(InputStatusPort);
  const bool retrace = (status & VerticalRetraceBit) != 0;
  if (retrace && !retraceBitWas) ++retracesSeen;
  retraceBitWas = retrace;
  return status;
}

void RealModeCall(std::uint8_t vector, RealModeRegisters& registers) {
  *startup->registers = registers;
  startup->realModeInt(vector);
  registers = *startup->registers;
}

// A buffer below 1 MB for what DOS reads: the program's own memory is
// there, the heap is not.
char transfer[256];

void SetTransferAddress(RealModeRegisters& r, const void* p) {
  const std::uint32_t linear = startup->base + reinterpret_cast<std::uint32_t>(p);
  r.edx = linear & 0xF;
  r.ds = static_cast<std::uint16_t>(linear >> 4);
}

// Writes to a DOS file handle; false if DOS refuses.
bool WriteHandle(std::uint16_t handle, const char* text, std::size_t length) {
  char* const buffer = transfer;
  while (length > 0) {
    const std::size_t n = length < sizeof transfer ? length : sizeof transfer;
    std::memcpy(buffer, text, n);
    RealModeRegisters r{};
    r.eax = 0x4000;
    r.ebx = handle;
    r.ecx = n;
    SetTransferAddress(r, buffer);
    RealModeCall(0x21, r);
    if (r.flags & 1) return false;
    text += n;
    length -= n;
  }
  return true;
}

// The BIOS's timer handler, for a program that chains to it.
void BiosTimerHandler() { startup->reflect(TimerInterruptVector); }

// Keys off on every channel and the rhythm section off, with the card's
// bus delays: what a program stopped in the middle of the music leaves.
void SilenceCard() {
  auto write = [](std::uint8_t index, std::uint8_t value) {
    PortOut(OplIndexPort, index);
    for (int i = 0; i < 6; ++i) PortIn(OplIndexPort);
    PortOut(OplDataPort, value);
    for (int i = 0; i < 35; ++i) PortIn(OplIndexPort);
  };
  for (std::uint8_t channel = 0; channel < 9; ++channel) write(static_cast<std::uint8_t>(0xB0 + channel), 0);
  write(0xBD, 0);
}

void DeliverPendingBreak() {
  if (*startup->breakFlag == 0 || breakDelivered) return;
  breakDelivered = true;
  if (breakHandler != nullptr) breakHandler();
  Exit(0);
}

bool InterruptsEnabled() {
  std::uint32_t flags;
  asm volatile("pushfl\n\tpopl %0" : "=r"(flags));
  return (flags & 0x200) != 0;
}

void AfterPacing() {
  if (pacingHook != nullptr) pacingHook();
}

}  // namespace

void Start(const StartupInfo* info) {
  startup = info;
  heap.Init(Physical(info->heapLinear), info->heapSize);
  retraceBitWas = (PortIn(InputStatusPort) & VerticalRetraceBit) != 0;
}

void* Physical(std::uint32_t address) { return reinterpret_cast<void*>(address - startup->base); }

void SetPacingHook(PacingHook hook) { pacingHook = hook; }

std::uint32_t VideoWrites() { return videoWrites; }

void SetStepHook(StepHook hook) { stepHook = hook; }

void SetExitHook(ExitHook hook) { exitHook = hook; }

bool WriteFile(const char* name, const char* text, std::size_t length) {
  const std::size_t nameLength = std::strlen(name);
  if (nameLength >= sizeof transfer) return false;
  std::memcpy(transfer, name, nameLength + 1);
  RealModeRegisters r{};
  r.eax = 0x3C00;  // create or truncate, ordinary attributes
  SetTransferAddress(r, transfer);
  RealModeCall(0x21, r);
  if (r.flags & 1) return false;
  const auto handle = static_cast<std::uint16_t>(r.eax);
  const bool written = WriteHandle(handle, text, length);
  r = RealModeRegisters{};
  r.eax = 0x3E00;  // close
  r.ebx = handle;
  RealModeCall(0x21, r);
  return written && !(r.flags & 1);
}

void WaitForRetraceStart() {
  const std::uint32_t seen = retracesSeen;
  while (retracesSeen == seen) ReadInputStatus();
}

}  // namespace pc::dos

namespace pc {

using namespace pc::dos;

std::uint8_t In(std::uint16_t port) {
  portReadSinceIdle = true;
  return port == InputStatusPort ? ReadInputStatus() : PortIn(port);
}

void Out(std::uint16_t port, std::uint8_t value) { PortOut(port, value); }

void DisableInterrupts() { asm volatile("cli" : : : "memory"); }

void EnableInterrupts() { asm volatile("sti" : : : "memory"); }

// The program takes the timer's vector only; every other hardware
// interrupt stays with its real-mode handler.
InterruptHandler GetIntVec(std::uint8_t vector) {
  if (vector != TimerInterruptVector) return nullptr;
  const InterruptHandler handler = *startup->timerHandler;
  return handler != nullptr ? handler : BiosTimerHandler;
}

void SetIntVec(std::uint8_t vector, InterruptHandler handler) {
  if (vector != TimerInterruptVector) return;
  const std::uint32_t flags = SaveAndDisable();
  const bool own = handler != nullptr && handler != BiosTimerHandler;
  *startup->timerHandler = own ? handler : nullptr;
  *startup->timerOwned = own ? 1 : 0;
  Restore(flags);
}

void SetVideoMode(std::uint8_t mode) {
  RealModeRegisters r{};
  r.eax = mode;  // AH = 00h: set mode
  RealModeCall(0x10, r);
  retraceBitWas = (PortIn(InputStatusPort) & VerticalRetraceBit) != 0;
}

void VideoWrite(std::uint16_t offset, const std::uint8_t* source, std::size_t count) {
  ++videoWrites;
  if (offset >= VideoMemorySize) return;
  if (count > VideoMemorySize - offset) count = VideoMemorySize - offset;
  std::memcpy(static_cast<std::uint8_t*>(Physical(0xA0000)) + offset, source, count);
}

std::uint16_t PeekWord(std::uint16_t segment, std::uint16_t offset) {
  const std::uint32_t address = static_cast<std::uint32_t>(segment) * 16 + offset;
  return *static_cast<volatile std::uint16_t*>(Physical(address));
}

void WriteStdout(const char* text, std::size_t length) { WriteHandle(1, text, length); }

void Exit(int code) {
  if (*startup->timerOwned) {
    // Stopped while the music plays: the timer back to the BIOS (the
    // start-up restores its rate) and the card silent.
    SetIntVec(TimerInterruptVector, nullptr);
    SilenceCard();
  }
  if (exitHook != nullptr) {
    const ExitHook hook = exitHook;
    exitHook = nullptr;
    hook(code);
  }
  startup->exit(code);
}

void* GetMem(std::size_t size) {
  void* block = heap.Allocate(size);
  if (block == nullptr) {
    static constexpr char message[] = "Runtime error 203: heap overflow\r\n";
    WriteHandle(2, message, sizeof message - 1);
    Exit(HeapOverflowError);
  }
  return block;
}

void FreeMem(void* block, std::size_t size) { heap.Free(block, size); }

void SetBreakHandler(BreakHandler handler) { breakHandler = handler; }

void Idle() {
  DeliverPendingBreak();
  // A loop that polls a port (the retrace bit) spins, as on any PC; one
  // that waits for TickCount or the keyboard buffer halts the processor
  // until the next interrupt, the only thing that can change them.
  if (!portReadSinceIdle && InterruptsEnabled()) asm volatile("hlt" : : : "memory");
  portReadSinceIdle = false;
  NotFading();
  ReadInputStatus();
  AfterPacing();
}

void PaceFrame() {
  DeliverPendingBreak();
  NotFading();
  ReadInputStatus();
  // A retrace has begun since the last frame if one was seen, or if a
  // whole display period has passed (a halted wait sees no retrace bit).
  if (retracesSeen == retraceAtLastFrame && ClockNow() - lastFrame < RetracePeriod) WaitForRetraceStart();
  retraceAtLastFrame = retracesSeen;
  lastFrame = ClockNow();
  AfterPacing();
}

void PaceFadeStep() {
  DeliverPendingBreak();
  const Time now = ClockNow();
  if (!fading) fadeStepEnd = now;
  fading = true;
  fadeStepEnd += FadeStepTime;
  while (ClockNow() < fadeStepEnd) ReadInputStatus();
  AfterPacing();
}

void MarkStep(const char* name) {
  if (stepHook != nullptr) stepHook(name);
}

}  // namespace pc
