#pragma once
// Work that the calling thread needs done now, shared out to idle workers of
// the pool: the iterations [0, count) are taken one at a time by the caller
// and by up to `helpers` blocks on the global high-priority queue (fewer when
// the process may run on fewer processors). The caller
// takes iterations itself until none is left, then waits only for the ones a
// worker has already started, never for a worker to come, so a busy pool
// costs no more than running every iteration on the caller's thread.
//
// For a walk over a million items scattered in memory that the main thread
// cannot spread over frames: while the caller waits in here, nothing else on
// its thread changes what the iterations read.

#include <cstddef>
#include <functional>

namespace qv::dispatch {

// `work` is called once per iteration, possibly from several threads at
// once, and never after applyShared has returned.
void applyShared(std::size_t count, int helpers, const std::function<void(std::size_t)>& work);

// The range [from, end) cut into slices of `sliceSize` children, shared as
// above: `work(slice, sliceFrom, sliceEnd)` once per slice, numbered from 0
// up to sliceCount(from, end, sliceSize).
std::size_t sliceCount(std::size_t from, std::size_t end, std::size_t sliceSize);
void applySharedSlices(std::size_t from, std::size_t end, std::size_t sliceSize, int helpers,
                       const std::function<void(std::size_t, std::size_t, std::size_t)>& work);

} // namespace qv::dispatch
