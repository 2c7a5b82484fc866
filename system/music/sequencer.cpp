#include "music/sequencer.h"

#include "music/effects.h"
#include "music/engine.h"
#include "music/module.h"
#include "music/opl.h"
#include "music/state.h"

namespace {

constexpr std::uint8_t RunBit = 0x80;
constexpr std::uint8_t PendingRows = 0x7F;
constexpr std::uint8_t TonePortamento = 8;

// The track position of a track number. Numbers past the table (above 575,
// outside the format) are treated like a track no record defines: they
// read from position 0.
std::uint16_t TrackStart(std::uint16_t track) { return track < TrackNumbers ? EngineState->TrackTable[track] : 0; }

void ReadEvent(PlayerState& state, std::uint16_t pos) {
  const ModuleEvent e =
      DecodeEvent(SongByte(EngineSong, pos), SongByte(EngineSong, static_cast<std::uint16_t>(pos + 1)),
                  SongByte(EngineSong, static_cast<std::uint16_t>(pos + 2)));
  state.EvParam = e.param;
  state.EvCommand = e.command;
  state.EvInstrument = e.instrument;
  state.EvOctave = e.octave;
  state.EvNote = e.note;
}

void PlayChannelRow(PlayerState& state, std::uint8_t c) {
  ChannelState& S = state.ChannelState[c];

  if (state.EmptyRows[c] & PendingRows) {
    --state.EmptyRows[c];  // still inside a run; bit 7 stays set
    return;
  }
  state.EmptyRows[c] = 0;
  const std::uint16_t pos = state.TrackPos[c];
  const std::uint8_t entry = SongByte(EngineSong, pos);

  if (entry & RunBit) {
    // The first row of a run: bit 7 on, the rest of the run pending.
    state.TrackPos[c] = static_cast<std::uint16_t>(pos + 1);
    state.EmptyRows[c] = static_cast<std::uint8_t>(RunBit | (RunLength(entry) - 1));
    return;
  }

  state.TrackPos[c] = static_cast<std::uint16_t>(pos + 3);
  ReadEvent(state, pos);

  if (state.EvInstrument != 0) {
    S.Instrument = state.EvInstrument;
    S.Volume = 63;
  }
  if (state.EvNote != 0 && state.EvCommand != TonePortamento) {
    S.Note = state.EvNote;
    S.Octave = state.EvOctave;
    S.PitchOffset = 0;
  } else {
    // No note to start (or only a portamento target): a new instrument's
    // levels and full volume still take effect at once.
    SetChannelVolume(c);
  }
  S.Command = state.EvCommand;
  S.Parameter = state.EvParam;
  if (state.EvParam != 0) S.PortaSpeed = state.EvParam;

  if (const EffectHandler handler = RowEffects[state.EvCommand & 0x0F]) handler(c);
  // A portamento's note is its target, never started.
  if (state.EvCommand != TonePortamento && state.EvNote != 0) NoteOn(c);
}

void PlayRowTick(PlayerState& state) {
  state.TickCountdown = state.Speed;
  if (state.RowPos == 0) SetupPattern();
  JumpPending = 0;

  for (std::uint8_t c = 0; c < ChannelCount; ++c) PlayChannelRow(state, c);

  if (JumpPending) {
    state.OrderPos = JumpOrder;
    state.RowPos = JumpRow;
    // A jump to row 0 needs nothing more: the next row tick sets up the
    // pattern as at every row 0.
    if (state.RowPos != 0) {
      SetupPattern();
      PositionAtRow(state.RowPos);
    }
  } else {
    state.RowPos = static_cast<std::uint8_t>(state.RowPos + 1);
    if (state.RowPos < PatternRows) return;
    state.RowPos = 0;
    state.OrderPos = static_cast<std::uint8_t>(state.OrderPos + 1);
  }
  // Past the last order position (by playing on or by a jump) the song
  // starts over; speed, instruments, volumes and pitches carry on.
  if (state.OrderPos < SongByte(EngineSong, SongLengthPos)) return;
  state.OrderPos = 0;
  state.RowPos = 0;
}

void PlayEffectTick(PlayerState& state) {
  for (std::uint8_t c = 0; c < ChannelCount; ++c) {
    if (state.EmptyRows[c] & RunBit) continue;
    if (const EffectHandler handler = TickEffects[state.ChannelState[c].Command & 0x0F]) handler(c);
  }
}

}  // namespace

void PlayTick() {
  if (ChipPresent == 0 || EngineState == nullptr) return;
  PlayerState& state = *EngineState;
  state.TickCountdown = static_cast<std::uint8_t>(state.TickCountdown - 1);
  if (state.TickCountdown != 0) {
    PlayEffectTick(state);
    return;
  }
  PlayRowTick(state);
}

void SetupPattern() {
  PlayerState& state = *EngineState;
  // Order positions and pattern numbers are not checked: past the order
  // list or the pattern table they read what follows in the image.
  const std::uint8_t pattern = SongByte(EngineSong, static_cast<std::uint16_t>(OrderListPos + state.OrderPos));
  const auto patternPos = static_cast<std::uint16_t>(PatternTablePos + PatternTableEntrySize * pattern);
  for (std::uint8_t c = 0; c < ChannelCount; ++c) {
    state.TrackPos[c] = TrackStart(SongWord(EngineSong, static_cast<std::uint16_t>(patternPos + 2 * c)));
    state.EmptyRows[c] = 0;
  }
}

void PositionAtRow(std::uint8_t row) {
  PlayerState& state = *EngineState;
  for (std::uint8_t c = 0; c < ChannelCount; ++c) {
    std::uint16_t pos = state.TrackPos[c];
    std::uint8_t pending = 0;  // empty rows of a run still to skip
    for (int r = 0; r < row; ++r) {
      if (pending != 0) {
        --pending;
        continue;
      }
      const std::uint8_t entry = SongByte(EngineSong, pos);
      if (entry & RunBit) {
        pos = static_cast<std::uint16_t>(pos + 1);
        pending = static_cast<std::uint8_t>(RunLength(entry) - 1);
      } else {
        pos = static_cast<std::uint16_t>(pos + 3);
      }
    }
    state.TrackPos[c] = pos;
    // Bit 7 on every channel: no per-tick effect runs for the rest of the
    // row on which the jump was taken.
    state.EmptyRows[c] = static_cast<std::uint8_t>(pending | RunBit);
  }
}
