#include "platform/web/web_page.h"

extern "C" {
void seedsprout_suspend_until(double ms);
void seedsprout_stdout(const char* text, std::size_t length);
void seedsprout_step(const char* name);
void seedsprout_sound_block(const float* samples, std::size_t frames, double startMs);
}

namespace pc::page {

void SuspendUntil(double ms) { seedsprout_suspend_until(ms); }
void Stdout(const char* text, std::size_t length) { seedsprout_stdout(text, length); }
void Step(const char* name) { seedsprout_step(name); }
void SoundBlock(const float* samples, std::size_t frames, double startMs) {
  seedsprout_sound_block(samples, frames, startMs);
}

}  // namespace pc::page
