// The retrace bit of the page's input status register.
//
// The browser may give the thread back several milliseconds after the
// moment a wait asked for, longer than the retrace's pulse lasts: a loop
// that waits for the retrace to begin would miss it and lose a frame. So a
// read that follows a read without the retrace sees any retrace that has
// begun since, however late it comes. Every other read sees the PC's
// signal: set for the first RetraceActive of each refresh. A loop that
// waits for the retrace to end is not held up by a retrace it has seen.
#pragma once

#include "platform/timebase.h"

namespace pc::web {

class RetraceSignal {
 public:
  // The bit at machine time t; reads come in time order.
  bool Read(Time t) {
    const Time refresh = t / RetracePeriod;
    const bool retrace = t % RetracePeriod < RetraceActive || (lastClear_ && refresh > lastRefresh_);
    lastClear_ = !retrace;
    lastRefresh_ = refresh;
    return retrace;
  }

 private:
  bool lastClear_ = false;  // the last read showed no retrace
  Time lastRefresh_ = 0;    // in this refresh
};

}  // namespace pc::web
