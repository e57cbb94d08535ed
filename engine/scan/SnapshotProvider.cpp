/*
 * Keeps one process-wide snapshot provider and routes the plain listing and measuring functions
 * through it. A mutex guards the installed pointer only, not the provider's work: callers receive
 * their own shared reference and use it after the lock is released, so a provider may be called
 * from several threads at once. Two independent helpers find the date in a snapshot name and run
 * an external command to its end.
 */
#include "engine/scan/SnapshotProvider.h"

#include <cerrno>
#include <mutex>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace qv {

namespace {

class NoSnapshotProvider final : public SnapshotProvider {
public:
    LocalSnapshotList listLocalSnapshotsAtPath(const std::string&) override { return {}; }
    uint64_t snapshotRangeSizeAtPath(const std::string&, uint64_t, uint64_t, bool* outError) override
    {
        // Reports failure rather than a size of 0, so callers can tell an unknown size from an
        // empty range.
        if (outError)
            *outError = true;
        return 0;
    }
};

std::mutex& providerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to the shared pointer itself, so callers must hold providerMutex() for as
// long as they use it.
std::shared_ptr<SnapshotProvider>& installedProvider()
{
    static std::shared_ptr<SnapshotProvider> provider;
    return provider;
}

} // namespace

std::vector<std::string> SnapshotProvider::snapshotPathsFromVolumePath(const std::string& volumePath)
{
    if (volumePath.empty())
        return {};
    return {volumePath};
}

int SnapshotProvider::deleteLocalSnapshotNamed(const std::string&, const std::string&)
{
    return -1;
}

int SnapshotProvider::thinLocalSnapshots(const std::string&)
{
    return -1;
}

std::string SnapshotDateComponentForName(const std::string& name)
{
    // Checks digits and dashes only, so 9999-99-99-999999 passes as well.
    static const std::regex datePattern("^[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}$");
    size_t end = name.size();
    while (end > 0) {
        // Walks the components from the end: for "a.9999-99-99-999999.local" it tries "local",
        // then returns the date. Since end is above 0 here, end - 1 cannot wrap around.
        const size_t dot = name.rfind('.', end - 1);
        const size_t begin = dot == std::string::npos ? 0 : dot + 1;
        if (end > begin) {
            const std::string component = name.substr(begin, end - begin);
            if (std::regex_match(component, datePattern))
                return component;
        }
        if (dot == std::string::npos)
            break;
        end = dot;
    }
    return {};
}

int RunCommandWithArguments(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments[0].empty())
        return -1;
    // The pointers borrow the strings in `arguments`, which outlive the call; the list must end
    // with a null pointer.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A signal handler can interrupt the wait, which is then simply resumed; other errors give -1
    // although the command was started.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A command ended by signal 9 gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::shared_ptr<SnapshotProvider> SnapshotProvider::current()
{
    std::lock_guard lock(providerMutex());
    // Covers both the first use and a provider reset with setCurrent(nullptr).
    if (!installedProvider())
        installedProvider() = std::make_shared<NoSnapshotProvider>();
    return installedProvider();
}

void SnapshotProvider::setCurrent(std::shared_ptr<SnapshotProvider> provider)
{
    std::lock_guard lock(providerMutex());
    // If this drops the last reference, the old provider is destroyed under the lock, so its
    // destructor must not call current() or setCurrent().
    installedProvider() = std::move(provider);
}

std::vector<std::string> ListLocalSnapshotsAtPath(const std::string& path,
                                                  std::vector<uint32_t>* outObjIDs)
{
    LocalSnapshotList list = SnapshotProvider::current()->listLocalSnapshotsAtPath(path);
    if (list.names.size() != list.objIDs.size()) // a provider broke the pairing: trust neither
        list = {};
    if (outObjIDs)
        *outObjIDs = std::move(list.objIDs);
    // A member of a local is not moved implicitly on return, so without std::move the names would
    // be copied.
    return std::move(list.names);
}

uint64_t SnapshotRangeSizeAtPath(const std::string& path, uint64_t from, uint64_t to,
                                 bool* outError)
{
    bool error = false;
    const uint64_t bytes = SnapshotProvider::current()->snapshotRangeSizeAtPath(path, from, to, &error);
    if (outError)
        *outError = error;
    // Whatever number a provider returns along with an error is discarded.
    return error ? 0 : bytes;
}

} // namespace qv
