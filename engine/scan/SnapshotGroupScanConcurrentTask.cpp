/*
 * Splits the measuring of one snapshot path into separate size queries and gathers the answers in
 * a single group item. The group and its child items are built up front; running the group task
 * then returns one query per child plus one for the whole range, and each query writes straight
 * into the item it was given. Queries report back to the group task, and the last one to do so
 * settles the group's size and order. Both kinds of task hold the context weakly and return no
 * work once it is gone.
 */
#include "engine/scan/SnapshotGroupScanConcurrentTask.h"

#include "engine/tasks/ProgressCounterProtocol.h"
#include "engine/items/SnapshotItem.h"
#include "engine/scan/SnapshotProvider.h"
#include "engine/items/SpecialItem.h"
#include "engine/items/SpecialItemFactory.h"
#include "platform/core/Assert.h"
#include "platform/core/Log.h"

#include <cinttypes>

namespace qv {

std::shared_ptr<SnapshotGroupScanConcurrentTask> SnapshotGroupScanConcurrentTask::create(
    std::weak_ptr<SnapshotScanConcurrentTaskContext> context, std::string path,
    const std::vector<std::string>& names, const std::vector<uint32_t>& objIDs)
{
    QV_ASSERT(!names.empty() && names.size() == objIDs.size(),
              "Invalid count of snapshot names %zu and object IDs %zu", names.size(), objIDs.size());
    // The constructor is private, so make_shared cannot be used. The task must be owned by a
    // shared_ptr before performWithBuffer() calls shared_from_this().
    std::shared_ptr<SnapshotGroupScanConcurrentTask> task(new SnapshotGroupScanConcurrentTask());
    task->context_ = std::move(context);
    task->path_ = std::move(path);
    task->snapshotsGroup_ = SpecialItemFactory::factorySnapshotsItem();
    // The shorter list bounds the loop: with 3 names and 2 object IDs, should execution get past
    // the assertion, the third name is dropped and objIDs is not read past its end.
    const size_t count = std::min(names.size(), objIDs.size());
    task->snapshotsGroup_->addChildItemsCapacity(count);
    for (size_t i = 0; i < count; ++i) {
        Ref<SnapshotItem> snapshot = makeRef<SnapshotItem>();
        snapshot->setName(names[i]);
        snapshot->setObjID(objIDs[i]);
        task->snapshotsGroup_->addObjectToChildItems(std::move(snapshot));
    }
    return task;
}

Ref<SpecialItem> SnapshotGroupScanConcurrentTask::emptySnapshots()
{
    return SpecialItemFactory::factorySnapshotsItem();
}

std::vector<ConcurrentTaskRef> SnapshotGroupScanConcurrentTask::performWithBuffer(uint8_t*)
{
    const auto context = context_.lock();
    if (!context)
        return {};
    const auto snapshots = snapshotsGroup_->childItems();
    std::vector<ConcurrentTaskRef> children;
    children.reserve(snapshots.size() + 1);
    const auto self = shared_from_this();
    for (const Ref<Item>& item : snapshots) {
        // The cast relies on create() putting nothing but SnapshotItems into the group.
        const uint64_t objID = static_cast<SnapshotItem*>(item.get())->objID();
        children.push_back(std::make_shared<SnapshotScanConcurrentTask>(context_, path_, objID,
                                                                        objID, item, self));
    }
    // The range runs from the first to the last child in the order given to create(), so object
    // IDs 5, 7, 9 yield the queries 5-5, 7-7, 9-9 and 5-9. The sort by size must wait until
    // completion, or front and back would no longer be the ends of the range.
    if (!snapshots.empty()) {
        children.push_back(std::make_shared<SnapshotScanConcurrentTask>(
            context_, path_, static_cast<SnapshotItem*>(snapshots.front().get())->objID(),
            static_cast<SnapshotItem*>(snapshots.back().get())->objID(), snapshotsGroup_, self));
    }
    // Only the snapshots' tasks take a share; an empty group counts none.
    if (!children.empty())
        ShareRelativeProgress<FileScanConcurrentTaskProtocol>(context->progressCounter(), relProgressFactor_, children);
    context->atomicSaveActivityTime();
    // The count has to be stored before the children are returned, because they can run and count
    // down as soon as the caller has them. Without children nothing would call back, so the group
    // completes at once.
    if (children.empty())
        completeCurrentTask();
    else
        refCount_.store(children.size(), std::memory_order_release);
    return children;
}

void SnapshotGroupScanConcurrentTask::childTaskDidComplete(FileScanConcurrentTaskProtocol*)
{
    // fetch_sub returns the value before the subtraction, so with 4 children the calls see 4, 3,
    // 2, 1 and only the last completes the group. The acquire-release order makes the results
    // written by the other children visible to that last thread.
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        completeCurrentTask();
}

void SnapshotGroupScanConcurrentTask::completeCurrentTask()
{
    snapshotsGroup_->calculateSizeInBytes();
    snapshotsGroup_->sortChildItemsBySizeNonRecursively();
    // A range size of 0 or a failed range query gives way to the item's original size, which is
    // why the sizes are calculated first.
    if (snapshotsGroup_->fixedSizeInBytes() == 0 || snapshotsGroup_->isSizeError())
        snapshotsGroup_->setFixedSizeInBytes(snapshotsGroup_->originalSizeInBytes());
}

SnapshotScanConcurrentTask::SnapshotScanConcurrentTask(
    std::weak_ptr<SnapshotScanConcurrentTaskContext> context, std::string path, uint64_t objIDFrom,
    uint64_t objIDTo, Ref<Item> resultItem, std::shared_ptr<FileScanConcurrentTaskProtocol> parentTask)
    : context_(std::move(context))
    , parentTask_(std::move(parentTask))
    , path_(std::move(path))
    , resultItem_(std::move(resultItem))
    , objIDFrom_(objIDFrom)
    , objIDTo_(objIDTo)
{
}

void SnapshotScanConcurrentTask::outputLog() const
{
    QV_LOG("Scanning snapshot at path: %s, %" PRIu64 " - %" PRIu64, path_.c_str(), objIDFrom_,
           objIDTo_);
}

std::vector<ConcurrentTaskRef> SnapshotScanConcurrentTask::performWithBuffer(uint8_t*)
{
    const auto context = context_.lock();
    if (!context)
        return {};
    context->atomicSaveActivityTime();
    bool error = false;
    const uint64_t bytes = SnapshotRangeSizeAtPath(path_, objIDFrom_, objIDTo_, &error);
    // The kind of the result item tells the queries apart: the range result becomes the group's
    // fixed size, a single result the snapshot's own size.
    if (resultItem_->isSpecial()) {
        auto* group = static_cast<SpecialItem*>(resultItem_.get());
        group->setFixedSizeInBytes(bytes);
        group->setSizeError(error);
    } else if (resultItem_->isSnapshot()) {
        auto* snapshot = static_cast<SnapshotItem*>(resultItem_.get());
        snapshot->setSizeInBytes(bytes);
        snapshot->setSizeError(error);
    }
    if (ProgressCounterProtocol* progress = context->progressCounter())
        progress->atomicallyCountFinishedTask(relProgressFactor_);
    context->atomicSaveActivityTime();
    // This comes after the results are stored, since the last child to report makes the group read
    // them on this thread.
    completeCurrentTask();
    return {};
}

void SnapshotScanConcurrentTask::completeCurrentTask()
{
    if (parentTask_) {
        // Moving the parent out keeps it alive during the call, drops this task's reference
        // afterwards and turns a second completion into a no-op, so the parent's count falls once
        // per child.
        const auto parent = std::move(parentTask_);
        parent->childTaskDidComplete(this);
    }
}

} // namespace qv
