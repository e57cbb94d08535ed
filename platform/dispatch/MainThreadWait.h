#pragma once
// Work that may take as long as a person needs (a program that asks the
// administrator's password) runs on a thread of its own while the main
// thread keeps turning its loop: the window repaints, timers fire and local
// sockets are answered. The application installs a waiter that turns its
// event loop (and keeps the user's input away meanwhile); without one the
// dispatch main queue is drained.
//
// Code that runs during the wait (a main-queue block, a socket's handler)
// can ask isMainThreadWaiting() and put off what must not run inside it.

#include <functional>

namespace qv::dispatch {

// Turns the main loop until isDone() holds; called on the main thread.
using MainThreadWaiter = std::function<void(const std::function<bool()>& isDone)>;
// Null puts the default back.
void setMainThreadWaiter(MainThreadWaiter waiter);

// Runs `work` and returns once it has ended. On the main thread it runs on a
// thread of its own while the waiter turns the loop; elsewhere it runs here,
// and here too when the system refuses the thread (the loop stands still).
void runWhileMainLoopTurns(const std::function<void()>& work);

// Whether the main thread is inside runWhileMainLoopTurns.
bool isMainThreadWaiting();

} // namespace qv::dispatch
