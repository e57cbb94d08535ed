#pragma once
// A window change run to its end before the call returns: the window's frame
// when the source page grows or shrinks it, its opacity when it closes. The
// step gets the linear progress 0..1 and is called last with 1. With a manual
// media clock (tests) or no duration only the last step runs. Events other
// than user input are processed meanwhile, so the window manager and the
// compositor see each frame; the caller must expect that re-entrancy.
//
// Main thread only.

#include <functional>

namespace qv::window {

void runBlockingWindowAnimation(double duration, const std::function<void(double)>& step);

// While one runs (its events turn the loop): the window is between two states
// (on its way to the report page, its page still says the source page), so
// what comes from outside then (a later launch's folder) waits for its end.
bool isBlockingWindowAnimationRunning();

} // namespace qv::window
