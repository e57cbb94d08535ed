/*
 * Runs handed-over release slices one after another on a detached thread, or one per main-queue
 * block when no thread can be started. releaseOffMainThread lists the slice and starts a drainer
 * only if none is at work; the drainer resets its own mark once the list is empty. Quitting sets a
 * flag that both drainers check between slices, and what is unfinished then moves to a list that
 * is never freed.
 */
#include "platform/dispatch/ReleaseOffMainThread.h"

#include "platform/core/Log.h"
#include "platform/core/ThreadSignalStack.h"
#include "platform/dispatch/Queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace qv::dispatch {

namespace {

// Who runs the pending releases now.
enum class Drainer { None, Thread, MainLoop };

// The state shared by callers and drainer; its fields are read and written under the mutex.
struct Releases {
    std::mutex mutex;
    std::condition_variable sliceEnded;
    std::deque<ReleaseSlice> pending;
    // None tells the next release to start a drainer. Any other value promises that the present
    // one will look at the list again.
    Drainer drainer = Drainer::None;
    // A slice runs (or a finished release is destroyed) on the thread.
    bool sliceRunning = false;
    // Never cleared once set: from then on new releases go straight to the kept list.
    bool abandoned = false;
    bool refuseThreads = false;
    // What quitting left: kept, never freed, to the end of the process.
    std::vector<ReleaseSlice> kept;
};

Releases& releases()
{
    static auto* const shared = new Releases; // the thread may still run while the process exits
    return *shared;
}

void runReleasesOnThread()
{
    SetUpThreadSignalStack();
    pthread_setname_np(pthread_self(), "qv-release");
    Releases& r = releases();
    std::unique_lock lock(r.mutex);
    while (!r.abandoned && !r.pending.empty()) {
        ReleaseSlice slice = std::move(r.pending.front());
        r.pending.pop_front();
        bool more = true;
        while (more && !r.abandoned) {
            // Set before the lock is dropped, so quitting sees the slice and waits for it.
            r.sliceRunning = true;
            lock.unlock();
            more = slice();
            // A finished slice is destroyed here, unlocked but still marked as running, so
            // quitting waits for that freeing too.
            if (!more)
                slice = nullptr;
            lock.lock();
            r.sliceRunning = false;
            r.sliceEnded.notify_all();
        }
        // Still true only when quitting cut the release short. Letting the slice go out of scope
        // would free all the rest at once, so it is kept.
        if (more)
            r.kept.push_back(std::move(slice));
    }
    // Done under the same lock that found the list empty, so a later release sees None and starts
    // a new thread.
    r.drainer = Drainer::None;
}

// One slice per main-queue block: the loop turns between them.
void runSliceOnMainLoop()
{
    Releases& r = releases();
    ReleaseSlice slice;
    {
        std::lock_guard lock(r.mutex);
        if (r.abandoned || r.pending.empty()) {
            r.drainer = Drainer::None;
            return;
        }
        slice = std::move(r.pending.front());
        r.pending.pop_front();
    }
    const bool more = slice();
    if (!more)
        slice = nullptr;
    {
        std::lock_guard lock(r.mutex);
        // An unfinished slice returns to the front, so one release ends before the next begins.
        // After quitting has begun it is kept instead.
        if (more && r.abandoned)
            r.kept.push_back(std::move(slice));
        else if (more)
            r.pending.push_front(std::move(slice));
        if (r.abandoned || r.pending.empty()) {
            r.drainer = Drainer::None;
            return;
        }
    }
    // Posting itself again puts the next slice on a later turn, as drainMain runs only what was
    // pending on entry. The drainer mark stays on MainLoop meanwhile.
    Queue::main().async(runSliceOnMainLoop);
}

} // namespace

void releaseOffMainThread(ReleaseSlice slice)
{
    if (!slice)
        return;
    Releases& r = releases();
    {
        std::lock_guard lock(r.mutex);
        if (r.abandoned) {
            r.kept.push_back(std::move(slice));
            return;
        }
        r.pending.push_back(std::move(slice));
        if (r.drainer != Drainer::None)
            return;
        if (!r.refuseThreads) {
            try {
                // Started while the mutex is held: the new thread blocks on it until the mark
                // below is set, and so cannot reset the mark too early. If the start throws, the
                // main loop takes over.
                std::thread(runReleasesOnThread).detach();
                r.drainer = Drainer::Thread;
                return;
            } catch (const std::system_error& error) {
                QV_LOG_ERROR("Cannot start the release thread, releasing on the main loop: %s", error.what());
            }
        }
        r.drainer = Drainer::MainLoop;
    }
    Queue::main().async(runSliceOnMainLoop);
}

void abandonReleasesOffMainThread()
{
    Releases& r = releases();
    std::unique_lock lock(r.mutex);
    r.abandoned = true;
    for (ReleaseSlice& slice : r.pending)
        r.kept.push_back(std::move(slice));
    r.pending.clear();
    // The wait gives up the mutex, which the release thread needs to report the end of its slice.
    // With no slice running it returns at once.
    r.sliceEnded.wait(lock, [&r] { return !r.sliceRunning; });
}

bool hasPendingReleasesOffMainThread()
{
    Releases& r = releases();
    std::lock_guard lock(r.mutex);
    return !r.abandoned && r.drainer != Drainer::None;
}

void setRefuseReleaseThreadsForTesting(bool refuse)
{
    Releases& r = releases();
    std::lock_guard lock(r.mutex);
    // Only affects the next start of a drainer; a thread already running goes on.
    r.refuseThreads = refuse;
}

} // namespace qv::dispatch
