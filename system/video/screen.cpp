#include "video/screen.h"

#include "driver/demo.h"
#include "platform/pc.h"

void SetGraphicsMode() { pc::SetVideoMode(pc::GraphicsMode); }

void SetTextMode() { pc::SetVideoMode(pc::TextMode); }

void FlipScreen() {
  // The time a 386 needed to draw the frame: never more than one frame
  // per display refresh.
  pc::PaceFrame();
  // 16,000 double words; a timer tick that falls in the copy waits for it.
  pc::DisableInterrupts();
  pc::VideoWrite(0, ScreenBuf, pc::VideoMemorySize);
  pc::EnableInterrupts();
}

void WaitRetrace() {
  while (pc::In(pc::InputStatusPort) & pc::VerticalRetraceBit) pc::Idle();
  while (!(pc::In(pc::InputStatusPort) & pc::VerticalRetraceBit)) pc::Idle();
}
