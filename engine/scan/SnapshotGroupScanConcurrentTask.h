#pragma once
// Measures the local snapshots of one snapshot path: the group task builds
// the snapshots special item with one SnapshotItem per snapshot and asks, with
// one SnapshotScanConcurrentTask each, for the size of every snapshot and of
// the whole range from the first to the last. The group shows the range's
// size when the file system gave one, else the sum of the single sizes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scan/FileScanConcurrentTaskContext.h"
#include "platform/core/Ref.h"

namespace qv {

class Item;
class SpecialItem;

class SnapshotGroupScanConcurrentTask final
    : public FileScanConcurrentTaskProtocol,
      public std::enable_shared_from_this<SnapshotGroupScanConcurrentTask> {
public:
    // `names` must not be empty and must pair with `objIDs`.
    static std::shared_ptr<SnapshotGroupScanConcurrentTask> create(
        std::weak_ptr<SnapshotScanConcurrentTaskContext> context, std::string path,
        const std::vector<std::string>& names, const std::vector<uint32_t>& objIDs);
    // An empty snapshots item, for a lookup that found none.
    static Ref<SpecialItem> emptySnapshots();

    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override;
    void outputLog() const override {}
    void childTaskDidComplete(FileScanConcurrentTaskProtocol* child) override;
    void completeCurrentTask() override;
    bool notFound() const override { return false; }
    bool hasLinks() const override { return false; }
    long double relProgressFactor() const override { return relProgressFactor_; }
    void setRelProgressFactor(long double factor) override { relProgressFactor_ = factor; }

    const Ref<SpecialItem>& snapshotsGroup() const { return snapshotsGroup_; }

private:
    SnapshotGroupScanConcurrentTask() = default;

    std::weak_ptr<SnapshotScanConcurrentTaskContext> context_;
    std::string path_;
    std::atomic<uint64_t> refCount_{0};
    Ref<SpecialItem> snapshotsGroup_;
    long double relProgressFactor_ = 0.0L;
};

// One size query: a single snapshot (from = to) or the group's range.
class SnapshotScanConcurrentTask final : public FileScanConcurrentTaskProtocol {
public:
    SnapshotScanConcurrentTask(std::weak_ptr<SnapshotScanConcurrentTaskContext> context,
                               std::string path, uint64_t objIDFrom, uint64_t objIDTo,
                               Ref<Item> resultItem,
                               std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask);

    std::vector<ConcurrentTaskRef> performWithBuffer(uint8_t* buffer) override;
    void outputLog() const override;
    void childTaskDidComplete(FileScanConcurrentTaskProtocol*) override {}
    void completeCurrentTask() override;
    bool notFound() const override { return false; }
    bool hasLinks() const override { return false; }
    long double relProgressFactor() const override { return relProgressFactor_; }
    void setRelProgressFactor(long double factor) override { relProgressFactor_ = factor; }

private:
    std::weak_ptr<SnapshotScanConcurrentTaskContext> context_;
    std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask_;
    std::string path_;
    Ref<Item> resultItem_;
    uint64_t objIDFrom_;
    uint64_t objIDTo_;
    long double relProgressFactor_ = 0.0L;
};

} // namespace qv
