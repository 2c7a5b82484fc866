#include "platform/wall_clock_machine.h"

namespace pc {

namespace {

// Set on the timer thread while it runs the timer interrupt: the time the
// interrupt was due, which is the time its port accesses happen at.
thread_local Time interruptTime = -1;
// True on a thread that holds the interrupt lock (the main flow between
// CLI and STI, the timer thread during the interrupt).
thread_local bool holdsInterruptLock = false;

// Wakes sleepers a little after an edge, so that what they look at has
// changed when they look.
constexpr Time EdgeMargin = TimeUnitsPerSecond / 20000;  // 50 us

}  // namespace

WallClockMachine::WallClockMachine() : start_(Clock::now()) {}

WallClockMachine::~WallClockMachine() {
  stopTimer_.store(true);
  Wake();
  if (timer_.joinable()) timer_.join();
  if (mainFlow_.joinable()) mainFlow_.join();
}

Time WallClockMachine::Now() {
  if (interruptTime >= 0) return interruptTime;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
  return static_cast<Time>(static_cast<__int128>(ns) * TimeUnitsPerSecond / 1'000'000'000);
}

WallClockMachine::Clock::time_point WallClockMachine::WallTime(Time t) const {
  const auto ns = static_cast<std::int64_t>(static_cast<__int128>(t) * 1'000'000'000 / TimeUnitsPerSecond);
  return start_ + std::chrono::nanoseconds(ns);
}

void WallClockMachine::Wake() {
  {
    std::lock_guard lock(idleMutex_);
    ++idleEpoch_;
  }
  idleCv_.notify_all();
}

void WallClockMachine::SleepUntil(Time t) {
  std::unique_lock lock(idleMutex_);
  idleCv_.wait_until(lock, WallTime(t), [this] { return BreakPending() || stopTimer_.load(); });
  lock.unlock();
  DeliverPendingBreak();
}

// --- Interrupts and the timer ------------------------------------------------

void WallClockMachine::DisableInterrupts() {
  if (holdsInterruptLock) return;
  interruptLock_.lock();
  holdsInterruptLock = true;
}

void WallClockMachine::EnableInterrupts() {
  // Inside the interrupt the lock belongs to the timer thread, which gives
  // it back when the handler returns.
  if (!holdsInterruptLock || interruptTime >= 0) return;
  holdsInterruptLock = false;
  interruptLock_.unlock();
}

void WallClockMachine::TimerThread() {
  Time periodEnd = TimerPeriod(TimerDivisor());
  while (!stopTimer_.load()) {
    {
      std::unique_lock lock(idleMutex_);
      // A timer thread's sleep is only cut short to stop it.
      while (!stopTimer_.load() && Clock::now() < WallTime(periodEnd)) {
        idleCv_.wait_until(lock, WallTime(periodEnd));
      }
    }
    if (stopTimer_.load()) break;
    // The divisor in the latch now is the one the next period counts.
    const Time due = periodEnd;
    periodEnd += TimerPeriod(TimerDivisor());
    {
      std::lock_guard lock(interruptLock_);
      holdsInterruptLock = true;
      interruptTime = due;
      RaiseTimerInterrupt();
      interruptTime = -1;
      holdsInterruptLock = false;
    }
    Wake();
    // After a long stall (a suspended machine, a debugger) the periods
    // that were missed are dropped instead of being run in a burst, as the
    // interrupt controller would have dropped them.
    const Time now = Now();
    if (now - periodEnd > TimeUnitsPerSecond / 10) periodEnd = now;
  }
}

// --- Waiting -------------------------------------------------------------------

void WallClockMachine::Idle() {
  DeliverPendingBreak();
  const Time now = Now();
  // The next edge of the retrace signal, for loops that watch it.
  const Time phase = now % RetracePeriod;
  const Time edge = now - phase + (phase < RetraceActive ? RetraceActive : RetracePeriod) + EdgeMargin;
  std::unique_lock lock(idleMutex_);
  idleCv_.wait_until(lock, WallTime(edge),
                     [this] { return idleEpoch_ != idleEpochSeen_ || BreakPending() || stopTimer_.load(); });
  idleEpochSeen_ = idleEpoch_;
  lock.unlock();
  DeliverPendingBreak();
}

void WallClockMachine::PaceFrame() {
  DeliverPendingBreak();
  std::uint64_t retrace = static_cast<std::uint64_t>(Now() / RetracePeriod);
  if (retrace == retraceAtLastFlip_) {
    ++retrace;
    SleepUntil(static_cast<Time>(retrace) * RetracePeriod + EdgeMargin);
  }
  retraceAtLastFlip_ = retrace;
}

void WallClockMachine::PaceFadeStep() {
  DeliverPendingBreak();
  // Steps follow one another at exact intervals, so that a long fade does
  // not stretch by the sleeps' small overshoots.
  const Time now = Now();
  fadeDeadline_ = (now - fadeDeadline_ < FadeStepTime ? fadeDeadline_ : now) + FadeStepTime;
  SleepUntil(fadeDeadline_);
}

// --- Running a program -----------------------------------------------------------

void WallClockMachine::MainFlowThread(void (*entry)()) {
  try {
    entry();
    exitCode_ = 0;
  } catch (const ProgramExit& exit) {
    exitCode_ = exit.code;
  }
  mainFlowDone_.store(true);
  MainFlowEnded();
}

void WallClockMachine::StartProgram(void (*entry)()) {
  Activate(this);
  timer_ = std::thread(&WallClockMachine::TimerThread, this);
  mainFlow_ = std::thread(&WallClockMachine::MainFlowThread, this, entry);
}

int WallClockMachine::FinishProgram() {
  mainFlow_.join();
  stopTimer_.store(true);
  Wake();
  timer_.join();
  Activate(nullptr);
  return exitCode_;
}

}  // namespace pc
