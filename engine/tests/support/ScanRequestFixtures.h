#pragma once
// What a test of a file scan request needs around the request: a delegate
// that records what it reports, and the settling of hard links that the
// source does once a scan has finished.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/items/DirectoryItem.h"
#include "engine/scan/ScanRequestProtocol.h"
#include "platform/core/Ref.h"

namespace qv {

class FileHardLinkTable;

namespace test {

// Records what the request reports; calls may only come on the main thread,
// and a file request fails without an error object.
struct ScanRecorder final : ScanRequestDelegate {
    int finishCalls = 0;
    int failCalls = 0;
    uint64_t failResult = 0;
    std::vector<Ref<Item>> outputs;
    std::vector<Ref<DirectoryItem>> restricted;
    std::shared_ptr<LinkTableProtocol> hardLinks;
    Ref<Item> snapshots;

    void scanRequestDidFinish(ScanRequestProtocol*, const std::vector<Ref<Item>>& out,
                              const std::vector<Ref<DirectoryItem>>& restrictedDirectories,
                              const std::shared_ptr<LinkTableProtocol>& links, const std::shared_ptr<FileCloneTable>&,
                              const std::shared_ptr<const VolumeSpaceSummary>&, const Ref<Item>& snapshotsItem,
                              double) override;
    void scanRequestDidFail(ScanRequestProtocol*, uint64_t result,
                            const std::shared_ptr<const RequestError>& error) override;
    bool called() const { return finishCalls + failCalls > 0; }
};

// What tells a wait that a scan still moves: its fraction done, or a folder
// read since (ScanRequestProtocol::lastActivityTime). A chain of folders keeps
// its fraction until its one folder at the top is done, which on a loaded
// machine may be longer than any wait's bound.
inline std::pair<double, double> scanMovement(ScanRequestProtocol& request)
{
    return {request.progress(), request.lastActivityTime()};
}

// What the source does after a scan: the hard-link table chooses the primary
// of every set (may be null: nothing to settle).
void settleHardLinks(FileHardLinkTable* hardLinks);

} // namespace test
} // namespace qv
