#pragma once
// What a helper's reply hands over to the restricted-folder task that waits
// for it. The reply runs on the connection's thread and may come after the
// task stopped waiting (the helper was slow, the request was stopped): it
// fills this only while the task still wants it, and the task takes the
// results only once, after its wait.
//
// Also the two steps every returned tree goes through: reading it (on the
// reply's thread, with the request marked busy) and taking it over into the
// folder's item after the wait.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/links/FileLinkTable.h"
#include "engine/items/Item.h"
#include "platform/core/Ref.h"
#include "platform/dispatch/Semaphore.h"

namespace qv {

class DirectoryItem;
class ProgressCounterProtocol;

struct RestrictedTreeReply {
    std::mutex mutex;
    dispatch::Semaphore done{0};
    bool abandoned = false;
    bool answered = false;
    bool hadData = false;
    uint64_t absProgressCount = 0;
    uint64_t deletedBytes = 0;
    uint64_t result = 0;
    AdminData data;                // a deleted-flags stream, kept for the task
    Ref<Item> tree;                // a full stream, read
    std::unique_ptr<FileHardLinkTable> hardLinks;
    std::unique_ptr<FileCloneTable> clones;
    std::vector<AdminDeletionFailure> failures; // a deletion's: why entries stayed

    bool isAbandoned()
    {
        std::lock_guard lock(mutex);
        return abandoned;
    }
    // Stores the helper's answer for the task and wakes it, unless the task
    // no longer waits.
    void answer(uint64_t count, uint64_t bytes, uint64_t code, bool hasData, AdminData flags, Ref<Item> readTree,
                std::unique_ptr<FileHardLinkTable> readHardLinks, std::unique_ptr<FileCloneTable> readClones,
                std::vector<AdminDeletionFailure> readFailures = {});
    // After a wait that ended with `waited`: nothing more is accepted. The
    // helper's code when it answered with one, else `waited`.
    uint64_t finish(uint64_t waited, bool* outAnswered)
    {
        std::lock_guard lock(mutex);
        abandoned = true;
        *outAnswered = answered;
        return answered && result != 0 ? result : waited;
    }
};

// The tree of a full stream the helper wrote for the folder at `basePath`
// (its root unnamed); the links below it are entered into the two new tables
// with paths below `basePath`, and folders the helper could not read either
// are reported as restricted. Null (logged) for a stream that does not read.
Ref<Item> ReadRestrictedTree(const AdminData& data, const std::string& basePath, FileHardLinkTable& hardLinks,
                             FileCloneTable& clones, std::vector<Ref<DirectoryItem>>& restricted);

// Reads the tree on the reply's thread with the request marked busy, so the
// request does not time out while a large tree is parsed.
template <typename Context>
Ref<Item> ReadRestrictedTreeForContext(Context& context, const AdminData& data, const std::string& basePath,
                                       FileHardLinkTable& hardLinks, FileCloneTable& clones)
{
    if (!data)
        return nullptr;
    context.atomicSaveActivityTime();
    context.atomicLockBusyProcessing();
    std::vector<Ref<DirectoryItem>> restricted;
    Ref<Item> tree = ReadRestrictedTree(data, basePath, hardLinks, clones, restricted);
    if (tree)
        for (const Ref<DirectoryItem>& directory : restricted)
            context.atomicAddRestrictedDirectory(directory.get());
    context.atomicUnlockBusyProcessing();
    context.atomicSaveActivityTime();
    return tree;
}

// A folder left to the user's own rights still makes up its share of the
// progress: its entry count on an absolute counter, `share` on a relative one.
void CountRestrictedFolderProgress(ProgressCounterProtocol* progress, const char* path, long double share);

// The returned root's children become `folder`'s, and `folder` takes the
// root's hard-link state.
void TakeOverRestrictedTree(DirectoryItem& folder, Item& tree);

// The reply of a scan or scan deletion: reads the full stream it carries (if
// the task still waits) and hands tree, tables, counts and a deletion's
// failures to the task.
template <typename Context>
void AnswerWithRestrictedTree(RestrictedTreeReply& reply, const std::weak_ptr<Context>& weakContext,
                              const std::string& basePath, const AdminData& data, uint64_t absProgressCount,
                              uint64_t deletedBytes, uint64_t result, std::vector<AdminDeletionFailure> failures = {})
{
    if (reply.isAbandoned())
        return;
    Ref<Item> tree;
    auto hardLinks = std::make_unique<FileHardLinkTable>();
    auto clones = std::make_unique<FileCloneTable>();
    if (const auto context = weakContext.lock())
        tree = ReadRestrictedTreeForContext(*context, data, basePath, *hardLinks, *clones);
    reply.answer(absProgressCount, deletedBytes, result, data.has_value(), std::nullopt, std::move(tree),
                 std::move(hardLinks), std::move(clones), std::move(failures));
}

// After the wait: an answered tree becomes `folder`'s and its link tables
// join the request's. True when the tables held any link.
template <typename Context>
bool MergeRestrictedTree(Context& context, RestrictedTreeReply& reply, DirectoryItem& folder)
{
    if (!reply.tree)
        return false;
    TakeOverRestrictedTree(folder, *reply.tree);
    const bool linked = !reply.hardLinks->isEmpty() || !reply.clones->isEmpty();
    context.atomicMergeHardLinks(*reply.hardLinks);
    context.atomicMergeClones(*reply.clones);
    return linked;
}

} // namespace qv
