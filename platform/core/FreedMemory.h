#pragma once
// Memory freed with free() stays with the C library's allocator: glibc gives
// the pages of its other arenas and the middle of its main heap back to the
// system only when asked. A replaced tree of a few hundred thousand items
// frees tens of megabytes there (its nodes stay in the item pools for the
// next tree), most of it in the scan threads' arenas, which the next scan
// does not wholly reuse: unasked, the resident set grows with every rescan.

namespace qv {

// Hands the free pages of every arena back to the system; nothing where the
// C library has no such call. It walks every free chunk (30-80 ms on a heap
// that held two trees of 200,000 items): call it off the main thread.
void returnFreedMemoryToSystem();

} // namespace qv
