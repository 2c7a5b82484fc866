// Time on the simulated PC.
//
// One unit is a seventieth of a period of the interval timer's 1,193,180 Hz
// input clock, so that both periodic events of the machine fall on whole
// units: a timer period of divisor d lasts 70 d units and a 70 Hz display
// refresh lasts exactly 1,193,180 units. A 64-bit count covers more than
// three thousand years.
#pragma once

#include <cstdint>

namespace pc {

using Time = std::int64_t;

inline constexpr std::int64_t PitClockHz = 1'193'180;
inline constexpr std::int64_t RetraceHz = 70;
inline constexpr Time TimeUnitsPerSecond = PitClockHz * RetraceHz;  // 83,522,600

// Interval timer: a divisor of 0 counts 65,536 input clocks.
inline constexpr Time TimerPeriod(std::uint32_t divisor) {
  return static_cast<Time>(divisor == 0 ? 65536u : divisor) * RetraceHz;
}

// The display: a retrace begins every RetracePeriod and the retrace bit of
// the input status register stays set for RetraceActive of it.
inline constexpr Time RetracePeriod = PitClockHz;
inline constexpr Time RetraceActive = RetracePeriod / 10;

// One step of a palette fade: 300 steps take 1.5 s, 1,000 steps 5 s.
inline constexpr Time FadeStepTime = TimeUnitsPerSecond / 200;

// The OPL2's sample clock: 3,579,545 Hz divided by 72.
inline constexpr std::int64_t OplMasterClockHz = 3'579'545;
inline constexpr std::int64_t OplClocksPerSample = 72;

// Index of the chip sample that is being produced at time t (t >= 0).
inline constexpr std::int64_t OplSampleAt(Time t) {
  return t * OplMasterClockHz / (OplClocksPerSample * TimeUnitsPerSecond);
}

// One I/O cycle of the ISA bus, about a microsecond (84 units, 1.006 us):
// the time every access to the sound card's ports takes. The card's
// register write, an index write, six status reads, a data write and 22
// status reads, takes 30 of them, longer than one of the chip's samples.
inline constexpr Time IoCycle = (TimeUnitsPerSecond + 500'000) / 1'000'000;

inline constexpr double Seconds(Time t) { return static_cast<double>(t) / TimeUnitsPerSecond; }
inline constexpr Time FromSeconds(double s) { return static_cast<Time>(s * TimeUnitsPerSecond); }

}  // namespace pc
