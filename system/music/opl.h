// OPL2 output: the only code that talks to the FM chip.
//
// The chip sits behind two ports: 388h takes a register index and reads
// back the status, 389h takes the register's value. The engine plays the
// chip's nine two-operator melodic channels.
//
// Pitches are kept on a linear scale instead of block and F-number, so that
// slides and portamento are plain additions: an octave is 344 units, and
// pitch p is block p / 344 with F-number 342 + p % 344. The pitch written to
// the chip is always clamped to 0..2,713 (block 0 F-number 342 up to block 7
// F-number 647, note 12 of octave 7).
//
// Everything here except OplDetectReset runs inside the timer interrupt,
// on the song image and state block of the engine (engine.h).
#pragma once

#include <cstdint>

// Register 20h plus the modulator operator's offset, per channel. The
// carrier operator's registers are 3 above the modulator's.
extern const std::uint8_t OperatorSlot[9];

// The F-numbers of notes 1..12, C up to B within one block.
extern const std::uint16_t FNumTable[12];

// Loudness 0..63 for each channel volume 0..63; the attenuation a volume
// adds to an operator is 63 minus its loudness.
extern const std::uint8_t VolumeCurve[64];

inline constexpr std::int16_t TopPitch = 2713;
inline constexpr int PitchesPerOctave = 344;

// One register write. The status reads between the accesses are the
// chip's required delays (3.3 us after the index, 23 us after the value
// on a real OPL2); their values are discarded.
void OplWrite(std::uint8_t index, std::uint8_t value);

// Presence test, then a full register reset. Sets ChipPresent when the chip
// answers; without a chip nothing past the test is written.
void OplDetectReset();

// The linear pitch of a note (1..12) in an octave (taken AND 7).
// A note outside 1..12 never comes from a module within the format, but a
// slide or arpeggio on a channel that has had no note yet asks for note 0,
// and a note field can hold 13..15: such notes take the nearest end of the
// table, so 0 plays as note 1 and 13..15 as note 12.
std::int16_t NotePitch(std::uint8_t note, std::uint8_t octave);

// The F-number NotePitch and NoteOn use for a note, with the clamping above.
std::uint16_t NoteFNumber(std::uint8_t note);

// Writes the channel's frequency (key-on bit set, so a sounding note goes
// on sounding) for a linear pitch, clamped to 0..2,713.
void SetChannelPitch(std::uint8_t channel, std::int16_t pitch);

// Programs the current event's instrument into the channel and starts the
// current event's note (16 writes); does nothing without an instrument.
void NoteOn(std::uint8_t channel);

// Rewrites the channel's two operator levels from its volume and base
// levels; does nothing on a channel that has had no instrument.
void SetChannelVolume(std::uint8_t channel);

// Command 3 at note-on: the event parameter's tens digit sets the carrier's
// base attenuation, the ones digit the modulator's (digit d: 63 - 7d; a zero
// digit keeps the instrument's own level).
void SetLevelsFromParam(std::uint8_t channel);
