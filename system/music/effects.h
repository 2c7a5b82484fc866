// The effect commands: what each event's command (0..15) does with its
// parameter (0..127).
//
// Two tables of handlers, indexed by the command, hold the behaviour:
// RowEffects runs once for the channel on the row tick that reads the
// event, TickEffects on each of the effect ticks that follow in the row. An
// empty entry means nothing happens. Command 9 dispatches once more, on the
// parameter's tens digit, through ExtRowEffects and ExtTickEffects.
//
//   cmd  row tick                    effect ticks
//   0    arpeggio: restart phase     arpeggio step (note, +x, +y)
//   1    slide up by pp              slide up by pp
//   2    slide down by pp            slide down by pp
//   3    (levels, inside NoteOn)     -
//   4    set volume pp               -
//   5    position jump to pp         -
//   6    pattern break to row pp     -
//   7    speed or timer rate         -
//   8    tone portamento: target     tone portamento step
//   9    ExtRowEffects[x]            ExtTickEffects[x]
//   10-15 -                          -
//
//   x    ExtRowEffects               ExtTickEffects
//   0    tremolo depth bit           -
//   1    vibrato depth bit           -
//   2    volume up by y              volume up by y
//   3    volume down by y            volume down by y
//   4    volume up by y              -
//   5    volume down by y            -
//   6-9  -                           -
//
// (xy: the parameter's tens and ones digits; pp: the parameter whole.)
#pragma once

#include <cstdint>

using EffectHandler = void (*)(std::uint8_t channel);

extern const EffectHandler RowEffects[16];
extern const EffectHandler TickEffects[16];
extern const EffectHandler ExtRowEffects[10];
extern const EffectHandler ExtTickEffects[10];
