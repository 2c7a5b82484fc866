// The Yamaha YM3812 (OPL2): nine two-operator FM voices, or six voices and
// five rhythm instruments, at the chip's own sample rate of
// 3,579,545 Hz / 72 = 49,716 Hz.
//
// The model follows the chip's documented structure:
//
//   phase generator    - a 19-bit phase accumulator per operator, advanced
//                        by F-number x 2^block x multiple; vibrato moves the
//                        F-number by up to 7 or 14 cents at 6.07 Hz.
//   envelope generator - a 9-bit attenuation in steps of 0.1875 dB (96 dB
//                        in all) per operator, moved by one global counter
//                        with 64 rates: the four low rates of each group
//                        move 4, 5, 6 and 7 times per 8 clocks of the group,
//                        each group twice as fast as the one before, the
//                        fastest groups by more than one step a sample.
//                        Attack approaches 0 dB exponentially (a move takes
//                        an eighth of the attenuation away, a quarter or a
//                        half at the fastest rates), decay and release add
//                        steps.
//   operator output    - the chip has no multiplier: a quarter-wave table of
//                        -log2(sin) in 1/256 steps and a 2^-x table turn
//                        phase plus attenuation into a 13-bit signed value.
//   channel            - the modulator's output (or, for the modulator, the
//                        mean of its own last two outputs scaled by the
//                        feedback setting) is added to the carrier's phase;
//                        in the additive connection both are heard.
//   rhythm             - bass drum on channel 6, hi-hat, snare, tom and
//                        cymbal on the four operators of channels 7 and 8,
//                        the metallic ones built from two oscillators' phase
//                        bits and a noise generator.
//   timers             - timer 1 counts in 80 us (4 samples), timer 2 in
//                        320 us (16 samples), each with its status flag.
//
// Everything is integer arithmetic on the chip's own widths, so a register
// stream always renders to the same samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/opl2/timers.h"

namespace opl2 {

inline constexpr int MasterClock = 3'579'545;
inline constexpr int SampleRate = 49716;                       // MasterClock / 72, rounded, for files
inline constexpr double ExactSampleRate = MasterClock / 72.0;  // 49,715.9 Hz
inline constexpr int ChannelCount = 9;
inline constexpr int OperatorCount = 18;

// Operator number (0..17) of a register offset 00h..15h (the low five bits
// of registers 20h..F5h), or -1 for the offsets with no operator (06h, 07h,
// 0Eh, 0Fh, 16h and up).
constexpr int OperatorOfOffset(int offset) {
  if (offset < 0 || offset > 0x15 || (offset & 7) > 5) return -1;
  return (offset >> 3) * 6 + (offset & 7);
}
// The register offset of an operator, the inverse of OperatorOfOffset.
constexpr int OffsetOfOperator(int op) { return (op / 6) * 8 + op % 6; }
// Channel 0..8 an operator belongs to; operators 0..2 of each group of six
// are modulators, 3..5 the carriers of the same three channels.
constexpr int ChannelOfOperator(int op) { return (op / 6) * 3 + (op % 6) % 3; }
constexpr bool IsCarrier(int op) { return op % 6 >= 3; }
constexpr int ModulatorOf(int channel) { return (channel / 3) * 6 + channel % 3; }
constexpr int CarrierOf(int channel) { return ModulatorOf(channel) + 3; }

enum class EnvelopeStage : std::uint8_t { Attack, Decay, Sustain, Release };

// The largest attenuation: silence.
inline constexpr int MaxAttenuation = 511;

class Ym3812 {
 public:
  Ym3812();

  // The state after the chip's reset pin: every register 0, every envelope
  // silent, the timers stopped.
  void Reset();

  // Port 388h write (register index) and port 389h write (data).
  void WriteIndex(std::uint8_t index) { index_ = index; }
  void WriteData(std::uint8_t value) { Write(index_, value); }
  // One register write, as the pair above.
  void Write(std::uint8_t reg, std::uint8_t value);
  // Port 388h read: bit 7 IRQ, bit 6 timer 1 flag, bit 5 timer 2 flag; the
  // low bits read 06h on the OPL2 (an OPL3 reads 00h there).
  std::uint8_t ReadStatus() const;

  // Produces `count` samples, advancing everything by that much time.
  void Generate(std::int16_t* out, std::size_t count);
  // Samples produced since the chip was made.
  std::uint64_t SamplesGenerated() const { return sampleCount_; }

  // --- Observation, for tests and tools ----------------------------------
  struct OperatorView {
    EnvelopeStage stage;
    int attenuation;      // the envelope, 0..511, in 0.1875 dB steps
    std::uint32_t phase;  // 19-bit phase accumulator
  };
  OperatorView Operator(int op) const;
  std::uint8_t Register(std::uint8_t reg) const { return registers_[reg]; }

 private:
  struct Op {
    // Register fields.
    bool tremolo = false, vibrato = false, sustained = false, keyScaleRate = false;
    std::uint8_t multiple2 = 1;  // twice the multiple: 1 (for 1/2), 2, 4 ... 30
    std::uint8_t keyScaleLevel = 0, totalLevel = 0;
    std::uint8_t attackRate = 0, decayRate = 0, sustainLevel = 0, releaseRate = 0;
    std::uint8_t waveform = 0;

    // Derived from the registers, renewed when they are written.
    std::uint32_t phaseStep = 0;  // per sample, vibrato included
    std::uint16_t keyScaleAttenuation = 0;
    std::uint8_t rateOffset = 0;        // key-scale rate: 0..15
    std::uint16_t baseAttenuation = 0;  // total level + key-scale level
    std::uint16_t waveOffset = 0;       // the waveform's row in the wave table
    std::int32_t tremoloMask = 0;       // all ones with the tremolo on

    // Running state.
    std::uint32_t phase = 0;
    std::int16_t envelope = MaxAttenuation;
    EnvelopeStage stage = EnvelopeStage::Release;
    std::uint8_t rate = 0;  // effective rate 0..63 of the present stage
    // False while nothing can move the envelope: rate 0, or at the largest
    // attenuation past the decay.
    bool envelopeRuns = false;
    bool channelKey = false;  // the channel's key bit as written
    // The rhythm key bit as written to BDh, and as the envelope generator
    // takes it in, a sample later.
    bool rhythmKeyWritten = false, rhythmKey = false;
    bool keyed = false;  // the key as the envelope generator last saw it
    // The envelope's first sample after a change of stage (a key, the end
    // of the attack or of the decay): it does not move before, as the
    // chip takes a sample to see the change and another for the new
    // stage's first move to be heard. movesFrom counts samples since the
    // chip was made; heldFor is the same from the start of the block.
    std::uint64_t movesFrom = 0;
    std::uint32_t heldFor = 0;
    std::int32_t output = 0, previousOutput = 0;  // last two outputs (feedback)
  };
  struct Channel {
    std::uint16_t fnumber = 0;  // 10 bits
    std::uint8_t block = 0;
    bool key = false;
    std::uint8_t feedback = 0;  // 0..7
    bool additive = false;      // connection bit: both operators heard
  };

  void WriteOperator(int op, std::uint8_t base, std::uint8_t value);
  void UpdateFrequency(int channel);
  void UpdateOperatorFrequency(Op& op, const Channel& ch);
  void UpdateRate(Op& op);
  void SetKey(Op& op, bool channelKey, bool rhythmKey);
  void SampleKeys();
  void EnterDecay(Op& op);
  void StepEnvelope(Op& op, std::uint32_t counter, std::size_t i);
  void HoldEnvelope(Op& op, std::uint64_t until);
  std::uint32_t PhaseStep(const Op& op, const Channel& ch) const;
  std::uint32_t LevelBase(const Op& op) const;
  void RunLfos();
  // The sound is made in blocks of at most BlockSamples samples in which
  // the LFOs stand still, a few voices at a time over the whole block, and
  // only the voices that sound: the same samples as one sample after the
  // other, made several times faster.
  static constexpr std::size_t BlockSamples = 64;
  void RenderBlock(std::int32_t* mix, std::size_t n);
  struct VoiceRun;
  bool PrepareVoice(int channel, bool bassDrum, std::size_t n, VoiceRun& run, std::int32_t* mix);
  template <int Voices>
  void RunVoices(const VoiceRun* runs, std::uint32_t counter, std::size_t n, std::int32_t* mix);
  static std::size_t EnvelopeDue(const Op& op, std::uint32_t counter, std::size_t from, std::size_t none);
  void RunMetallicDrums(std::uint32_t counter, const std::uint8_t* noise, std::size_t n, std::int32_t* mix);
  void TickTimers();

  std::array<std::uint8_t, 256> registers_{};
  std::array<Op, OperatorCount> ops_{};
  std::array<Channel, ChannelCount> channels_{};
  std::uint8_t index_ = 0;

  bool waveformSelect_ = false;  // register 01h bit 5: the waveforms heard, else sines
  bool noteSelect_ = false;      // register 08h bit 6
  bool csm_ = false;             // register 08h bit 7
  bool deepTremolo_ = false, deepVibrato_ = false, rhythm_ = false;

  Opl2Timers timers_;
  bool csmKey_ = false;             // timer 1's key-on in composite-sine mode
  bool keysPending_ = false;        // a key may have changed since SampleKeys
  bool rhythmKeysWritten_ = false;  // BDh written: its keys are taken in after the next sample

  std::uint64_t sampleCount_ = 0;
  std::uint64_t blockStart_ = 0;  // the first sample of the block being made
  std::uint32_t envelopeCounter_ = 0;
  std::uint32_t noise_ = 1;  // 23-bit shift register
  int tremoloValue_ = 0;     // attenuation the tremolo adds now
  int tremoloTriangle_ = 0, tremoloStep_ = 0;
  int vibratoPosition_ = 0;  // 0..7
};

}  // namespace opl2
