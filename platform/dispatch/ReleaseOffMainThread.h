#pragma once
// Letting go of something large (a replaced tree of millions of items) costs
// seconds of freeing; on the main thread the window would stop answering
// meanwhile. Such a release is handed over here as slices, each of which
// frees a bounded part and answers whether more is left, and runs off the
// main thread: on a thread of its own ("qv-release"), one release after the
// other in the order they came, the thread ending once nothing is left.
//
// Where no thread can be started, nothing aborts: the slices run on the main
// queue instead, one per turn of the loop, so the window still answers
// between them.
//
// Only for work that frees memory and touches nothing else: no delegate,
// observer, Qt object or anything else that belongs to one thread may be
// reached from a slice (a slice may run on any thread), and a release that
// is abandoned at quit never runs to its end.

#include <functional>

namespace qv::dispatch {

// Frees a bounded part of what it holds; answers whether more is left. It
// holds what it frees: destroying it frees the rest at once.
using ReleaseSlice = std::function<bool()>;

// Any thread. Returns at once.
void releaseOffMainThread(ReleaseSlice slice);

// For quitting: releases that have not ended are abandoned, and so is every
// later one, left to the end of the process, which gives their memory back
// at once, rather than freed piece by piece while the process takes itself
// down. Returns once a slice still running has ended, so that nothing is
// freed while static objects are destroyed; the wait is one slice long.
void abandonReleasesOffMainThread();

// Whether a release handed over has not ended yet (and was not abandoned).
bool hasPendingReleasesOffMainThread();

// While set, no release thread is started, as when the system refuses one.
void setRefuseReleaseThreadsForTesting(bool refuse);

} // namespace qv::dispatch
