#include "platform/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {

// --- Dac -------------------------------------------------------------------

void Dac::SetReadIndex(std::uint8_t index) {
  readIndex_ = index;
  readComponent_ = 0;
  state_ = 3;
}

void Dac::SetWriteIndex(std::uint8_t index) {
  writeIndex_ = index;
  writeComponent_ = 0;
  state_ = 0;
}

std::uint8_t Dac::ReadData() {
  const std::uint8_t value = entries_[readIndex_ * 3 + readComponent_];
  if (++readComponent_ == 3) {
    readComponent_ = 0;
    ++readIndex_;  // wraps from 255 to 0
  }
  return value;
}

void Dac::WriteData(std::uint8_t value) {
  // The DAC has six bits per component: the top two bits of a byte are lost.
  entries_[writeIndex_ * 3 + writeComponent_] = value & 0x3F;
  if (++writeComponent_ == 3) {
    writeComponent_ = 0;
    ++writeIndex_;
  }
}

void Dac::LoadDefaultPalette() {
  // The part of the BIOS default that programs can rely on: the sixteen
  // CGA colours and the grey ramp after them. Entry 0 is black.
  static constexpr std::uint8_t cga[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr std::uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  entries_.fill(0);
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) entries_[i * 3 + c] = cga[i][c];
    for (int c = 0; c < 3; ++c) entries_[(16 + i) * 3 + c] = grey[i];
  }
  SetWriteIndex(0);
}

// --- KeyboardBuffer ----------------------------------------------------------

KeyboardBuffer::KeyboardBuffer() = default;

void KeyboardBuffer::Push(std::uint16_t keystroke) {
  std::uint16_t next = static_cast<std::uint16_t>(tail_ + 2);
  if (next == BufferEnd) next = BufferStart;
  if (next == head_) return;  // full
  words_[(tail_ - BufferStart) / 2] = keystroke;
  tail_ = next;
}

std::uint16_t KeyboardBuffer::WordAt(std::uint16_t offset) const {
  if (offset == KeyboardHeadOffset) return head_;
  if (offset == KeyboardTailOffset) return tail_;
  if (offset >= BufferStart && offset + 1 < BufferEnd && (offset - BufferStart) % 2 == 0) {
    return words_[(offset - BufferStart) / 2];
  }
  return 0;
}

// --- Machine -----------------------------------------------------------------

namespace {
std::atomic<Machine*> activeMachine{nullptr};
}  // namespace

void BiosTimerInterrupt() {
  Machine::Active()->biosTimeOfDay_.fetch_add(1, std::memory_order_relaxed);
  Out(PicCommandPort, EndOfInterrupt);
}

Machine::Machine() {
  for (auto& v : vectors_) v.store(nullptr, std::memory_order_relaxed);
  vectors_[TimerInterruptVector].store(&BiosTimerInterrupt, std::memory_order_relaxed);
  dac_.LoadDefaultPalette();
}

Machine::~Machine() {
  Machine* self = this;
  activeMachine.compare_exchange_strong(self, nullptr);
  for (void* block : heapBlocks_) std::free(block);
}

Machine* Machine::Active() { return activeMachine.load(std::memory_order_acquire); }

void Machine::Activate(Machine* machine) { activeMachine.store(machine, std::memory_order_release); }

std::uint8_t Machine::InputStatus() { return (Now() % RetracePeriod) < RetraceActive ? VerticalRetraceBit : 0x00; }

std::uint8_t Machine::In(std::uint16_t port) {
  switch (port) {
    case DacReadIndexPort: {
      std::lock_guard lock(displayMutex_);
      return dac_.State();
    }
    case DacWriteIndexPort: {
      std::lock_guard lock(displayMutex_);
      return dac_.WriteIndex();
    }
    case DacDataPort: {
      std::lock_guard lock(displayMutex_);
      return dac_.ReadData();
    }
    case InputStatusPort: return InputStatus();
    case OplIndexPort: {
      const Time t = CardAccess();
      return opl2_ ? opl2_->ReadStatus(t) : 0xFF;
    }
    default: return 0xFF;  // nothing answers: the bus floats high
  }
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case DacReadIndexPort: {
      std::lock_guard lock(displayMutex_);
      dac_.SetReadIndex(value);
      return;
    }
    case DacWriteIndexPort: {
      std::lock_guard lock(displayMutex_);
      dac_.SetWriteIndex(value);
      return;
    }
    case DacDataPort: {
      std::lock_guard lock(displayMutex_);
      dac_.WriteData(value);
      displayGeneration_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    case PicCommandPort:
      if (value == EndOfInterrupt) timerInService_.store(false, std::memory_order_release);
      return;
    case PitChannel0Port: WriteTimerPort(value); return;
    case OplIndexPort: {
      const Time t = CardAccess();
      if (opl2_) opl2_->WriteIndex(t, value);
      return;
    }
    case OplDataPort: {
      const Time t = CardAccess();
      if (opl2_) opl2_->WriteData(t, value);
      return;
    }
    default: return;
  }
}

Time Machine::CardAccess() {
  const Time t = std::max(Now(), cardBus_.load(std::memory_order_relaxed));
  cardBus_.store(t + IoCycle, std::memory_order_relaxed);
  return t;
}

void Machine::WriteTimerPort(std::uint8_t value) {
  // Channel 0 was left by the BIOS in low-byte-then-high-byte access: the
  // two bytes alternate, and the divisor is complete with the high byte.
  // It is reloaded at the end of the period in progress.
  if (timerLowByteNext_.load(std::memory_order_relaxed)) {
    timerLowByte_.store(value, std::memory_order_relaxed);
    timerLowByteNext_.store(false, std::memory_order_relaxed);
  } else {
    const std::uint32_t divisor =
        static_cast<std::uint32_t>(value) << 8 | timerLowByte_.load(std::memory_order_relaxed);
    timerDivisor_.store(divisor == 0 ? 65536 : divisor, std::memory_order_relaxed);
    timerLowByteNext_.store(true, std::memory_order_relaxed);
  }
}

InterruptHandler Machine::GetIntVec(std::uint8_t vector) const {
  return vectors_[vector].load(std::memory_order_acquire);
}

void Machine::SetIntVec(std::uint8_t vector, InterruptHandler handler) {
  vectors_[vector].store(handler, std::memory_order_release);
}

void Machine::RaiseTimerInterrupt() {
  if (timerInService_.load(std::memory_order_acquire)) {
    timerInterruptsLost_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const InterruptHandler handler = vectors_[TimerInterruptVector].load(std::memory_order_acquire);
  if (handler == nullptr) return;
  timerInService_.store(true, std::memory_order_release);
  timerInterruptsRun_.fetch_add(1, std::memory_order_relaxed);
  handler();
}

void Machine::SetVideoMode(std::uint8_t mode) {
  std::lock_guard lock(displayMutex_);
  videoMode_ = mode;
  videoMemory_.fill(0);
  if (mode == GraphicsMode) dac_.LoadDefaultPalette();
  displayGeneration_.fetch_add(1, std::memory_order_relaxed);
}

std::uint8_t Machine::VideoMode() {
  std::lock_guard lock(displayMutex_);
  return videoMode_;
}

void Machine::VideoWrite(std::uint16_t offset, const std::uint8_t* source, std::size_t count) {
  std::lock_guard lock(displayMutex_);
  if (offset < VideoMemorySize) {
    const std::size_t n = std::min(count, VideoMemorySize - offset);
    std::memcpy(videoMemory_.data() + offset, source, n);
  }
  videoWrites_.fetch_add(1, std::memory_order_relaxed);
  displayGeneration_.fetch_add(1, std::memory_order_relaxed);
}

void Machine::CaptureDisplay(DisplayedFrame& frame) {
  std::lock_guard lock(displayMutex_);
  frame.mode = videoMode_;
  frame.pixels = videoMemory_;
  frame.dac = dac_.Entries();
}

std::uint16_t Machine::PeekWord(std::uint16_t segment, std::uint16_t offset) {
  if (segment != BiosDataSegment) return 0;
  if (offset == TimeOfDayLowOffset) return static_cast<std::uint16_t>(BiosTimeOfDay());
  if (offset == TimeOfDayHighOffset) return static_cast<std::uint16_t>(BiosTimeOfDay() >> 16);
  std::lock_guard lock(keyboardMutex_);
  return keyboard_.WordAt(offset);
}

void Machine::PushKeystroke(std::uint16_t keystroke) {
  std::lock_guard lock(keyboardMutex_);
  keyboard_.Push(keystroke);
}

void Machine::Exit(int code) { throw ProgramExit{code}; }

void* Machine::GetMem(std::size_t size) {
  std::unique_lock lock(heapMutex_);
  void* block = nullptr;
  if (heapSuccessesLeft_ != 0) block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    lock.unlock();
    static constexpr char message[] = "Runtime error 203: heap overflow\n";
    std::fwrite(message, 1, sizeof message - 1, stderr);
    Exit(HeapOverflowError);
  }
  if (heapSuccessesLeft_ > 0) --heapSuccessesLeft_;
  heapBlocks_.insert(block);
  return block;
}

void Machine::FreeMem(void* block, std::size_t) {
  std::lock_guard lock(heapMutex_);
  // Like the DOS heap, a block the program does not own is left alone.
  if (heapBlocks_.erase(block) == 1) std::free(block);
}

void Machine::SetBreakHandler(BreakHandler handler) { breakHandler_.store(handler, std::memory_order_release); }

void Machine::RequestBreak() { breakPending_.store(true, std::memory_order_release); }

void Machine::DeliverPendingBreak() {
  if (!breakPending_.load(std::memory_order_acquire) || breakDelivered_) return;
  breakDelivered_ = true;
  const BreakHandler handler = breakHandler_.load(std::memory_order_acquire);
  if (handler != nullptr) handler();
  Exit(0);
}

void Machine::MarkStep(const char*) {}

// --- pc.h ------------------------------------------------------------------------

std::uint8_t In(std::uint16_t port) { return Machine::Active()->In(port); }
void Out(std::uint16_t port, std::uint8_t value) { Machine::Active()->Out(port, value); }
void DisableInterrupts() { Machine::Active()->DisableInterrupts(); }
void EnableInterrupts() { Machine::Active()->EnableInterrupts(); }
InterruptHandler GetIntVec(std::uint8_t vector) { return Machine::Active()->GetIntVec(vector); }
void SetIntVec(std::uint8_t vector, InterruptHandler handler) { Machine::Active()->SetIntVec(vector, handler); }
void SetVideoMode(std::uint8_t mode) { Machine::Active()->SetVideoMode(mode); }
void VideoWrite(std::uint16_t offset, const std::uint8_t* source, std::size_t count) {
  Machine::Active()->VideoWrite(offset, source, count);
}
std::uint16_t PeekWord(std::uint16_t segment, std::uint16_t offset) {
  return Machine::Active()->PeekWord(segment, offset);
}
void WriteStdout(const char* text, std::size_t length) { Machine::Active()->WriteStdout(text, length); }
void Exit(int code) { Machine::Active()->Exit(code); }
void* GetMem(std::size_t size) { return Machine::Active()->GetMem(size); }
void FreeMem(void* block, std::size_t size) { Machine::Active()->FreeMem(block, size); }
void SetBreakHandler(BreakHandler handler) { Machine::Active()->SetBreakHandler(handler); }
void Idle() { Machine::Active()->Idle(); }
void PaceFrame() { Machine::Active()->PaceFrame(); }
void PaceFadeStep() { Machine::Active()->PaceFadeStep(); }
void MarkStep(const char* name) { Machine::Active()->MarkStep(name); }

}  // namespace pc
