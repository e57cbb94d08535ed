/*
 * Holds one process-wide snapshot provider behind a mutex and answers snapshot queries through it.
 * The free functions at the end fetch it with current(), query it and check its answer before
 * handing it on. While none is installed, a default provider lists no snapshots and reports an
 * error for sizes.
 */
#include "engine/SnapshotProvider.h"

#include <mutex>

namespace qv {

namespace {

class NoSnapshotProvider final : public SnapshotProvider {
public:
    LocalSnapshotList listLocalSnapshotsAtPath(const std::string&) override { return {}; }
    uint64_t snapshotRangeSizeAtPath(const std::string&, uint64_t, uint64_t, bool* outError) override
    {
        // Tells the 0 below apart from a range that really holds no bytes.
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

std::shared_ptr<SnapshotProvider> SnapshotProvider::current()
{
    // The lock covers only fetching the pointer; the returned shared copy keeps the provider alive
    // through a query even if setCurrent() replaces it meanwhile.
    std::lock_guard lock(providerMutex());
    if (!installedProvider())
        installedProvider() = std::make_shared<NoSnapshotProvider>();
    return installedProvider();
}

void SnapshotProvider::setCurrent(std::shared_ptr<SnapshotProvider> provider)
{
    // Null brings the default back at the next current(). A replaced provider may be destroyed
    // under this lock, so its destructor must not call current().
    std::lock_guard lock(providerMutex());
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
    return std::move(list.names);
}

uint64_t SnapshotRangeSizeAtPath(const std::string& path, uint64_t from, uint64_t to,
                                 bool* outError)
{
    bool error = false;
    const uint64_t bytes = SnapshotProvider::current()->snapshotRangeSizeAtPath(path, from, to, &error);
    if (outError)
        *outError = error;
    return error ? 0 : bytes;
}

} // namespace qv
