// The page's side of web_page.h, linked into the module. The functions
// hand over to the page's script (seedsprout.js), which owns the canvas,
// the sound and the scheduling.
mergeInto(LibraryManager.library, {
  seedsprout_suspend_until: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.suspendUntil(ms, wakeUp);
    });
  },
  seedsprout_stdout: function (text, length) {
    Module.page.stdout(UTF8ToString(text, length));
  },
  seedsprout_step: function (name) {
    Module.page.step(UTF8ToString(name));
  },
  seedsprout_sound_block: function (samples, frames, startMs) {
    Module.page.soundBlock(HEAPF32.slice(samples >> 2, (samples >> 2) + frames), startMs);
  },
});
