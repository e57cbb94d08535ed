#include "engine/admin/RestrictedTreeReply.h"

#include "engine/items/DirectoryItem.h"
#include "engine/utilities/FileUtilities.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/tasks/ProgressCounterProtocol.h"
#include "platform/core/Log.h"

namespace qv {

void RestrictedTreeReply::answer(uint64_t count, uint64_t bytes, uint64_t code, bool hasData, AdminData flags,
                                 Ref<Item> readTree, std::unique_ptr<FileHardLinkTable> readHardLinks,
                                 std::unique_ptr<FileCloneTable> readClones,
                                 std::vector<AdminDeletionFailure> readFailures)
{
    {
        std::lock_guard lock(mutex);
        if (abandoned)
            return;
        answered = true;
        hadData = hasData;
        absProgressCount = count;
        deletedBytes = bytes;
        result = code;
        data = std::move(flags);
        tree = std::move(readTree);
        hardLinks = std::move(readHardLinks);
        clones = std::move(readClones);
        failures = std::move(readFailures);
    }
    done.signal();
}

Ref<Item> ReadRestrictedTree(const AdminData& data, const std::string& basePath, FileHardLinkTable& hardLinks,
                             FileCloneTable& clones, std::vector<Ref<DirectoryItem>>& restricted)
{
    if (!data)
        return nullptr;
    ItemStreamFullOptions options;
    options.basePath = basePath;
    options.hardLinks = &hardLinks;
    options.clones = &clones;
    options.calculateIfNoLinks = true;
    options.outRestricted = &restricted;
    // The helper's scans carry the file IDs they read: names read through
    // the helper are held to them as the user's own scans' names are.
    options.readsIdentities = true;
    MemoryByteReader reader(data->data(), data->size());
    std::string error;
    Ref<Item> tree = deserializeFull(reader, options, &error);
    if (tree && (!reader.isAtEnd() || !tree->isDirectory())) {
        error = "the stream does not end with its tree";
        tree = nullptr;
    }
    if (!tree) {
        QV_LOG_ERROR("Unreadable tree from the helper for %s: %s", basePath.c_str(), error.c_str());
        return nullptr;
    }
    // The helper reads as root: a folder it left restricted is one root
    // could not read either (another user's FUSE mount), never one read.
    for (const Ref<DirectoryItem>& folder : restricted)
        folder->setUnread(UnreadReason::UnreadableByAdminScan);
    return tree;
}

void CountRestrictedFolderProgress(ProgressCounterProtocol* progress, const char* path, long double share)
{
    if (!progress)
        return;
    if (progress->isAbsolute())
        progress->atomicallyUpdateAbsoluteProgressWithIncrement(DirectoryEntryCount(path));
    else
        progress->atomicallyUpdateRelativeProgressWithIncrement(share);
}

void TakeOverRestrictedTree(DirectoryItem& folder, Item& tree)
{
    folder.replaceChildItems(tree.releaseChildItems());
    // Its entries were read by the helper's scan, which started later than
    // the folder's own scan: they are held to that start.
    if (tree.isDirectory())
        if (const int64_t started = static_cast<DirectoryItem&>(tree).scanStartTime())
            folder.setScanStartTime(started);
    // The helper could read this folder only in part: the mark stays.
    if (tree.isDirectory() && static_cast<DirectoryItem&>(tree).isReadError())
        folder.setReadError(true);
    // The helper read the folder itself too; a folder whose entry could not
    // be read here has its own size only from there.
    if (tree.isDirectory())
        if (const uint64_t own = static_cast<DirectoryItem&>(tree).ownSizeInBytes())
            folder.setOwnSizeInBytes(own);
    // The helper could not read the folder itself either.
    if (tree.isDirectory())
        if (const UnreadReason unread = static_cast<DirectoryItem&>(tree).unreadReason(); unread != UnreadReason::None)
            folder.setUnread(unread);
    if (tree.isHardlink() != LinkType::None)
        folder.setHardlink(tree.isHardlink(), tree.devID(), tree.linkID());
    else if (folder.isHardlink() != LinkType::None)
        folder.setHardlink(LinkType::None, 0, 0);
}

} // namespace qv
