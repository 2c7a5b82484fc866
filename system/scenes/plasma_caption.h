// The closing credits: a full-screen sine plasma in cyan, black and
// magenta, with the captions laid over it one after another as their times
// come, presented at the vertical retrace.
//
// The plasma moves by frames (five phase units per frame, two per column);
// the captions, the fade-out and the end go by TickCount. The state below
// belongs to the scene and is visible for the tests and benchmarks.
#pragma once

#include <cstdint>

namespace plasma_caption {

// One caption: the tick, counted from SceneStart, after which it shows, and
// the BlitSprite arguments that draw it.
struct Caption {
  std::uint16_t shownAfter;
  std::uint16_t x, y;
  std::uint16_t atlasX, atlasY, lastColumn, lastRow;
};

inline constexpr int CaptionCount = 7;
// In the order each frame tests them.
extern const Caption CaptionSchedule[CaptionCount];

extern std::int32_t SceneStart;          // TickCount once the palette is set
extern std::uint8_t CaptionPhase;        // +5 after every frame
extern std::uint8_t CaptionColumnPhase;  // the frame's working phase, +2 per column

// Entries 1..64 cyan down to black, 64..127 and 191..254 black up to magenta.
void SetCaptionPalette();

// The phase-free parts of the plasma, from SinTab and CosTab (indices mod
// 256): CaptionWarp[k] = (k - CosTab[k]) mod 256 for k = x + y, and
// CaptionRipple[k] = CosTab[-k] + 70 for k = y + (SinTab[-c] mod 256).
inline constexpr int CaptionWarpSize = 319 + 199 + 1;
inline constexpr int CaptionRippleSize = 255 + 199 + 1;
extern std::uint8_t CaptionWarp[CaptionWarpSize];
extern std::int16_t CaptionRipple[CaptionRippleSize];

// Puts this unit's variables back as they are at program start, so that one
// process can run the show more than once.
void ResetUnit();
// Fills CaptionWarp and CaptionRipple (the scene's set-up does it).
void BuildCaptionPlasmaTables();

// Fills the 320 x 200 picture of ScreenBuf with the plasma for CaptionPhase:
// indices 20..120.
void DrawCaptionPlasma();

// Draws every caption whose time has passed.
void DrawCaptions();
// Draws one caption over ScreenBuf.
void DrawCaption(const Caption& caption);

}  // namespace plasma_caption
