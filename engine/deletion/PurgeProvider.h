#pragma once
// Freeing purgeable space: space a file system could give back on request
// (caches it keeps, clones it could drop). Linux file systems have none to
// offer by default, so the default provider frees nothing and answers at once;
// a provider for a file system that has such space plugs in here, and tests
// drive the purge task through fakes. A provider that runs a command passes it
// an argument vector (RunCommandWithArguments), never a shell line.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv {

class PurgeProvider {
public:
    // `succeeded` false when the space could not be recovered.
    using Completion = std::function<void(bool succeeded, uint64_t bytesFree)>;

    virtual ~PurgeProvider() = default;
    // Starts recovering as much purgeable space as possible at `path` and
    // returns an operation ID (never 0). `completion` runs once, on any
    // thread, when the recovery ends, unless it was cancelled first.
    virtual uint64_t startRecovery(const std::string& path, Completion completion) = 0;
    // Cancels a running recovery; an ID that already ended is ignored.
    virtual void cancelRecovery(uint64_t operationID) = 0;

    // The process's provider: the one installed, else one with nothing to purge.
    static std::shared_ptr<PurgeProvider> current();
    static void setCurrent(std::shared_ptr<PurgeProvider> provider);
};

} // namespace qv
