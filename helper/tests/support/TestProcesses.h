#pragma once
// Processes and files for the tests that run the real helper: programs run
// (or started) as root or as an unprivileged user with their output
// captured, and the small file chores around them. Plain POSIX, so that the
// helper's tests (no Qt) and the application's share it.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qv::test {

struct Unprivileged {
    uid_t uid;
    gid_t gid;
};

// The user "nobody"; nothing when the machine has none.
std::optional<Unprivileged> nobody();

struct ProcessResult {
    int status = -1;   // exit status, or 128 + signal
    std::string output;
};

// Runs `argv` as `user` (or as root when none), with its output captured;
// `traced`, under this process's trace, as a debugger would hold it.
ProcessResult runAs(const std::vector<std::string>& arguments, std::optional<Unprivileged> user, bool quiet = false,
                    bool traced = false);

// A process started as `user` whose output is read while it runs.
struct Running {
    pid_t pid = -1;
    int output = -1;
    std::string seen;
    // Reads until `text` appeared in the output; false at its end.
    bool readUntil(const std::string& text);
    // Reads to the end of the output and waits: the exit status, or 128 + signal.
    int finish();
};

Running startAs(const std::vector<std::string>& arguments, std::optional<Unprivileged> user);

// Reads a whole file; empty when it cannot.
std::string readText(const std::string& path);

// The start time of a process (/proc/PID/stat, field 22), as text.
std::string startTimeOf(pid_t pid);

bool copyFile(const std::string& from, const std::string& to, mode_t mode);

// Fails the test when the file cannot be written.
void writeText(const std::string& path, const std::string& text, mode_t mode);

bool exists(const std::string& path);

} // namespace qv::test
