#pragma once
// The end of the helper: one round of work, begun once, by whatever ends
// the helper first (the served client going, the idle exit, a signal, a
// listening socket that fails), and logged by that cause alone.
//
// In order: no work begins any more (a removal still queued is answered
// ECANCELED), a question polkit still asks is withdrawn, the client's
// connection is shut down (a reply blocked on a client that reads nothing
// fails at once), and the requests under way stop as a Stop stops them.
// Then, on a thread of its own, the end waits until the work begun has
// let go of its folders, which puts back every lock it cleared. Past
// kWaitBound the process clears no lock any more, and the end waits on
// only for work that holds one off: it logs the objects that still lack
// their flags and waits until they are back (a lock root cleared is put back
// when the call that holds it returns: a removal held in the file system
// behind a lock a user holds), and only then does the process end; with
// none off, it ends at once, leaving work held elsewhere (a scan in a file
// system that stopped answering) to the process's end. Meanwhile the
// listener answers every new client "busy" at once. What no wait covers (a
// SIGKILL, a crash) the record of cleared flags covers at the next start.
//
// A connection's handlers may outlive the listener that set them: they hold
// the end by a weak reference, and the end holds nothing of the listener.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qv {

class AdminHelper;
class IpcConnection;

enum class HelperEndCause {
    ClientWent, // the served connection ended from the client's side
    ClientInvalidated, // the helper closed it: a broken protocol, a refusal
    NoClientAsked, // the idle exit
    AskedToEnd, // SIGTERM, SIGINT or SIGHUP
    ListenerFailed, // the listening socket cannot accept (exit status 1)
};

class HelperEnd {
public:
    // How long the end waits before it says what it still waits for.
    static constexpr std::chrono::seconds kWaitBound{5};

    // `exit` ends the process with a status (tests replace it); it is
    // called once, from the end's own thread, after the work let go.
    explicit HelperEnd(std::function<void(int status)> exit);
    void setExit(std::function<void(int status)> exit);
    // Waits for an end that began to finish (its thread).
    ~HelperEnd();
    HelperEnd(const HelperEnd&) = delete;
    HelperEnd& operator=(const HelperEnd&) = delete;

    // Replaces kWaitBound (tests shorten it). Set before the end begins.
    void setWaitBound(std::chrono::milliseconds bound);

    // What the end stops and waits for: the served client's helper and
    // connection, and the withdrawal of a question polkit may still ask.
    // Set before the connection is resumed. When the end has begun already,
    // it is stopped at once.
    void serve(std::shared_ptr<AdminHelper> helper, std::shared_ptr<IpcConnection> connection,
               std::function<void()> withdrawQuestion);

    // Begins the end for `cause` and returns at once; a later call, for any
    // cause, does nothing. Safe from any thread, a connection's handler
    // included.
    void begin(HelperEndCause cause);
    bool hasBegun() const;
    // Readable (an eventfd) once the end has finished: its exit was called.
    int finishedDescriptor() const { return finished_; }
    bool hasFinished() const;
    // The exit status of the cause the end began with.
    int status() const;

private:
    void finish();

    std::function<void(int)> exit_;
    std::chrono::milliseconds bound_ = kWaitBound;
    const int finished_;
    mutable std::mutex mutex_;
    bool begun_ = false;
    bool done_ = false;
    HelperEndCause cause_ = HelperEndCause::ClientWent;
    std::shared_ptr<AdminHelper> helper_;
    std::shared_ptr<IpcConnection> connection_;
    std::function<void()> withdrawQuestion_;
    std::thread thread_;
};

} // namespace qv
