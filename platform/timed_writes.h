// Register writes applied at their sample.
//
// A write stamped with the chip sample it belongs to takes effect just
// before that sample is produced: the sound before it is made with the
// registers as they were, the sound from it on with the write. The live
// sound renders a device request's samples this way from its queue of
// writes; RenderWithTimedWrites is that loop, apart from any device.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

// Produces `count` samples into out, the first of them chip sample
// `position`. Before each sample every write of `writes` from `next` on
// whose sample has come (its .sample at or before it) is applied, in
// order: apply(write, done) with done the samples of this call produced
// before it. generate(out, n) produces the next n samples. `next` moves
// past the writes applied; a write already late is applied at once.
template <typename Write, typename Apply, typename Generate>
void RenderWithTimedWrites(std::int16_t* out, std::size_t count, std::int64_t position,
                           const std::vector<Write>& writes, std::size_t& next, Apply apply, Generate generate) {
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t at = position + static_cast<std::int64_t>(done);
    while (next < writes.size() && writes[next].sample <= at) apply(writes[next++], done);
    std::size_t n = count - done;
    if (next < writes.size()) n = std::min<std::size_t>(n, static_cast<std::size_t>(writes[next].sample - at));
    generate(out + done, n);
    done += n;
  }
}

}  // namespace pc
