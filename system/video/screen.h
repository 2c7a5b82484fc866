// The display: the two modes, the frame copy and the retrace wait.
#pragma once

// Mode 13h: 320 x 200 x 256 colours, cleared, palette entry 0 black.
void SetGraphicsMode();
// Mode 03h: the text screen, for the closing message.
void SetTextMode();

// Copies the 64,000 bytes of the picture in ScreenBuf to video memory.
// Does not wait for the retrace and does not clear ScreenBuf.
void FlipScreen();

// Returns when the next vertical retrace begins (one already under way is
// let finish first).
void WaitRetrace();
