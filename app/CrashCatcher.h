#pragma once
// Uncaught C++ exceptions: the first one of a run is reported (a dialog with
// the message and the stack, Relaunch or Quit) instead of the program dying
// silently, and the application then restarts itself without falling into a
// crash loop: at most two relaunches follow one another.
//
// A report made on another thread is handed to the main thread; that thread
// never continues (it may hold locks), and the process ends through the
// relaunch path. The relaunch starts this program's own executable by
// argument vector with "--relaunch-after-pid PID", which waits for the old
// process to end and then becomes the application.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace qv {

class CrashCatcher {
public:
    static constexpr const char* kCrashSequenceKey = "DFApplication_crashSequenceCount";
    static constexpr int kMaxCrashSequence = 2;

    // Starts a process from an argument vector (argv[0] is the program); false
    // when it could not be started.
    using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
    // Shows the report; true asks for a relaunch, false for quitting.
    using Presenter = std::function<bool(const std::string& message, const std::string& stackTrace)>;
    // Ends the process (after the settings are written).
    using Terminator = std::function<void()>;

    CrashCatcher();
    static CrashCatcher& shared();

    void setLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
    void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }
    void setTerminator(Terminator terminator) { terminator_ = std::move(terminator); }
    // What the replacement is started with, after the executable.
    void setRelaunchArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }

    // Stack texts holding any of these are not reported (the list starts empty).
    static void ignoreExceptionsWhoseStackTraceContains(const std::vector<std::string>& needles);
    static bool shouldIgnoreException(const std::string& stackTrace);

    // From any thread. Off the main thread the report is queued to the main
    // thread and the calling thread is parked for good.
    void reportException(const std::string& message, const std::string& stackTrace);
    // Only the first report of a run is shown.
    void reportExceptionInMainThread(const std::string& message, const std::string& stackTrace);

    // Starts a replacement unless two crash relaunches came in a row already,
    // then terminates.
    void relaunch();
    void launchAnotherInstanceAndWaitForTermination();
    // The crash counter's bookkeeping, then the terminator.
    void terminate();

    bool isPostmortem() const { return isPostmortem_.load(); }
    bool isRelaunching() const { return isRelaunching_.load(); }

    // The replacement's argument vector.
    static std::vector<std::string> relaunchArgv(const std::string& executable, long pid,
                                                 const std::vector<std::string>& arguments);
    // argv of a "--relaunch-after-pid PID ..." start: waits until PID has
    // ended; answers the arguments to run with (the rest), or false when argv
    // is not such a start.
    static bool parseRelaunchArguments(int argc, char** argv, long& pid, std::vector<std::string>& rest);
    static void waitForProcessToEnd(long pid);

    // Catches what escapes std::terminate (an exception on any thread).
    void installTerminateHandler();

private:
    Launcher launcher_;
    Presenter presenter_;
    Terminator terminator_;
    std::vector<std::string> arguments_;
    // Claimed by exchange: of threads failing together only one reports,
    // counts the crash and relaunches.
    bool claimPostmortem();

    std::atomic<bool> isPostmortem_{false};
    std::atomic<long> postmortemThread_{0};
    std::atomic<bool> isRelaunching_{false};
};

// The symbolised call stack at the caller: one line per frame, "#N image
// address symbol()"; empty without frames.
std::string currentStackTrace(int skipFrames = 1);
std::string stackTraceFromAddresses(void* const* addresses, int count);

} // namespace qv
