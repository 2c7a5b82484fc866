// The music unit's own state: the two heap blocks the engine works on.
//
// StartMusic and StopMusic (music.h) are all the rest of the system uses;
// this header shows the steps between them, for the unit's tests.
#pragma once

#include <atomic>
#include <cstdint>

#include "music/state.h"

// The heap copy of SongData that the engine plays (SongSize bytes).
extern std::uint8_t* SongCopy;
// The heap block for the engine's state (PlayerStateSize bytes).
//
// The block and its layout share one name on purpose; like the C
// library's `struct stat` and `stat`, the variable hides the type wherever
// this header is seen, and there the type is spelled `struct PlayerState`.
extern struct PlayerState* PlayerState;
// The address of TickCount, handed to the engine as its tick word.
extern std::atomic<std::int32_t>* TickCountPtr;
// True from a completed LoadSong until FreeSong.
extern bool SongLoaded;

// Puts this unit's variables back as they are at program start, so that one
// process can run the show more than once.
void ResetMusicUnit();

// Allocates both blocks (the heap-overflow error 203 ends the program if
// either fails) and copies the song.
void LoadSong();
// Frees both blocks; the engine must be stopped already.
void FreeSong();
