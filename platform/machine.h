// The machine behind pc.h.
//
// Machine models the parts of the PC that behave the same whichever way
// the program is shown: the VGA DAC, video memory and mode, the BIOS
// keyboard buffer, the interval timer's divisor latch, the interrupt
// controller's in-service bit, the interrupt vector table, the heap and the
// Ctrl-Break handler. A backend adds time: when the timer fires, when the
// display retraces, how the program waits. Each backend is a room of
// the platform of its own:
//
//   VirtualMachine (virtual/virtual_machine.h): simulated time, deterministic.
//   LiveMachine    (live/live_machine.h):       wall clock, SDL2 window and sound.
//   WebMachine     (web/web_machine.h):         the page's clock, canvas, keys and Web Audio.
//
// Exactly one machine is active at a time; the free functions of pc.h go
// to it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/opl2_port.h"
#include "platform/pc.h"
#include "platform/timebase.h"

namespace pc {

// Thrown by Exit to unwind the main flow back to the backend that started
// it. System code never catches it.
struct ProgramExit {
  int code;
};

// The VGA DAC: 256 entries of three 6-bit components, with the separate
// read and write indices of the real part and their advance after every
// third data byte.
class Dac {
 public:
  void SetReadIndex(std::uint8_t index);
  void SetWriteIndex(std::uint8_t index);
  std::uint8_t ReadData();
  void WriteData(std::uint8_t value);
  std::uint8_t WriteIndex() const { return writeIndex_; }
  // 0 after a write index was set, 3 after a read index was set (port 3C7h).
  std::uint8_t State() const { return state_; }

  void LoadDefaultPalette();
  const std::array<std::uint8_t, 768>& Entries() const { return entries_; }

 private:
  std::array<std::uint8_t, 768> entries_{};
  std::uint8_t readIndex_ = 0, readComponent_ = 0;
  std::uint8_t writeIndex_ = 0, writeComponent_ = 0;
  std::uint8_t state_ = 0;
};

// The BIOS data area words a machine answers at segment 0040h: the
// keyboard buffer's head and tail pointers (pc.h) and its ring, and the
// time of day, the BIOS timer's ticks since start (18.2 a second), low
// word then high word.
inline constexpr std::uint16_t TimeOfDayLowOffset = 0x006C;
inline constexpr std::uint16_t TimeOfDayHighOffset = 0x006E;

// The BIOS keyboard buffer at 0040:001Eh .. 0040:003Dh, a ring of 16 words
// holding up to 15 keystrokes, with its head and tail pointers.
class KeyboardBuffer {
 public:
  KeyboardBuffer();
  // Puts a keystroke in, as the keyboard interrupt does; a full buffer
  // drops it (the BIOS beeps).
  void Push(std::uint16_t keystroke);
  std::uint16_t Head() const { return head_; }
  std::uint16_t Tail() const { return tail_; }
  std::uint16_t WordAt(std::uint16_t offset) const;

  static constexpr std::uint16_t BufferStart = 0x001E;
  static constexpr std::uint16_t BufferEnd = 0x003E;

 private:
  std::array<std::uint16_t, 16> words_{};
  std::uint16_t head_ = BufferStart, tail_ = BufferStart;
};

// What a display shows at one refresh: video memory seen through the DAC.
struct DisplayedFrame {
  std::uint8_t mode = TextMode;
  std::array<std::uint8_t, VideoMemorySize> pixels{};
  std::array<std::uint8_t, 768> dac{};
};

// A 6-bit DAC component as an 8-bit display level.
inline constexpr std::uint8_t DacTo8Bit(std::uint8_t c) { return static_cast<std::uint8_t>((c * 255 + 31) / 63); }

// A colour as a display shows it, 8 bits a component.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
using Colours = std::array<Rgb, 256>;

// The 256 colours of a DAC's 768 components (red, green, blue of each).
inline Colours DacColours(const std::uint8_t* dac) {
  Colours colours;
  for (int i = 0; i < 256; ++i)
    colours[i] = {DacTo8Bit(dac[i * 3]), DacTo8Bit(dac[i * 3 + 1]), DacTo8Bit(dac[i * 3 + 2])};
  return colours;
}

// The colour each index of a frame shows, for every display and file: the
// DAC's in the graphics mode, black in text mode (the program's text goes
// to standard output; the screen shows none of it).
inline Colours FrameColours(const DisplayedFrame& frame) {
  return frame.mode == GraphicsMode ? DacColours(frame.dac.data()) : Colours{};
}

// A colour as one opaque 32-bit word: 0xAARRGGBB (SDL's ARGB8888), and the
// word whose bytes in little-endian memory are R, G, B, A (a canvas's).
inline constexpr std::uint32_t ArgbWord(Rgb c) {
  return 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}
inline constexpr std::uint32_t RgbaBytesWord(Rgb c) {
  return 0xFF000000u | std::uint32_t{c.b} << 16 | std::uint32_t{c.g} << 8 | c.r;
}

class Machine {
 public:
  Machine();
  virtual ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine pc.h talks to. A machine makes itself active while it runs
  // a program; tests activate one by hand.
  static Machine* Active();
  static void Activate(Machine* machine);

  // --- pc.h --------------------------------------------------------------
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;
  InterruptHandler GetIntVec(std::uint8_t vector) const;
  void SetIntVec(std::uint8_t vector, InterruptHandler handler);
  virtual void SetVideoMode(std::uint8_t mode);
  void VideoWrite(std::uint16_t offset, const std::uint8_t* source, std::size_t count);
  std::uint16_t PeekWord(std::uint16_t segment, std::uint16_t offset);
  virtual void WriteStdout(const char* text, std::size_t length) = 0;
  [[noreturn]] void Exit(int code);
  virtual void* GetMem(std::size_t size);
  virtual void FreeMem(void* block, std::size_t size);
  void SetBreakHandler(BreakHandler handler);
  virtual void Idle() = 0;
  virtual void PaceFrame() = 0;
  virtual void PaceFadeStep() = 0;
  virtual void MarkStep(const char* name);

  // --- The host's side ----------------------------------------------------
  // A keystroke arrives (an ordinary key: see keys.h).
  void PushKeystroke(std::uint16_t keystroke);
  // The window was closed, or SIGINT or SIGTERM arrived.
  void RequestBreak();
  // The card behind ports 388h/389h; the machine does not own it. Null
  // means no card: the status port reads FFh and writes go nowhere.
  void SetOpl2(Opl2Port* chip) { opl2_ = chip; }
  // Makes the next GetMem calls fail after `successes` more have worked,
  // as if the machine had that little memory. Negative: never fail.
  void SetHeapLimit(int successes) { heapSuccessesLeft_ = successes; }

  // The current time of the machine (for a live machine inside a timer
  // interrupt: the time the interrupt was due).
  virtual Time Now() = 0;
  // The input status register (port 3DAh) now: bit 3 is set for the first
  // RetraceActive of every display refresh.
  virtual std::uint8_t InputStatus();
  // The bus time at which the card's port accesses have all been made: no
  // earlier than Now(), later while a burst of accesses is under way.
  Time CardBusTime() const { return cardBus_.load(std::memory_order_relaxed); }

  std::uint8_t VideoMode();
  // Video memory seen through the DAC right now.
  void CaptureDisplay(DisplayedFrame& frame);
  // Bumped by everything that can change the picture.
  std::uint64_t DisplayGeneration() const { return displayGeneration_.load(std::memory_order_relaxed); }

  // The divisor the timer reloads at the end of its present period.
  std::uint32_t TimerDivisor() const { return timerDivisor_.load(std::memory_order_relaxed); }
  std::uint64_t VideoWrites() const { return videoWrites_.load(std::memory_order_relaxed); }
  std::uint64_t TimerInterruptsRun() const { return timerInterruptsRun_.load(std::memory_order_relaxed); }
  std::uint64_t TimerInterruptsLost() const { return timerInterruptsLost_.load(std::memory_order_relaxed); }
  // The BIOS timer's count, which its interrupt handler advances.
  std::uint32_t BiosTimeOfDay() const { return biosTimeOfDay_.load(std::memory_order_relaxed); }

 protected:
  // One period of the interval timer has ended: raise IRQ 0. The backend
  // calls this with interrupts enabled (it holds off while the main flow
  // has them disabled). If the controller still has the previous timer
  // interrupt in service the new one is lost, as on the 8259.
  void RaiseTimerInterrupt();
  // Runs the break handler if a break is pending; called by the backends
  // from Idle and the pacing calls, on the main flow.
  void DeliverPendingBreak();
  bool BreakPending() const { return breakPending_.load(std::memory_order_relaxed); }

 private:
  void WriteTimerPort(std::uint8_t value);
  // The time of the card's next port access, which then takes one I/O
  // cycle of the bus.
  Time CardAccess();

  // Display state, read by a live presenter from another thread.
  std::mutex displayMutex_;
  Dac dac_;
  std::array<std::uint8_t, VideoMemorySize> videoMemory_{};
  std::uint8_t videoMode_ = TextMode;
  std::atomic<std::uint64_t> displayGeneration_{0};
  std::atomic<std::uint64_t> videoWrites_{0};

  // Keyboard: written by the host's event thread, read by the main flow.
  std::mutex keyboardMutex_;
  KeyboardBuffer keyboard_;

  // Interval timer and interrupt controller, shared by the main flow and
  // the timer interrupt.
  std::atomic<std::uint32_t> timerDivisor_{65536};
  std::atomic<bool> timerLowByteNext_{true};
  std::atomic<std::uint8_t> timerLowByte_{0};
  std::atomic<bool> timerInService_{false};
  std::atomic<std::uint64_t> timerInterruptsRun_{0};
  std::atomic<std::uint64_t> timerInterruptsLost_{0};
  std::array<std::atomic<InterruptHandler>, 256> vectors_;
  // The BIOS's time of day, advanced by BiosTimerInterrupt.
  std::atomic<std::uint32_t> biosTimeOfDay_{0};
  friend void BiosTimerInterrupt();

  Opl2Port* opl2_ = nullptr;
  // Each access to the card's ports takes an I/O cycle: an access starts
  // at the machine's time or where the one before ended, whichever is
  // later. Only the card sees this time; the rest of the machine (the
  // retrace bit, the timer) runs on Now(), so a program's timing is the
  // same whether or not it plays music. The card's accesses come from one
  // flow at a time, so a plain read, then a write, is enough; the atomic
  // keeps the flows' turns visible to each other.
  std::atomic<Time> cardBus_{0};

  // The program's heap. Whatever it still holds when the machine goes away
  // is released, as DOS releases a program's memory when it ends.
  std::mutex heapMutex_;
  std::unordered_set<void*> heapBlocks_;
  int heapSuccessesLeft_ = -1;

  std::atomic<BreakHandler> breakHandler_{nullptr};
  std::atomic<bool> breakPending_{false};
  bool breakDelivered_ = false;
};

// The BIOS's own timer interrupt handler, in place before the program
// hooks interrupt 08h: it counts the time of day and acknowledges the
// interrupt controller.
void BiosTimerInterrupt();

}  // namespace pc
