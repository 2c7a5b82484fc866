#include "platform/dos/dos_machine.h"

#include <cstring>

#include "platform/dos/heap.h"
#include "platform/pc.h"

namespace pc::dos {

namespace {

const StartupInfo* startup = nullptr;
Heap heap;
BreakHandler breakHandler = nullptr;
bool breakDelivered = false;
PacingHook pacingHook = nullptr;

// Vertical retraces the program has seen begin: the retrace bit of the
// input status register, looked at on every read of it and in every wait.
std::uint32_t retracesSeen = 0;
std::uint32_t retraceAtLastFrame = 0;
bool retraceBitWas = false;

constexpr std::uint16_t SystemControlPort = 0x61;  // bit 5: timer channel 2's output
constexpr std::uint8_t Channel2Output = 0x20;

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

// Writes to a DOS file handle through a buffer below 1 MB.
void WriteHandle(std::uint16_t handle, const char* text, std::size_t length) {
  static char buffer[256];
  while (length > 0) {
    const std::size_t n = length < sizeof buffer ? length : sizeof buffer;
    std::memcpy(buffer, text, n);
    const std::uint32_t linear = startup->base + reinterpret_cast<std::uint32_t>(buffer);
    RealModeRegisters r{};
    r.eax = 0x4000;
    r.ebx = handle;
    r.ecx = n;
    r.edx = linear & 0xF;
    r.ds = static_cast<std::uint16_t>(linear >> 4);
    RealModeCall(0x21, r);
    if (r.flags & 1) return;  // the handle cannot be written: nothing else to do
    text += n;
    length -= n;
  }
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

void WaitForRetraceStart() {
  const std::uint32_t seen = retracesSeen;
  while (retracesSeen == seen) ReadInputStatus();
}

}  // namespace pc::dos

namespace pc {

using namespace pc::dos;

std::uint8_t In(std::uint16_t port) { return port == InputStatusPort ? ReadInputStatus() : PortIn(port); }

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
  ReadInputStatus();
  AfterPacing();
}

void PaceFrame() {
  DeliverPendingBreak();
  ReadInputStatus();
  if (retracesSeen == retraceAtLastFrame) WaitForRetraceStart();
  retraceAtLastFrame = retracesSeen;
  AfterPacing();
}

void PaceFadeStep() {
  DeliverPendingBreak();
  // The next rising edge of channel 2's square wave: steps 5 ms apart.
  while (PortIn(SystemControlPort) & Channel2Output) ReadInputStatus();
  while (!(PortIn(SystemControlPort) & Channel2Output)) ReadInputStatus();
  AfterPacing();
}

void MarkStep(const char*) {}

}  // namespace pc
