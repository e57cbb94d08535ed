#pragma once
// A fatal signal is handled on an alternate stack (sigaltstack): a thread
// whose own stack overflowed has no room left to run the handler, and the
// crash would leave no report. The alternate stack is per thread, so every
// thread we start calls this first; the main thread calls it when the
// handler is installed.

namespace qv {

// Gives the calling thread an alternate signal stack of its own (mmapped,
// with a guard page below it), unless it has one already. It is taken down
// and freed when the thread ends. Safe to call more than once.
void SetUpThreadSignalStack();

} // namespace qv
