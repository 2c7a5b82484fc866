// A PC in a web page: the canvas for the VGA, Web Audio for the OPL2, the
// page's keyboard, and the page's clock (performance.now) for time.
//
// A page has one thread, and the browser needs it back often: to show a
// frame, to take a key, to hand the sound to the audio thread. The program
// runs on it as it would on the PC, and gives it back where it waits: the
// system's busy loops call Idle, and every frame and fade step is paced.
// There the main flow is suspended (Asyncify unwinds the stack and winds
// it up again), the browser runs what it has to, and the flow goes on when
// the moment it waits for has come.
//
// The timer interrupt cannot cut into the program: it runs at those same
// waiting points, for every timer period that has ended, each with the
// machine time it was due at, so that its writes to the sound card are
// heard at their exact samples. While the program has interrupts disabled
// a due period waits until they are enabled again, as on the 8259. A
// stretch of computation longer than a tenth of a second drops the periods
// it missed instead of running them in a burst.
//
// The display retraces 70 times a second on the page's clock; a loop that
// waits for a retrace to begin sees it even when the browser wakes it
// after the retrace has ended (retrace_signal.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "platform/web/retrace_signal.h"
#include "platform/web/web_card.h"

namespace pc {

class WebMachine final : public Machine {
 public:
  WebMachine();

  // Runs the program's entry procedure from machine time 0 (now) until it
  // ends; the browser runs in between. Returns the exit code.
  int Run(void (*entry)());

  WebCard& Sound() { return sound_; }
  // Time up to which every timer period has been run: the sound can be
  // rendered up to here.
  Time ServicedUntil();
  // A keystroke from the page (see web_keys.h).
  void Key(std::uint16_t keystroke);
  // The page asks the show to stop (it is being closed).
  void Break();
  const std::string& Stdout() const { return stdout_; }

  // The longest the program ran without reaching a waiting point, and how
  // many timer periods it dropped after a long stretch.
  double LongestStretchMs() const { return longestStretchMs_; }
  std::uint64_t PeriodsDropped() const { return periodsDropped_; }
  // How often the browser gave the thread back more than a millisecond
  // after the moment asked for, the latest, and how often a wait through
  // the start of a retrace came back after its pulse had ended.
  std::uint64_t Wakes() const { return wakes_; }
  std::uint64_t WakesLate() const { return wakesLate_; }
  double LatestWakeMs() const { return latestWakeMs_; }
  std::uint64_t RetraceWakesLate() const { return retraceWakesLate_; }

  // --- Machine -------------------------------------------------------------
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  void WriteStdout(const char* text, std::size_t length) override;
  void Idle() override;
  void PaceFrame() override;
  void PaceFadeStep() override;
  void MarkStep(const char* name) override;
  Time Now() override;
  std::uint8_t InputStatus() override;

 private:
  Time Clock() const;
  // Runs the timer interrupt for every period that has ended.
  void RunDueInterrupts();
  // Gives the thread to the browser until machine time t, running the
  // timer on the way; with `untilEvent`, only until an interrupt has run
  // or a key has come.
  void WaitUntil(Time t, bool untilEvent);
  // Gives the thread to the browser until the page's clock reaches t, or
  // for as short a time as the browser allows (t <= now).
  void Suspend(Time t);

  double startMs_ = 0;
  double resumedMs_ = 0;  // when the main flow last came back from the browser
  Time nextTimerEnd_;
  bool interruptsDisabled_ = false;
  bool inInterrupt_ = false;
  Time interruptTime_ = -1;
  bool event_ = false;
  std::uint64_t retraceAtLastFlip_ = ~0ull;
  Time fadeDeadline_ = 0;
  double longestStretchMs_ = 0;
  std::uint64_t periodsDropped_ = 0;
  std::uint64_t wakes_ = 0, wakesLate_ = 0, retraceWakesLate_ = 0;
  web::RetraceSignal retrace_;
  double latestWakeMs_ = 0;
  std::string stdout_;
  WebCard sound_;
};

}  // namespace pc
