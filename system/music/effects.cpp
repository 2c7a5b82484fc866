#include "music/effects.h"

#include "music/engine.h"
#include "music/opl.h"
#include "music/state.h"

namespace {

constexpr std::uint8_t RhythmRegister = 0xBD;
constexpr std::uint8_t TremoloDepth = 0x80;
constexpr std::uint8_t VibratoDepth = 0x40;
constexpr std::uint8_t MaxVolume = 63;

ChannelState& Channel(std::uint8_t c) { return EngineState->ChannelState[c]; }

// The pitch of the channel's own note, before its offset.
std::int16_t BasePitch(const ChannelState& S) { return NotePitch(S.Note, S.Octave); }

// 16-bit arithmetic on pitches, wrapping as the 386's registers do.
std::int16_t Pitch16(int value) { return static_cast<std::int16_t>(value); }

// --- 0: arpeggio ---------------------------------------------------------------

void ArpeggioStart(std::uint8_t c) { Channel(c).ArpStep = 0; }

void ArpeggioStep(std::uint8_t c) {
  ChannelState& S = Channel(c);
  const std::uint8_t p = S.Parameter & 0x7F;
  if (p == 0) return;  // command 0 with parameter 0: a plain event
  const std::uint8_t step = S.ArpStep;
  S.ArpStep = step >= 2 ? 0 : static_cast<std::uint8_t>(step + 1);

  int note = S.Note;
  if (step == 1) note += p / 10;
  if (step == 2) note += p % 10;
  int octave = S.Octave;
  if (note > 12) {
    note -= 12;
    ++octave;
    if (octave >= 8) {  // above the top octave: the top note
      octave = 7;
      note = 12;
    }
  }
  const std::int16_t pitch = NotePitch(static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(octave));
  SetChannelPitch(c, Pitch16(pitch + S.PitchOffset));
}

// --- 1, 2: slides ------------------------------------------------------------------

void SlideUp(std::uint8_t c) {
  ChannelState& S = Channel(c);
  const std::int16_t base = BasePitch(S);
  S.PitchOffset = Pitch16(S.PitchOffset + S.Parameter);
  std::int16_t v = Pitch16(base + S.PitchOffset);
  if (static_cast<std::uint16_t>(v) >= static_cast<std::uint16_t>(TopPitch)) {
    S.PitchOffset = Pitch16(TopPitch - base);
    v = TopPitch;
  }
  SetChannelPitch(c, v);
}

void SlideDown(std::uint8_t c) {
  ChannelState& S = Channel(c);
  const std::int16_t base = BasePitch(S);
  S.PitchOffset = Pitch16(S.PitchOffset - S.Parameter);
  std::int16_t v = Pitch16(base + S.PitchOffset);
  if (v < 0) {
    // At the bottom base + offset is exactly 0, so a slide back up starts
    // from there.
    S.PitchOffset = Pitch16(-base);
    v = 0;
  }
  SetChannelPitch(c, v);
}

// --- 4: set volume ---------------------------------------------------------------------

void SetVolume(std::uint8_t c) {
  ChannelState& S = Channel(c);
  // Runs before NoteOn, so a note on the same row starts at this volume. A
  // parameter above 63 (outside the format) means full volume.
  S.Volume = S.Parameter > MaxVolume ? MaxVolume : S.Parameter;
  SetChannelVolume(c);
}

// --- 5, 6: position jump, pattern break ----------------------------------------------
// Both set all three jump fields, so of two on one row the higher channel
// wins. The jump is taken after the row.

void PositionJump(std::uint8_t c) {
  JumpOrder = Channel(c).Parameter;
  JumpRow = 0;
  JumpPending = 1;
}

void PatternBreak(std::uint8_t c) {
  // The row is the parameter whole, not read as decimal digits.
  JumpRow = Channel(c).Parameter & 0x3F;
  JumpOrder = static_cast<std::uint8_t>(EngineState->OrderPos + 1);
  JumpPending = 1;
}

// --- 7: speed or timer rate -----------------------------------------------------------

void SpeedOrTimerRate(std::uint8_t c) {
  const std::uint8_t pp = Channel(c).Parameter;
  if (pp >= 1 && pp <= 31) {
    // The row being played already lasts the new number of ticks.
    EngineState->Speed = pp;
    EngineState->TickCountdown = pp;
    return;
  }
  // 0 and 32..127: the timer's rate, and with it TickCount's.
  SetTickRate(pp);
}

// --- 8: tone portamento ---------------------------------------------------------------

// One step of the channel's pitch towards its target by PortaSpeed. The
// comparisons are of unsigned 16-bit pitches. A step that would pass the
// target ends on it, also when the distance left is smaller than the
// speed all the way down to 0: the pitch never wraps below 0.
void PortamentoStep(std::uint8_t c) {
  ChannelState& S = Channel(c);
  const std::int16_t base = BasePitch(S);
  auto cur = static_cast<std::uint16_t>(base + S.PitchOffset);
  const std::uint16_t target = S.PortaTarget;
  const std::uint8_t speed = S.PortaSpeed;
  if (cur < target) {
    if (target - cur > speed) {
      cur = static_cast<std::uint16_t>(cur + speed);
      S.PitchOffset = Pitch16(S.PitchOffset + speed);
    } else {
      cur = target;
      S.PitchOffset = Pitch16(target - base);
    }
  } else if (cur > target) {
    if (cur - target > speed) {
      cur = static_cast<std::uint16_t>(cur - speed);
      S.PitchOffset = Pitch16(S.PitchOffset - speed);
    } else {
      cur = target;
      S.PitchOffset = Pitch16(target - base);
    }
  }
  // Written on every step, also once the target is reached.
  SetChannelPitch(c, static_cast<std::int16_t>(cur));
}

void TonePortamento(std::uint8_t c) {
  const PlayerState& state = *EngineState;
  // The row's note is only the target; without one the row does nothing.
  if (state.EvNote == 0) return;
  Channel(c).PortaTarget = static_cast<std::uint16_t>(NotePitch(state.EvNote, state.EvOctave));
  PortamentoStep(c);
}

// --- 9: extended commands, on the tens digit -----------------------------------------

// The two depth bits are chip-wide; rhythm mode, the rest of BDh, stays off.
void SetRhythmBit(std::uint8_t c, std::uint8_t bit) {
  if (Channel(c).Parameter % 10 != 0) {
    RhythmShadow |= bit;
  } else {
    RhythmShadow &= static_cast<std::uint8_t>(~bit);
  }
  OplWrite(RhythmRegister, RhythmShadow);
}

void TremoloDepthBit(std::uint8_t c) { SetRhythmBit(c, TremoloDepth); }
void VibratoDepthBit(std::uint8_t c) { SetRhythmBit(c, VibratoDepth); }

void VolumeUp(std::uint8_t c) {
  ChannelState& S = Channel(c);
  const int v = S.Volume + S.Parameter % 10;
  S.Volume = static_cast<std::uint8_t>(v > MaxVolume ? MaxVolume : v);
  SetChannelVolume(c);
}

void VolumeDown(std::uint8_t c) {
  ChannelState& S = Channel(c);
  const int v = S.Volume - S.Parameter % 10;
  S.Volume = static_cast<std::uint8_t>(v < 0 ? 0 : v);
  SetChannelVolume(c);
}

// A parameter of 100 or more (outside the format) has a tens digit past the
// ten-entry tables; it does nothing, like 6..9.
void Dispatch(const EffectHandler (&table)[10], std::uint8_t c) {
  const unsigned x = Channel(c).Parameter / 10u;
  if (x < 10 && table[x] != nullptr) table[x](c);
}

void ExtendedRow(std::uint8_t c) { Dispatch(ExtRowEffects, c); }
void ExtendedTick(std::uint8_t c) { Dispatch(ExtTickEffects, c); }

}  // namespace

// Indexed by the command; an empty entry: nothing happens.
// clang-format off
const EffectHandler RowEffects[16] = {
    ArpeggioStart,     // 0
    SlideUp,           // 1
    SlideDown,         // 2
    nullptr,           // 3: acts inside NoteOn
    SetVolume,         // 4
    PositionJump,      // 5
    PatternBreak,      // 6
    SpeedOrTimerRate,  // 7
    TonePortamento,    // 8
    ExtendedRow,       // 9
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 10..15
};

const EffectHandler TickEffects[16] = {
    ArpeggioStep,    // 0
    SlideUp,         // 1
    SlideDown,       // 2
    nullptr, nullptr, nullptr, nullptr, nullptr,  // 3..7
    PortamentoStep,  // 8
    ExtendedTick,    // 9
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 10..15
};

// Indexed by the tens digit of command 9's parameter.
const EffectHandler ExtRowEffects[10] = {
    TremoloDepthBit,  // 0
    VibratoDepthBit,  // 1
    VolumeUp,         // 2: and on every effect tick
    VolumeDown,       // 3: and on every effect tick
    VolumeUp,         // 4: once
    VolumeDown,       // 5: once
    nullptr, nullptr, nullptr, nullptr,  // 6..9
};

const EffectHandler ExtTickEffects[10] = {
    nullptr, nullptr,  // 0, 1
    VolumeUp,          // 2
    VolumeDown,        // 3
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 4..9
};
// clang-format on
