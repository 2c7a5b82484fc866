// The row sequencer: PlayTick, run by the timer interrupt once per tick.
//
// Every Speed ticks comes a row tick: each of the nine channels reads the
// next entry of its track, and an event there updates the channel, runs the
// command's per-row effect and starts the note; then the song moves to the
// next row, or to where a position jump or pattern break sends it. The
// ticks in between run each channel's per-tick effect.
//
// Tracks are decoded in place, entry by entry, straight from the song
// image. A channel's EmptyRows says whether its current row lies in a run
// of empty rows (bit 7) and how many more of the run are to come (bits
// 0-6); per-tick effects are off on a channel in a run.
#pragma once

#include <cstdint>

// One tick of the song, on the engine's song image and state block.
// Does nothing while no chip is present, or while no engine is running.
void PlayTick();

// Points every channel at the start of its track in the pattern of the
// current order position.
void SetupPattern();

// After a jump to row r (1..63) of a pattern just set up: moves every
// channel past its first r rows, so that the next row tick reads row r.
void PositionAtRow(std::uint8_t row);
