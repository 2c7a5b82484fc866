/*
 * Hands pictures from Submit to one background thread through a four-place ring guarded by a
 * mutex. The thread saves each picture with the lock released, so a slow disk does not hold up
 * Submit. The shared state lives on the heap apart from the writer, because a thread that outlasts
 * the destructor's wait still needs it.
 */
#include "platform/screenshot_writer.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace pc {

// --- The writer ----------------------------------------------------------------

struct ScreenshotWriter::State {
  std::mutex mutex;
  std::condition_variable wake, idle;
  // The pictures still to write, oldest first, in a ring.
  struct Shot {
    std::unique_ptr<DisplayedFrame> frame;
    std::time_t when = 0;
  };
  std::array<Shot, QueueLength> queue;
  std::size_t first = 0, queued = 0;
  bool busy = false, stop = false, dropping = false, abandoned = false;
  Say say;
};

// The thread captures the state pointer and not the writer itself, so it can outlive the writer.
ScreenshotWriter::ScreenshotWriter(Say say, FindFolder folder, Save save) : state_(new State) {
  state_->say = say;
  thread_ = std::thread([state = state_, folder, save] {
    const std::string where = folder();
    std::unique_lock lock(state->mutex);
    for (;;) {
      state->wake.wait(lock, [&] { return state->stop || state->queued > 0; });
      // Reached with an empty queue only after a stop, so whatever was queued before the stop is
      // still written.
      if (state->queued == 0) break;
      State::Shot& next = state->queue[state->first];
      // The frame leaves the ring before the lock is released, as Submit may refill this slot
      // during the save.
      std::unique_ptr<DisplayedFrame> frame = std::move(next.frame);
      const std::time_t when = next.when;
      state->first = (state->first + 1) % QueueLength;
      --state->queued;
      state->busy = true;
      lock.unlock();
      std::string error;
      const std::string path = save(*frame, where, when, error);
      state->say(path.empty() ? "no screenshot: " + error : "screenshot saved as " + path);
      frame.reset();
      lock.lock();
      state->busy = false;
      // Once all is written, a press that cannot be taken is news again.
      if (state->queued == 0) state->dropping = false;
      state->idle.notify_all();
    }
    // A writer left behind at the end is the last one with the state.
    const bool last = state->abandoned;
    state->idle.notify_all();
    lock.unlock();
    if (last) delete state;
  });
}

ScreenshotWriter::~ScreenshotWriter() {
  std::unique_lock lock(state_->mutex);
  state_->stop = true;
  state_->wake.notify_all();
  const bool done = state_->idle.wait_for(lock, std::chrono::seconds(GraceSeconds),
                                          [&] { return state_->queued == 0 && !state_->busy; });
  if (done) {
    lock.unlock();
    thread_.join();
    delete state_;
    return;
  }
  const std::size_t left = state_->queued + (state_->busy ? 1 : 0);
  state_->abandoned = true;
  // Copied while the lock is held, since the thread may delete the state as soon as it is
  // released.
  const Say say = state_->say;
  lock.unlock();
  thread_.detach();
  say("no screenshot: " + std::to_string(left) + " still to write, and the folder does not answer");
}

bool ScreenshotWriter::Submit(std::unique_ptr<DisplayedFrame> frame, std::time_t when) {
  std::unique_lock lock(state_->mutex);
  if (state_->queued == QueueLength) {
    if (!state_->dropping) {
      state_->dropping = true;
      lock.unlock();
      state_->say("no screenshot: " + std::to_string(QueueLength) +
                  " are still being written; presses are dropped until there is room");
    }
    return false;
  }
  // The next free slot, wrapping round: with first 3 and 2 queued, (3 + 2) % 4 gives slot 1.
  State::Shot& slot = state_->queue[(state_->first + state_->queued) % QueueLength];
  slot.frame = std::move(frame);
  slot.when = when;
  ++state_->queued;
  state_->wake.notify_one();
  return true;
}

}  // namespace pc
