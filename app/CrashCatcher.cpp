/*
 * Turns an uncaught exception into one report, an optional replacement process and the end of this
 * one. Exceptions arrive through reportException(), which moves the work to the main thread, or
 * through the terminate handler, which works on the failing thread when the main thread cannot be
 * used. Both paths go through claimPostmortem(), so a single thread handles the crash, and then
 * through relaunch() and terminate(), which keep a count of successive crashes in the settings.
 * The replacement gets this process's id on its command line and can wait for it to end.
 */
#include "app/CrashCatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSettings>
#include <QThread>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <exception>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <typeinfo>
#include <unistd.h>

#include "app/feedback/CrashReportStore.h"
#include "platform/core/Log.h"

namespace qv {

namespace {

std::mutex ignoreMutex;
// Made on first use, so it is ready however early a caller comes. Callers hold ignoreMutex for as
// long as they use the reference.
std::vector<std::string>& ignoreList()
{
    static std::vector<std::string> list;
    return list;
}

// Without an application object (before it is made, or once it is gone) the
// main thread is the process's first one, whose thread id is the process id.
bool isMainThread()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        return QThread::currentThread() == application->thread();
    return ::syscall(SYS_gettid) == ::getpid();
}

long currentThreadId()
{
    return long(::syscall(SYS_gettid));
}

std::string demangled(const char* name)
{
    int status = 0;
    // The returned text is allocated with malloc and must be freed here. A name that is not a
    // mangled C++ one gives a non-zero status and is returned unchanged.
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && text ? text : name;
    std::free(text);
    return result;
}

} // namespace

CrashCatcher::CrashCatcher()
{
    // QCoreApplication::exit() only asks the event loop to leave and then returns, so code after
    // terminate() still runs; std::exit() does not return.
    terminator_ = [] {
        if (QCoreApplication::instance())
            QCoreApplication::exit(0);
        else
            std::exit(0);
    };
}

CrashCatcher& CrashCatcher::shared()
{
    static CrashCatcher catcher;
    return catcher;
}

void CrashCatcher::ignoreExceptionsWhoseStackTraceContains(const std::vector<std::string>& needles)
{
    std::lock_guard lock(ignoreMutex);
    // An empty needle is found in every trace and would silence all reports.
    for (const std::string& needle : needles)
        if (!needle.empty())
            ignoreList().push_back(needle);
}

bool CrashCatcher::shouldIgnoreException(const std::string& stackTrace)
{
    std::lock_guard lock(ignoreMutex);
    for (const std::string& needle : ignoreList())
        if (stackTrace.find(needle) != std::string::npos)
            return true;
    return false;
}

void CrashCatcher::reportException(const std::string& message, const std::string& stackTrace)
{
    if (shouldIgnoreException(stackTrace))
        return;
    if (isMainThread()) {
        reportExceptionInMainThread(message, stackTrace);
        return;
    }
    // The message and trace are copied into the closure, which runs when the main thread's event
    // loop reaches it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this, message, stackTrace] { reportExceptionInMainThread(message, stackTrace); },
        Qt::QueuedConnection);
    // The failing thread never continues: it may hold locks the others need,
    // so the process ends through the report and relaunch instead.
    for (;;)
        pause();
}

void CrashCatcher::reportExceptionInMainThread(const std::string& message, const std::string& stackTrace)
{
    // A second failure, such as one raised while the report is shown, ends here and does not open
    // another report.
    if (!claimPostmortem())
        return;
    QV_LOG("Reporting exception: %s", message.c_str());
    // Stays true without a presenter or when the presenter throws, so a relaunch is the default.
    bool wantsRelaunch = true;
    try {
        if (presenter_)
            wantsRelaunch = presenter_(message, stackTrace);
    } catch (const std::exception& error) {
        QV_LOG("Fatal error:%s\nwhile processing exception: %s", error.what(), message.c_str());
    } catch (...) {
        QV_LOG("Fatal error:(unknown)\nwhile processing exception: %s", message.c_str());
    }
    // This can run inside the catch block of notify(), so nothing thrown while ending may leave
    // it.
    try {
        if (wantsRelaunch)
            relaunch();
        else
            terminate();
    } catch (...) {
    }
}

bool CrashCatcher::claimPostmortem()
{
    // The exchange sets the flag and returns its old value in one step: of several threads failing
    // together, just one sees false. Its id is kept so the terminate handler can tell the owner
    // from the others.
    if (isPostmortem_.exchange(true))
        return false;
    postmortemThread_.store(currentThreadId());
    return true;
}

void CrashCatcher::relaunch()
{
    // Breaks a chain of crashes: once the stored count reaches kMaxCrashSequence, no replacement
    // is started and the process just ends.
    const int count = QSettings().value(QString::fromLatin1(kCrashSequenceKey), 0).toInt();
    if (count < kMaxCrashSequence)
        launchAnotherInstanceAndWaitForTermination();
    terminate();
}

std::vector<std::string> CrashCatcher::relaunchArgv(const std::string& executable, long pid,
                                                    const std::vector<std::string>& arguments)
{
    // Process 4711 with the argument "a.png" gives: executable, --relaunch-after-pid, 4711, a.png.
    // parseRelaunchArguments() is the reverse and has to match this order.
    std::vector<std::string> argv{executable, "--relaunch-after-pid", std::to_string(pid)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

void CrashCatcher::launchAnotherInstanceAndWaitForTermination()
{
    // terminate() reads this flag to decide whether to raise the crash count, so it is taken back
    // if the launch fails.
    isRelaunching_ = true;
    std::string executable = "/proc/self/exe";
    if (QCoreApplication::instance())
        executable = QCoreApplication::applicationFilePath().toStdString();
    const std::vector<std::string> argv = relaunchArgv(executable, long(getpid()), arguments_);
    if (launcher_ && !launcher_(argv)) {
        QV_LOG("Failed to start the replacement instance %s", executable.c_str());
        isRelaunching_ = false;
    }
}

void CrashCatcher::terminate()
{
    QSettings settings;
    const QString key = QString::fromLatin1(kCrashSequenceKey);
    // Only an end after a crash with a replacement under way raises the count, from 0 to 1 to 2;
    // any other end clears it, so the count covers an unbroken run of crashes.
    if (isPostmortem_ && isRelaunching_)
        settings.setValue(key, settings.value(key, 0).toInt() + 1);
    else
        settings.remove(key);
    // Written out before the terminator, which may not return.
    settings.sync();
    if (terminator_)
        terminator_();
}

bool CrashCatcher::parseRelaunchArguments(int argc, char** argv, long& pid, std::vector<std::string>& rest)
{
    if (argc < 3 || std::string(argv[1]) != "--relaunch-after-pid")
        return false;
    char* end = nullptr;
    // The whole text must be a positive number: "12x" stops at the x, and an empty text gives 0;
    // both are refused. pid may have been changed by then, so use it only when the result is true.
    pid = std::strtol(argv[2], &end, 10);
    if (!end || *end || pid <= 0)
        return false;
    // Holds what followed the pid, without the program name.
    rest.assign(argv + 3, argv + argc);
    return true;
}

void CrashCatcher::waitForProcessToEnd(long pid)
{
    const int fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
        // A pidfd becomes readable when its process ends, and that works for a process that is not
        // our child, where waitpid() would not. The wait has no timeout, and a signal only
        // restarts it.
        pollfd entry{fd, POLLIN, 0};
        while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
        close(fd);
        return;
    }
    // Without pidfd (an old kernel, or the process has gone already).
    while (kill(pid_t(pid), 0) == 0)
        usleep(50000);
}

void CrashCatcher::installTerminateHandler()
{
    std::set_terminate([] {
        std::string message = "terminate called without an active exception";
        // Rethrowing is the way to get at the type and text of an exception known only by its
        // pointer.
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& error) {
                message = demangled(typeid(error).name()) + ": " + error.what();
            } catch (...) {
                message = "unknown exception";
            }
        }
        // Leaves out the two innermost frames, which belong to the reporting itself.
        const std::string stack = currentStackTrace(2);
        std::fprintf(stderr, "Quorvanta: %s\n%s\n", message.c_str(), stack.c_str());
        CrashCatcher& catcher = shared();
        if (!isMainThread() && QCoreApplication::instance())
            catcher.reportException(message, stack); // never returns
        // On the main thread inside terminate, or with no application object
        // to hand the report to, nothing can be shown safely: the first
        // thread to claim the run counts the crash, starts the replacement
        // and ends the process. Another thread waits for that end, so two
        // threads failing together start one replacement.
        if (catcher.claimPostmortem()) {
            // The replacement offers this report at its start.
            CrashReportStore::writeFatalReport(message.c_str());
            // With no terminator, the terminate() inside relaunch() saves the crash count and
            // returns, in place of asking the event loop to leave or running std::exit() from
            // within the handler.
            catcher.setTerminator({});
            catcher.relaunch();
        } else if (catcher.postmortemThread_.load() != currentThreadId()) {
            for (;;)
                pause();
        }
        // Ends at once, without destructors or exit handlers. A thread that fails again while it
        // already owns the crash also comes here, as waiting would mean waiting for itself.
        std::_Exit(70);
    });
}

std::string stackTraceFromAddresses(void* const* addresses, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        const bool found = dladdr(addresses[i], &info) != 0;
        std::string image = "??";
        if (found && info.dli_fname) {
            image = info.dli_fname;
            if (const size_t slash = image.rfind('/'); slash != std::string::npos)
                image = image.substr(slash + 1);
        }
        const std::string symbol = found && info.dli_sname ? demangled(info.dli_sname) : "???";
        char line[1024];
        // Width 18 is "0x" plus 16 digits, so 0x401000 prints as 0x0000000000401000. snprintf()
        // cuts a line that does not fit the buffer.
        std::snprintf(line, sizeof line, "#%-2d %-35s %#0*" PRIxPTR " %s()", i, image.c_str(), 18,
                      reinterpret_cast<uintptr_t>(addresses[i]), symbol.c_str());
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

std::string currentStackTrace(int skipFrames)
{
    void* addresses[128];
    // Records at most 128 frames, innermost first. With 40 found and 2 skipped, 38 remain and are
    // numbered from 0.
    const int count = backtrace(addresses, 128);
    if (count <= skipFrames)
        return {};
    return stackTraceFromAddresses(addresses + skipFrames, count - skipFrames);
}

} // namespace qv
