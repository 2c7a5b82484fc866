#include "music/opl.h"

#include "music/engine.h"
#include "music/module.h"
#include "music/state.h"
#include "platform/pc.h"

const std::uint8_t OperatorSlot[9] = {0x20, 0x21, 0x22, 0x28, 0x29, 0x2A, 0x30, 0x31, 0x32};

const std::uint16_t FNumTable[12] = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};

const std::uint8_t VolumeCurve[64] = {
    0,  3,  5,  8,  10, 13, 15, 17,  //
    18, 20, 22, 23, 25, 26, 28, 29,  //
    30, 32, 33, 34, 35, 36, 37, 38,  //
    39, 40, 41, 42, 43, 43, 44, 45,  //
    46, 47, 47, 48, 49, 49, 50, 51,  //
    51, 52, 53, 53, 54, 54, 55, 56,  //
    56, 57, 57, 58, 58, 59, 59, 60,  //
    60, 61, 61, 62, 62, 63, 63, 63,
};

namespace {

constexpr int IndexDelayReads = 6;
constexpr int ValueDelayReads = 22;

constexpr std::uint8_t TimerOneCount = 0x02;
constexpr std::uint8_t TimerOneFlag = 0x40;
constexpr std::uint8_t TestRegister = 0x01;
constexpr std::uint8_t WaveformSelectEnable = 0x20;
constexpr std::uint8_t FullAttenuation = 0x3F;
constexpr std::uint8_t KeyOn = 0x20;
constexpr std::uint8_t ConnectionBit = 0x01;
constexpr std::uint8_t KeyScaleBits = 0xC0;
constexpr std::uint8_t LevelBits = 0x3F;
constexpr std::uint8_t MaxLevel = 63;

void StatusReads(int count) {
  for (int i = 0; i < count; ++i) static_cast<void>(pc::In(pc::OplIndexPort));
}

// The 11 register bytes of an instrument, read from the song image.
struct InstrumentBytes {
  std::uint8_t R[InstrumentRegisterCount];
};

InstrumentBytes ReadInstrument(std::uint8_t instrument) {
  InstrumentBytes bytes;
  const std::uint16_t pos = InstrumentRegistersPos(instrument);
  for (int i = 0; i < InstrumentRegisterCount; ++i) {
    bytes.R[i] = SongByte(EngineSong, static_cast<std::uint16_t>(pos + i));
  }
  return bytes;
}

// Attenuation plus base level, at most full attenuation.
std::uint8_t AddLevels(std::uint8_t attenuation, std::uint8_t base) {
  const int sum = attenuation + (base & LevelBits);
  return static_cast<std::uint8_t>(sum > MaxLevel ? MaxLevel : sum);
}

// 63 - 7 x digit, for digits 1..9 the same as (7 x digit) XOR 3Fh. The tens
// digit of a parameter above 99 (outside the format) would go below 0; it
// stops at 0, no attenuation.
std::uint8_t LevelFromDigit(int digit) {
  const int level = MaxLevel - 7 * digit;
  return static_cast<std::uint8_t>(level < 0 ? 0 : level);
}

}  // namespace

void OplWrite(std::uint8_t index, std::uint8_t value) {
  pc::Out(pc::OplIndexPort, index);
  StatusReads(IndexDelayReads);
  pc::Out(pc::OplDataPort, value);
  StatusReads(ValueDelayReads);
}

void OplDetectReset() {
  // The test writes timer 1's count register with bare port accesses and
  // no status-read delays: it only looks at whether the status reads as a
  // floating bus, and no timer has been started for its flag to be set.
  pc::Out(pc::OplIndexPort, TimerOneCount);
  pc::Out(pc::OplDataPort, 0x01);
  const std::uint8_t status = pc::In(pc::OplIndexPort);
  // A floating bus reads FFh, timer flag included; a real chip with no
  // timer started has it clear.
  if (status & TimerOneFlag) return;
  ChipPresent = 1;

  // Every register from 01h to FFh: the operator levels at full
  // attenuation, everything else 0 (keys off, envelopes, frequencies and
  // connections cleared, rhythm register BDh off).
  for (int r = 0x01; r <= 0xFF; ++r) {
    OplWrite(static_cast<std::uint8_t>(r), (r >= 0x40 && r <= 0x5F) ? FullAttenuation : 0x00);
  }
  OplWrite(TestRegister, WaveformSelectEnable);
}

std::uint16_t NoteFNumber(std::uint8_t note) {
  if (note < 1) note = 1;
  if (note > 12) note = 12;
  return FNumTable[note - 1];
}

std::int16_t NotePitch(std::uint8_t note, std::uint8_t octave) {
  return static_cast<std::int16_t>((octave & 7) * PitchesPerOctave + NoteFNumber(note) - 342);
}

void SetChannelPitch(std::uint8_t channel, std::int16_t pitch) {
  if (pitch < 0) pitch = 0;
  if (pitch >= TopPitch) pitch = TopPitch;
  const int block = pitch / PitchesPerOctave;
  const int fnumber = 342 + pitch % PitchesPerOctave;
  OplWrite(static_cast<std::uint8_t>(0xA0 + channel), static_cast<std::uint8_t>(fnumber & 0xFF));
  OplWrite(static_cast<std::uint8_t>(0xB0 + channel), static_cast<std::uint8_t>(KeyOn | block << 2 | fnumber >> 8));
}

void NoteOn(std::uint8_t channel) {
  PlayerState& state = *EngineState;
  if (state.EvInstrument == 0) return;
  const InstrumentBytes instrument = ReadInstrument(state.EvInstrument);
  const std::uint8_t* R = instrument.R;
  const std::uint8_t s = OperatorSlot[channel];

  state.ModulatorLevel[channel] = R[1] & LevelBits;
  state.CarrierLevel[channel] = R[6] & LevelBits;
  if (state.EvCommand == 3) SetLevelsFromParam(channel);

  // 20h, 40h, 60h, 80h and E0h of the two operators, modulator first.
  static constexpr std::uint8_t registerBase[5] = {0x00, 0x20, 0x40, 0x60, 0xC0};
  for (int i = 0; i < 5; ++i) {
    OplWrite(static_cast<std::uint8_t>(s + registerBase[i]), R[i]);
    OplWrite(static_cast<std::uint8_t>(s + registerBase[i] + 3), R[5 + i]);
  }
  // The levels just written become the instrument's levels at the
  // channel's volume.
  SetChannelVolume(channel);
  OplWrite(static_cast<std::uint8_t>(0xC0 + channel), R[10]);

  // Key off, then key on: the envelopes restart even when the channel was
  // already sounding.
  const std::uint16_t f = NoteFNumber(state.EvNote);
  OplWrite(static_cast<std::uint8_t>(0xA0 + channel), static_cast<std::uint8_t>(f & 0xFF));
  OplWrite(static_cast<std::uint8_t>(0xB0 + channel), static_cast<std::uint8_t>(f >> 8));
  OplWrite(static_cast<std::uint8_t>(0xB0 + channel),
           static_cast<std::uint8_t>(KeyOn | (state.EvOctave & 7) << 2 | f >> 8));
}

void SetChannelVolume(std::uint8_t channel) {
  PlayerState& state = *EngineState;
  const ChannelState& S = state.ChannelState[channel];
  if (S.Instrument == 0) return;
  const InstrumentBytes instrument = ReadInstrument(S.Instrument);
  const std::uint8_t* R = instrument.R;
  const std::uint8_t s = OperatorSlot[channel];

  // Volumes are kept within 0..63 by the effects; the table read is
  // bounded all the same, a larger value counting as 63.
  const std::uint8_t loudness = VolumeCurve[S.Volume > 63 ? 63 : S.Volume];
  const std::uint8_t attenuation = loudness ^ LevelBits;

  const std::uint8_t carrier = AddLevels(attenuation, state.CarrierLevel[channel]);
  OplWrite(static_cast<std::uint8_t>(s + 0x23), carrier | (R[6] & KeyScaleBits));
  if (R[10] & ConnectionBit) {
    // Both operators sound: the volume scales the modulator too.
    const std::uint8_t modulator = AddLevels(attenuation, state.ModulatorLevel[channel]);
    OplWrite(static_cast<std::uint8_t>(s + 0x20), modulator | (R[1] & KeyScaleBits));
  } else {
    // The modulator only shapes the carrier's tone: its level stays.
    OplWrite(static_cast<std::uint8_t>(s + 0x20), (R[1] & KeyScaleBits) | (state.ModulatorLevel[channel] & LevelBits));
  }
}

void SetLevelsFromParam(std::uint8_t channel) {
  PlayerState& state = *EngineState;
  const int tens = state.EvParam / 10;
  const int ones = state.EvParam % 10;
  if (tens != 0) state.CarrierLevel[channel] = LevelFromDigit(tens);
  if (ones != 0) state.ModulatorLevel[channel] = LevelFromDigit(ones);
}
