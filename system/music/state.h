// The player's state block: everything the engine knows about where the
// song is and what each channel is doing.
//
// It is one flat block of 1,314 bytes with no gaps, laid out exactly as the
// engine's code addresses it: the music unit allocates that many bytes
// and EngineInit clears them as 657 words. The structs below are packed so
// that the layout is the block's, byte for byte; the static_asserts pin it.
// The 16-bit fields are native (little-endian on the PC), unlike the song
// image, whose 16-bit values are read byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int ChannelCount = 9;
inline constexpr int TrackNumbers = 576;  // track numbers 0..575
inline constexpr int PatternRows = 64;

// One channel's memory of its last events and its running effects.
struct [[gnu::packed]] ChannelState {
  std::uint8_t Note;          // last note started or changed (1..12); 0 before the first
  std::uint8_t Octave;        // that note's octave, 0..7
  std::uint8_t Instrument;    // last instrument named on the channel; 0 before the first
  std::uint8_t Command;       // command of the channel's last event
  std::uint8_t Parameter;     // parameter of the channel's last event
  std::uint8_t Volume;        // channel volume 0..63
  std::uint8_t ArpStep;       // arpeggio phase 0, 1, 2
  std::int16_t PitchOffset;   // added to the note's pitch by slides and portamento
  std::uint16_t PortaTarget;  // tone portamento target, a linear pitch
  std::uint8_t PortaSpeed;    // the channel's last non-zero event parameter
};

struct [[gnu::packed]] PlayerState {
  std::uint16_t TrackTable[TrackNumbers];  // song-image offset of each track's first entry
  std::uint16_t TrackPos[ChannelCount];    // song-image offset of each channel's next entry
  // Bit 7 set while the channel's current row lies in a run of empty rows;
  // bits 0-6: empty rows still to come after the last one consumed.
  std::uint8_t EmptyRows[ChannelCount];
  std::uint8_t OrderPos;
  std::uint8_t RowPos;
  std::uint8_t TickCountdown;  // ticks left until the next row tick
  std::uint8_t Speed;          // ticks per row
  // The event being processed on a row tick, decoded (scratch).
  std::uint8_t EvNote;
  std::uint8_t EvOctave;
  std::uint8_t EvInstrument;
  std::uint8_t EvCommand;
  std::uint8_t EvParam;
  ::ChannelState ChannelState[ChannelCount];  // channel 0 first
  std::uint8_t CarrierLevel[ChannelCount];    // base attenuations 0..63, set at note-on
  std::uint8_t ModulatorLevel[ChannelCount];
};

inline constexpr std::size_t PlayerStateSize = 1314;

static_assert(sizeof(ChannelState) == 12);
static_assert(offsetof(ChannelState, ArpStep) == 6);
static_assert(offsetof(ChannelState, PitchOffset) == 7);
static_assert(offsetof(ChannelState, PortaTarget) == 9);
static_assert(offsetof(ChannelState, PortaSpeed) == 11);

static_assert(sizeof(PlayerState) == PlayerStateSize);
static_assert(offsetof(PlayerState, TrackPos) == 1152);
static_assert(offsetof(PlayerState, EmptyRows) == 1170);
static_assert(offsetof(PlayerState, OrderPos) == 1179);
static_assert(offsetof(PlayerState, RowPos) == 1180);
static_assert(offsetof(PlayerState, TickCountdown) == 1181);
static_assert(offsetof(PlayerState, Speed) == 1182);
static_assert(offsetof(PlayerState, EvNote) == 1183);
static_assert(offsetof(PlayerState, EvParam) == 1187);
static_assert(offsetof(PlayerState, ChannelState) == 1188);
static_assert(offsetof(PlayerState, CarrierLevel) == 1296);
static_assert(offsetof(PlayerState, ModulatorLevel) == 1305);
