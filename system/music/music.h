// The music unit: what the rest of the system sees of the music.
#pragma once

// Starts the song; from its return on, the timer interrupt advances
// TickCount 50 times a second.
void StartMusic();

// Gives the timer back, silences the chip and frees the song's memory.
void StopMusic();
