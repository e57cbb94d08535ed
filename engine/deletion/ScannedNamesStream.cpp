/*
 * Turns a folder tree into bytes, a names-only item stream followed by a marker and one identity
 * record per named item, and turns such bytes back into a tree. The records carry no name or
 * index, so a record meets its item by position alone, and writer and reader must walk in the same
 * pre-order. Reading rebuilds the names first, then makes a second tree from them with the
 * identities filled in. A separate path writes no bytes: it copies the items not yet deleted
 * straight into a new tree, through the same copying walk the reader uses.
 */
#include "engine/deletion/ScannedNamesStream.h"

#include "engine/deletion/DeletionDirectory.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"

#include <utility>

namespace qv {

namespace {

constexpr uint8_t kIdentityMarker = 'I';
constexpr uint8_t kHardLink = 1;
constexpr uint8_t kStartTime = 2;

// Every file and folder of the names-only stream, in its order: the items
// below a folder that are not special, the folders entered.
template <typename Visit>
void walkNamed(const DirectoryItem& root, Visit&& visit)
{
    // A folder being walked and the index of its next child. The explicit stack keeps deep trees
    // off the call stack.
    struct Frame {
        const DirectoryItem* folder;
        size_t next;
    };
    visit(root);
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto children = top.folder->childItems();
        if (top.next == children.size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the push below, which may reallocate the stack and leave `top`
        // dangling; nothing may use `top` after that push.
        const Item& child = *children[top.next++];
        if (child.isSpecial())
            continue;
        visit(child);
        if (child.isDirectory())
            stack.push_back({static_cast<const DirectoryItem*>(&child), 0});
    }
}

// Copies `source`'s tree below `copy`, pre-order: `copyOf(item, out)` makes
// each item's copy (null: left out, with what is below it), false to give up.
template <typename CopyOf>
bool copyBelow(const DirectoryItem& source, DirectoryItem& copy, CopyOf&& copyOf)
{
    struct Frame {
        const DirectoryItem* source;
        DirectoryItem* copy;
        size_t next;
    };
    std::vector<Frame> stack{{&source, &copy, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto children = top.source->childItems();
        if (top.next == children.size()) {
            stack.pop_back();
            continue;
        }
        const Item* child = children[top.next++].get();
        DirectoryItem* const parent = top.copy;
        Ref<Item> item;
        if (!child)
            continue;
        if (!copyOf(*child, item))
            return false;
        if (!item)
            continue;
        // The pointer is taken before the move empties `item`; the parent's child list keeps the
        // object from here on.
        Item* const raw = item.get();
        parent->addObjectToChildItems(std::move(item));
        // Both sides are checked because both are cast to folders below: a folder copied as a file
        // is not entered.
        if (child->isDirectory() && raw->isDirectory())
            stack.push_back({static_cast<const DirectoryItem*>(child), static_cast<DirectoryItem*>(raw), 0});
    }
    return true;
}

// Writes one record, whose length follows from its flags: 17 bytes for a plain file (1 + 8 + 8),
// 21 for a hard link with its device, 25 for a folder with a start time. The field order must stay
// the one readIdentity expects.
void writeIdentity(MemoryByteWriter& writer, const Item& item, bool isRoot)
{
    // The start time is written for the folders that carry one, not climbed
    // to for every item.
    const ScannedIdentity identity = ScannedIdentityOf(item, 0);
    int64_t startTime = 0;
    // The root asks for the time of its whole tree, since the folder that carries it may lie above
    // and is not in the stream. Other folders write just their own, and 0 means no time is
    // written.
    if (item.isDirectory())
        startTime = isRoot ? ScanStartTimeOfTree(item) : static_cast<const DirectoryItem&>(item).scanStartTime();
    // A folder never gets this flag, as readIdentity refuses a folder that has it.
    const bool hardLink = !item.isDirectory() && identity.isHardLink;
    writer.writeUInt8(uint8_t((hardLink ? kHardLink : 0) | (startTime != 0 ? kStartTime : 0)));
    writer.writeUInt64(identity.fileID);
    // A folder's own size (its items' are theirs), a file's size.
    writer.writeUInt64(item.isDirectory() ? static_cast<const DirectoryItem&>(item).ownSizeInBytes()
                                          : item.sizeInBytes());
    if (hardLink)
        writer.writeUInt32(item.devID());
    if (startTime != 0)
        writer.writeUInt64(uint64_t(startTime));
}

// A folder or file of a names tree, made with what the scan knew of it.
Ref<DirectoryItem> makeFolder(const Item& like, uint64_t fileID, int64_t startTime, uint64_t ownSize)
{
    Ref<DirectoryItem> folder = Item::makeWithName<DirectoryItem>(like.nameView());
    folder->setRestricted(like.isRestricted());
    folder->setFileID(fileID);
    folder->setOwnSizeInBytes(ownSize);
    folder->setScanStartTime(startTime);
    return folder;
}

Ref<FileItem> makeFile(const Item& like, uint64_t fileID, uint64_t size, bool hardLink, uint32_t deviceID)
{
    Ref<FileItem> file = FileItem::makeScanned(like.nameView(), fileID);
    file->setSizeInBytes(size);
    if (hardLink)
        file->setHardlink(LinkType::Primary, deviceID, fileID);
    return file;
}

// One decoded record. withIdentities reuses a single object for all items, so `deviceID` may still
// hold an earlier link's value and counts only when `flags` has kHardLink.
struct Identity {
    uint8_t flags = 0;
    uint64_t fileID = 0;
    uint64_t size = 0;
    uint32_t deviceID = 0;
    int64_t startTime = 0;
};

// Reads one record, the counterpart of writeIdentity; `isDirectory` comes from the names, as the
// record does not tell the kind. On failure `error` is set and `out` may be partly filled.
bool readIdentity(MemoryByteReader& reader, bool isDirectory, Identity& out, std::string& error)
{
    uint64_t startTime = 0;
    if (!reader.readUInt8(out.flags) || !reader.readUInt64(out.fileID) || !reader.readUInt64(out.size)) {
        error = "the identities end early";
        return false;
    }
    // Flags decide how many bytes follow, so an unknown bit (4, say) cannot be skipped over: every
    // later record would be read from the wrong place.
    if ((out.flags & ~(kHardLink | kStartTime)) != 0 || (isDirectory && (out.flags & kHardLink))
        || (!isDirectory && (out.flags & kStartTime))) {
        error = "an identity with unknown flags";
        return false;
    }
    if (((out.flags & kHardLink) && !reader.readUInt32(out.deviceID))
        || ((out.flags & kStartTime) && !reader.readUInt64(startTime))) {
        error = "the identities end early";
        return false;
    }
    out.startTime = int64_t(startTime);
    // The writer sets the flag for a nonzero time only, so a flagged zero is refused.
    if ((out.flags & kStartTime) && out.startTime == 0) {
        error = "an identity that does not fit its item";
        return false;
    }
    return true;
}

// `names` again, each item made with what the scan knew of it.
Ref<DirectoryItem> withIdentities(const DirectoryItem& names, MemoryByteReader& reader, std::string& error)
{
    Identity identity;
    if (!readIdentity(reader, true, identity, error))
        return nullptr;
    Ref<DirectoryItem> root = makeFolder(names, identity.fileID, identity.startTime, identity.size);
    // copyBelow goes parent before children, in child order, as walkNamed did when writing, so the
    // next record belongs to the item at hand. A failed read stops the copy, and the partial tree
    // is dropped.
    const bool read = copyBelow(names, *root, [&](const Item& item, Ref<Item>& out) {
        if (!readIdentity(reader, item.isDirectory(), identity, error))
            return false;
        if (item.isDirectory())
            out = makeFolder(item, identity.fileID, identity.startTime, identity.size);
        else
            out = makeFile(item, identity.fileID, identity.size, identity.flags & kHardLink, identity.deviceID);
        return true;
    });
    return read ? root : nullptr;
}

} // namespace

std::vector<uint8_t> WriteScannedNamesStream(const DirectoryItem& folder)
{
    MemoryByteWriter writer;
    const std::vector<uint8_t> names = writeItemStreamOnlyNames(folder);
    writer.writeBytes(names.data(), names.size());
    writer.writeUInt8(kIdentityMarker);
    // The root is recognised by its address, as it is the one item whose start time is looked up
    // beyond itself.
    walkNamed(folder, [&](const Item& item) { writeIdentity(writer, item, &item == &folder); });
    return writer.takeData();
}

std::optional<std::vector<uint8_t>> ScannedNamesForHelper(const DirectoryItem& folder, uint64_t maxItems,
                                                          uint64_t maxBytes)
{
    // Counted as the helper's reader counts them, before a byte is written.
    uint64_t items = 0;
    walkNamed(folder, [&](const Item&) { ++items; });
    // The root counts too: a folder with three files makes four items, which a `maxItems` of 4
    // still allows.
    if (items > maxItems)
        return std::nullopt;
    std::vector<uint8_t> stream = WriteScannedNamesStream(folder);
    // Names vary in length, so the size is compared once the stream is built.
    if (stream.size() > maxBytes)
        return std::nullopt;
    return stream;
}

Ref<DirectoryItem> RemainingScannedNames(const DirectoryItem& folder)
{
    // Its items are held to the scan that read them, wherever it started.
    Ref<DirectoryItem> root = makeFolder(folder, folder.fileID(), ScanStartTimeOfTree(folder), folder.ownSizeInBytes());
    // The callback never gives up, so the result needs no check. Leaving `out` null drops an item
    // with all below it: nothing under a deleted folder is copied, whatever its own state.
    copyBelow(folder, *root, [](const Item& item, Ref<Item>& out) {
        if (item.isDeleted() || item.isSpecial())
            return true;
        if (item.isDirectory()) {
            const auto& source = static_cast<const DirectoryItem&>(item);
            out = makeFolder(source, source.fileID(), source.scanStartTime(), source.ownSizeInBytes());
        } else {
            const ScannedIdentity identity = ScannedIdentityOf(item, 0); // its folder keeps the time
            // Only a link has a device of its own to read.
            out = makeFile(item, identity.fileID, item.sizeInBytes(), identity.isHardLink,
                           identity.isHardLink ? item.devID() : 0);
        }
        return true;
    });
    return root;
}

Ref<DirectoryItem> ReadScannedNamesStream(const void* bytes, size_t length, const ItemStreamLimits& limits,
                                          std::string* outError, bool* outTooLarge)
{
    std::string error;
    MemoryByteReader reader(bytes, length);
    // Leaves the reader just past the names; what remains there decides between the cases below.
    Ref<Item> names = deserializeOnlyNames(reader, &error, limits, outTooLarge);
    Ref<DirectoryItem> tree;
    uint8_t marker = 0;
    // Must come first, as the later branches cast the root to a folder.
    if (names && !names->isDirectory()) {
        error = "the root is not a folder";
    } else if (names && reader.isAtEnd()) {
        // Names with nothing after them are a whole stream: the tree is used as read, without
        // identities.
        tree = Ref<DirectoryItem>(static_cast<DirectoryItem*>(names.get()));
    } else if (names && (!reader.readUInt8(marker) || marker != kIdentityMarker)) {
        error = "bytes after the names that are no identities";
    } else if (names) {
        tree = withIdentities(static_cast<const DirectoryItem&>(*names), reader, error);
        // Records left over mean the section does not fit the names, so the tree is refused even
        // though each item got a record.
        if (tree && !reader.isAtEnd()) {
            error = "bytes after the identities";
            tree = nullptr;
        }
    }
    // `outError` is left untouched on success. The general text covers a failure that gave no
    // reason of its own.
    if (!tree && outError)
        *outError = error.empty() ? "unreadable names" : error;
    return tree;
}

} // namespace qv
