/*
 * Turns an item tree into a flat pre-order byte stream and back, in three forms: full records,
 * names alone, and one deleted flag per item. The length functions and the writers run over the
 * same walk, so a buffer of the computed size must come out exactly full. The tree readers take a
 * marker byte, make the item it calls for and hang it under the innermost open directory, with an
 * explicit stack in place of recursion. A full read gathers link entries and restricted
 * directories on the side and hands them to the caller after the tree is accepted. The flags form
 * carries no structure: its bytes match items by walk order alone, so both ends must hold the same
 * tree.
 */
#include "engine/streams/ItemSerialization.h"

#include "engine/items/FileItem.h"
#include "engine/items/ItemTreeRelease.h"
#include "engine/links/FileLinkTable.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/streams/MemoryByteWriter.h"
#include "engine/items/SpecialItem.h"
#include "engine/items/SpecialItemFactory.h"
#include "platform/core/Assert.h"

#include <cstring>

namespace qv {

namespace {

namespace M = ItemStreamMarker;

// An item without a name goes out as the empty name.
constexpr uint8_t kEmptyXName[2] = {0x01, 0x00};

// Never null, so a writer gets a well-formed buffer for a nameless item too. The buffer stays
// owned by the item, or is the constant above.
const uint8_t* xNameOf(const Item& item)
{
    return item.xName() ? item.xName() : kEmptyXName;
}

// Must count exactly what xNameOf hands to the writer: a nameless item costs 2 bytes, not 0.
uint64_t nameSize(const Item& item)
{
    return item.xName() ? XStringSize(item.xName()) : sizeof kEmptyXName;
}

enum class Kind { File, Directory, Special };

// Special is tested first, so a special item that also reports itself a directory is still treated
// as special and the walk does not enter it.
Kind kindOf(const Item& item)
{
    if (item.isSpecial())
        return Kind::Special;
    return item.isDirectory() ? Kind::Directory : Kind::File;
}

// Walks a tree in pre-order without recursion, so that a deep tree costs no
// stack. `enter` returns false to stop; `leave` runs after a directory's
// children. Special items are visited but not entered.
template <typename Enter, typename Leave>
bool walk(const Item& root, Enter&& enter, Leave&& leave)
{
    // `next` is the index of the child to visit next; it equals the child count once the directory
    // is done.
    struct Frame {
        const Item* item;
        size_t next;
    };
    if (!enter(root))
        return false;
    // A root that is a file or special item ends the walk here, without a call of `leave`.
    if (kindOf(root) != Kind::Directory)
        return true;
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        // This reference dies with the push_back below, so the child index is advanced through it
        // before that.
        Frame& top = stack.back();
        const auto children = top.item->childItems();
        if (top.next == children.size()) {
            // Copied out first, because pop_back destroys the frame that `top` refers to.
            const Item* finished = top.item;
            stack.pop_back();
            if (!leave(*finished))
                return false;
            continue;
        }
        // For a directory d with files a and b the calls are enter(d), enter(a), enter(b),
        // leave(d).
        const Item& child = *children[top.next++];
        if (!enter(child))
            return false;
        if (kindOf(child) == Kind::Directory)
            stack.push_back({&child, 0});
    }
    return true;
}

// Counts the marker, the name and the 8-byte size, then the link fields. A nameless plain file
// takes 1 + 2 + 8 = 11 bytes; one that is both hard link and clone takes 11 + 4 + 8 + 8 = 31.
uint64_t fileRecordLengthFull(const Item& item)
{
    uint64_t length = 1 + nameSize(item) + 8;
    // The device ID is stored once even for a file with both link types. serializeFull writes it
    // when either type is set, so isAnyLink has to agree with that test.
    if (item.isAnyLink())
        length += 4;
    if (item.isHardlink() != LinkType::None)
        length += 8;
    if (item.isClone() != LinkType::None)
        length += 8;
    return length;
}

// The marker is all the reader has to tell which link fields follow the name, so it must rest on
// the same two tests as the writes in serializeFull.
uint8_t fileMarker(const Item& item)
{
    const bool hardlink = item.isHardlink() != LinkType::None;
    const bool clone = item.isClone() != LinkType::None;
    return hardlink ? (clone ? M::HardlinkCloneFile : M::HardlinkFile) : (clone ? M::CloneFile : M::File);
}

// A directory's clone state is not looked at, so it does not travel in the stream.
uint8_t directoryMarker(const Item& item)
{
    if (item.isHardlink() != LinkType::None)
        return item.isRestricted() ? M::HardlinkRestrictedDirectory : M::HardlinkDirectory;
    return item.isRestricted() ? M::RestrictedDirectory : M::Directory;
}

bool isReadError(const Item& item)
{
    return item.isDirectory() && static_cast<const DirectoryItem&>(item).isReadError();
}

// A result of 0 also stands for a directory without an own size: the writer then leaves the mark
// out, and the length function counts nothing for it.
uint64_t ownSize(const Item& item)
{
    return item.isDirectory() ? static_cast<const DirectoryItem&>(item).ownSizeInBytes() : 0;
}

uint64_t fileSize(const Item& item)
{
    // Every non-directory of a tree is a FileItem (snapshots and cloud files
    // derive from it); its stored size travels whatever its link type.
    if (const auto* file = dynamic_cast<const FileItem*>(&item))
        return file->rawSizeInBytes();
    return item.sizeInBytes();
}

// Lets go of what a failed read built, without recursion: a stream that
// fails a hundred thousand levels down leaves a tree as deep.
void discardPartialTree(Ref<Item> root)
{
    // There is no root yet when the stream fails before its first item is made.
    if (!root)
        return;
    // The reference is moved along at each step, so that this function keeps none that would hold
    // the tree past the release.
    ItemArray roots;
    roots.push_back(std::move(root));
    ItemTreeRelease release(std::move(roots));
    while (release.releaseSome()) {
    }
}

} // namespace

// Counts the open directories, the root as level 1, and stops at the first one too deep. For
// directories root/a/b the tests see 1, 2 and 3; files and special items are not tested.
// checkDepth counts the same way while reading.
bool treeNestsWithin(const Item& root, size_t maxNestingDepth)
{
    size_t levels = 0;
    return walk(
        root,
        [&](const Item& item) { return kindOf(item) != Kind::Directory || nestsWithin(++levels, maxNestingDepth); },
        [&](const Item&) {
            // Gives the level back when a directory closes, so siblings are measured at the same
            // depth and do not add up.
            --levels;
            return true;
        });
}

// ----- Lengths

uint64_t calculateSerializationLengthFull(const Item& root)
{
    // Has to match serializeFull term by term: writeWhole allocates this many bytes and checks
    // that all of them were used. A nameless plain directory holding one nameless plain file gives
    // (1 + 2 + 1) + 11 = 15.
    uint64_t length = 0;
    walk(
        root,
        [&](const Item& item) {
            switch (kindOf(item)) {
            // Marker, type byte and 8-byte size.
            case Kind::Special: length += 10; break;
            case Kind::File: length += fileRecordLengthFull(item); break;
            case Kind::Directory:
                // The own-size mark takes 1 + 8 bytes, the read-error mark 1, a hard link's device
                // and link IDs 4 + 8. The last 1 is the end-of-children marker, counted here
                // although it is written when the directory is left.
                length += (ownSize(item) ? 9 : 0) + (isReadError(item) ? 1 : 0) + 1 + nameSize(item)
                    + (item.isHardlink() != LinkType::None ? 12 : 0) + 1;
                break;
            }
            return true;
        },
        [](const Item&) { return true; });
    return length;
}

uint64_t calculateSerializationLengthOnlyNames(const Item& root)
{
    // Follows serializeOnlyNames: special items add nothing, and the second 1 of a directory is
    // its end-of-children marker. A nameless directory with one nameless file gives (1 + 2 + 1) +
    // (1 + 2) = 7.
    uint64_t length = 0;
    walk(
        root,
        [&](const Item& item) {
            switch (kindOf(item)) {
            case Kind::Special: break;
            case Kind::File: length += 1 + nameSize(item); break;
            case Kind::Directory: length += 1 + nameSize(item) + 1; break;
            }
            return true;
        },
        [](const Item&) { return true; });
    return length;
}

// One byte per item, directories included and special items left out, so the result is also the
// number of items that carry a flag.
uint64_t calculateSerializationLengthOnlyIsDeletedFlags(const Item& root)
{
    uint64_t length = 0;
    walk(
        root,
        [&](const Item& item) {
            if (kindOf(item) != Kind::Special)
                ++length;
            return true;
        },
        [](const Item&) { return true; });
    return length;
}

// ----- Writing

bool serializeFull(const Item& root, ByteWriterProtocol& writer)
{
    // The first refused write ends the walk with false; what was written before it stays in the
    // writer.
    return walk(
        root,
        [&](const Item& item) {
            switch (kindOf(item)) {
            case Kind::Special:
                // A special item is a complete record of its own: its children, if it has some,
                // are not written, and no end marker follows.
                return writer.writeUInt8(M::Special) && writer.writeUInt8(uint8_t(item.specialType()))
                    && writer.writeUInt64(item.sizeInBytes());
            case Kind::File: {
                const bool hardlink = item.isHardlink() != LinkType::None;
                const bool clone = item.isClone() != LinkType::None;
                if (!writer.writeUInt8(fileMarker(item)) || !writer.writeXString(xNameOf(item)))
                    return false;
                // The field order from here on is the one readFile expects: device ID, link ID,
                // clone ID, size. The device ID is shared, so it goes out once for either link
                // type or both.
                if ((hardlink || clone) && !writer.writeUInt32(item.devID()))
                    return false;
                if (hardlink && !writer.writeUInt64(item.linkID()))
                    return false;
                if (clone && !writer.writeUInt64(item.cloneID()))
                    return false;
                return writer.writeUInt64(fileSize(item));
            }
            case Kind::Directory:
                // The own size must come before the read-error mark. The reader accepts a
                // read-error mark after an own size, but after a read-error mark it takes nothing
                // except a directory marker.
                if (const uint64_t own = ownSize(item))
                    if (!writer.writeUInt8(M::OwnSize) || !writer.writeUInt64(own))
                        return false;
                if (isReadError(item) && !writer.writeUInt8(M::ReadError))
                    return false;
                if (!writer.writeUInt8(directoryMarker(item)) || !writer.writeXString(xNameOf(item)))
                    return false;
                // Only the header is written here. The children follow as the walk goes on, and
                // the end marker comes from the leave callback.
                if (item.isHardlink() != LinkType::None)
                    return writer.writeUInt32(item.devID()) && writer.writeUInt64(item.linkID());
                return true;
            }
            return false;
        },
        [&](const Item&) { return writer.writeUInt8(M::EndOfChildren); });
}

bool serializeOnlyNames(const Item& root, ByteWriterProtocol& writer)
{
    return walk(
        root,
        [&](const Item& item) {
            switch (kindOf(item)) {
            // Special items are passed over without a byte, so a tree read back from this form
            // lacks them.
            case Kind::Special: return true;
            // Link types are dropped: a hard-linked or cloned file goes out as a plain one, since
            // the names-only reader refuses the link markers.
            case Kind::File: return writer.writeUInt8(M::File) && writer.writeXString(xNameOf(item));
            case Kind::Directory:
                // Does not use directoryMarker, because that could yield a hard-link marker, whose
                // ID fields this form has no place for. The restricted mark is kept.
                return writer.writeUInt8(item.isRestricted() ? M::RestrictedDirectory : M::Directory)
                    && writer.writeXString(xNameOf(item));
            }
            return false;
        },
        [&](const Item&) { return writer.writeUInt8(M::EndOfChildren); });
}

bool serializeOnlyIsDeletedFlags(const Item& root, ByteWriterProtocol& writer)
{
    return walk(
        root,
        [&](const Item& item) {
            // A special item counts as done without a write, so the walk goes on and the bytes
            // stay in step with the reader, which skips the same items.
            return kindOf(item) == Kind::Special || writer.writeUInt8(item.isDeleted() ? 1 : 0);
        },
        [](const Item&) { return true; });
}

// ----- Reading

namespace {

// One reading of one stream: remembers why it failed.
class StreamParser {
public:
    explicit StreamParser(ByteReaderProtocol& reader) : reader_(reader) {}

    // Empty until something fails.
    const std::string& error() const { return error_; }

    // The offset behind the last byte read. Callers that complain about a value just read subtract
    // its width, 1 for a marker or 8 for a 64-bit number.
    uint64_t position() const { return reader_.position(); }
    bool fail(const std::string& message) { return failAt(message, reader_.position()); }
    bool failAt(const std::string& message, uint64_t offset)
    {
        // The first failure wins, so a later, vaguer message does not hide the cause. The false
        // result lets callers return the call directly.
        if (error_.empty())
            error_ = message + " at byte " + std::to_string(offset);
        return false;
    }
    // A failed read already says what and where.
    bool readFailed()
    {
        if (error_.empty())
            error_ = reader_.error().empty() ? "read failed" : reader_.error();
        return false;
    }

    // The right side of || runs only when the read fails, so a successful read leaves the error
    // text alone.
    bool readUInt8(uint8_t& value) { return reader_.readUInt8(value) || readFailed(); }
    bool readUInt32(uint32_t& value) { return reader_.readUInt32(value) || readFailed(); }
    bool readUInt64(uint64_t& value) { return reader_.readUInt64(value) || readFailed(); }

    // Takes the limits that do not change per call, resolving the default
    // item cap against the input's size.
    void setLimits(const ItemStreamLimits& limits)
    {
        // A limit of 0 asks for the default, which shrinks with the input, so that a short stream
        // cannot claim a huge number of items.
        maxItemCount_ = limits.maxItemCount ? limits.maxItemCount : DefaultMaxItemCountForInput(reader_.inputSize());
        maxNameLength_ = limits.maxNameLength;
    }
    // Counts one more item against the limit; false (with the error) past it.
    bool countItem(const ItemStreamLimits&)
    {
        // Counts first, then compares: with a limit of 3 the third item passes and the fourth
        // fails. The root and special items count too.
        if (++items_ <= maxItemCount_)
            return true;
        return fail("more than " + std::to_string(maxItemCount_) + " items");
    }
    // `openDirectories`: the directories open around a new one, the root's included.
    bool checkDepth(size_t openDirectories, const ItemStreamLimits& limits)
    {
        // The 1 is the new directory itself. A directory right under the root comes with 1 open
        // directory and is tested as level 2.
        if (nestsWithin(openDirectories + 1, limits.maxNestingDepth))
            return true;
        return fail("directories nested deeper than " + std::to_string(limits.maxNestingDepth) + " levels");
    }

    // Reads a name and gives it to the item.
    bool readName(Item& item, bool isRoot)
    {
        // Taken before the read, so that a complaint about the name points at its first byte and
        // not behind it.
        const uint64_t start = reader_.position();
        XStringBuffer name;
        if (!reader_.readNewXString(name))
            return readFailed();
        // The check looks into the buffer through get(), so it must come before release() gives
        // the buffer away.
        if (!checkName(XStringView(name.get()), isRoot, start))
            return false;
        item.setXName(name.release());
        return true;
    }
    // Reads a name without a copy, for the item still to be made with it;
    // `text` holds until the next read.
    bool readNameView(std::string_view& text, bool isRoot)
    {
        const uint64_t start = reader_.position();
        if (!reader_.readXStringView(text))
            return readFailed();
        return checkName(text, isRoot, start);
    }

private:
    // Below the root a name is one path component: later code joins names
    // into paths that root deletes.
    bool checkName(std::string_view text, bool isRoot, uint64_t start)
    {
        const char* problem = nullptr;
        // The length limit is in bytes and holds below the root; a root name is exempt.
        if (!isRoot && text.size() > maxNameLength_)
            return failAt("a name of " + std::to_string(text.size()) + " bytes, over the limit of "
                              + std::to_string(maxNameLength_),
                          start);
        // The first rule that fits gives the message. "a/b" is refused everywhere, while a lone
        // "/" and the empty name pass for the root alone. Keep the rules for both name readers
        // here, since both go through this function.
        if (text.find('\0') != std::string_view::npos)
            problem = "a NUL byte";
        else if (text == "." || text == "..")
            problem = "a name that is \".\" or \"..\"";
        else if (!isRoot && text.empty())
            problem = "an empty name";
        else if (!isRoot && text.find('/') != std::string_view::npos)
            problem = "a name with \"/\"";
        else if (isRoot && text.size() > 1 && text.find('/') != std::string_view::npos)
            problem = "a root name with \"/\"";
        if (problem)
            return failAt(std::string("invalid name: ") + problem, start);
        return true;
    }

private:
    // Not owned: the reader must outlive the parser.
    ByteReaderProtocol& reader_;
    // These defaults hold until setLimits is called, which both stream readers do before the first
    // read.
    uint64_t maxItemCount_ = kDefaultMaxItemCount;
    size_t maxNameLength_ = kDefaultMaxNameLength;
    std::string error_;
    uint64_t items_ = 0;
};

// The false result lets a bool function report and return in one statement. A null outError drops
// the message.
bool setError(std::string* outError, const std::string& message)
{
    if (outError)
        *outError = message;
    return false;
}

// The item for a full-form marker, with its link types and restricted mark
// set; reads the special type for "X". Null (with the parser's error) for a
// marker no writer produces.
Ref<Item> itemForFullMarker(uint8_t marker, StreamParser& parser)
{
    switch (marker) {
    case M::File:
        return makeRef<FileItem>();
    case M::HardlinkFile:
    case M::CloneFile:
    case M::HardlinkCloneFile: {
        Ref<Item> file = makeRef<FileItem>();
        // The zero IDs are placeholders. The link type set here is what tells readFile which ID
        // fields to expect, and it then fills in the values read.
        if (marker != M::CloneFile)
            file->setHardlink(LinkType::Unsettled, 0, 0);
        if (marker != M::HardlinkFile)
            file->setClone(LinkType::Unsettled, 0, 0);
        return file;
    }
    case M::Directory:
    case M::RestrictedDirectory:
    case M::HardlinkDirectory:
    case M::HardlinkRestrictedDirectory: {
        Ref<DirectoryItem> directory = makeRef<DirectoryItem>();
        if (marker == M::RestrictedDirectory || marker == M::HardlinkRestrictedDirectory)
            directory->setRestricted(true);
        // As for files, the type announces the ID fields; readDirectoryHeader sets the pair again
        // with the values from the stream.
        if (marker == M::HardlinkDirectory || marker == M::HardlinkRestrictedDirectory)
            directory->setHardlink(LinkType::Unsettled, 0, 0);
        return directory;
    }
    case M::ReadError: {
        // This mark is a prefix: the directory's own marker comes right after it.
        uint8_t next = 0;
        if (!parser.readUInt8(next))
            return nullptr;
        if (next != M::Directory && next != M::RestrictedDirectory && next != M::HardlinkDirectory
            && next != M::HardlinkRestrictedDirectory) {
            parser.failAt("read-error mark before item marker " + std::to_string(next), parser.position() - 1);
            return nullptr;
        }
        // The test above leaves only plain directory markers, for which the call reads nothing
        // more and does not return null, so the result is used unchecked.
        Ref<Item> directory = itemForFullMarker(next, parser);
        static_cast<DirectoryItem&>(*directory).setReadError(true);
        return directory;
    }
    case M::OwnSize: {
        // Also a prefix, 8 bytes of size and then the next marker. The allowed followers bound the
        // recursion: at most own size, read error, directory, three calls deep, however many marks
        // a stream strings together.
        uint64_t own = 0;
        uint8_t next = 0;
        if (!parser.readUInt64(own))
            return nullptr;
        // Writers leave a size of 0 out: read back, it would write back otherwise.
        if (own == 0) {
            // Minus 8 points at the first byte of the number just read.
            parser.failAt("an own size of 0", parser.position() - 8);
            return nullptr;
        }
        if (!parser.readUInt8(next))
            return nullptr;
        if (next != M::ReadError && next != M::Directory && next != M::RestrictedDirectory
            && next != M::HardlinkDirectory && next != M::HardlinkRestrictedDirectory) {
            parser.failAt("own-size mark before item marker " + std::to_string(next), parser.position() - 1);
            return nullptr;
        }
        Ref<Item> directory = itemForFullMarker(next, parser);
        // Null is possible here, unlike in the read-error case: the read-error mark may follow,
        // and the byte behind it can still be wrong or absent.
        if (directory)
            static_cast<DirectoryItem&>(*directory).setOwnSizeInBytes(own);
        return directory;
    }
    case M::Special: {
        uint8_t type = 0;
        if (!parser.readUInt8(type))
            return nullptr;
        // The writer writes the snapshots item of a volume's tree like any
        // other special item (without its snapshots), so it must read back
        // too; the group of smaller items is never part of a tree.
        if (SpecialType(type) == SpecialType::Snapshots)
            return SpecialItemFactory::factorySnapshotsItem();
        // Tested on the raw byte, before the factory is asked for an item. The size that follows
        // the type is read later, by readSpecialSize.
        if (!SpecialItemFactory::isCreatableByType(type)) {
            parser.fail("unknown special item type " + std::to_string(type));
            return nullptr;
        }
        return SpecialItemFactory::factorySpecialItemByType(SpecialType(type));
    }
    default:
        parser.failAt("unknown item marker " + std::to_string(marker), parser.position() - 1);
        return nullptr;
    }
}

// Holds the state of one full read. It is an aggregate that readFull fills by position, so a field
// added, moved or removed must be matched there.
struct FullReader {
    StreamParser& parser;
    const ItemStreamFullOptions& options;
    // Entries go to these first and reach the caller's tables only when the
    // whole stream was read.
    FileHardLinkTable hardLinks;
    FileCloneTable clones;
    std::vector<Ref<DirectoryItem>> restricted;

    void enterIntoTable(FileLinkTable& table, const Ref<Item>& item, const LinkKey& key)
    {
        // The path is built from the item's place in the tree, so the item must already hang under
        // its parent and have its name. An empty path takes the overload without path parts.
        const std::string path = item->fullPath();
        if (path.empty())
            table.addItem(item, key, options.basePath, nullptr);
        else
            table.addItemWithPathParts(item, key, options.basePath, path, nullptr);
    }

    // Name (unless read already), link fields and size of a file; returns
    // whether it has links.
    bool readFile(const Ref<Item>& item, bool excludeFromLinks, bool isRoot, bool nameRead)
    {
        // The result says only whether the fields could be read. Whether the file has links is
        // asked of the item afterwards, as readTree does.
        if (!nameRead && !parser.readName(*item, isRoot))
            return false;
        // Both types were set from the marker when the item was made; here they decide which
        // fields are in the stream.
        const bool hardlink = item->isHardlink() != LinkType::None;
        const bool clone = item->isClone() != LinkType::None;
        if (hardlink || clone) {
            uint32_t devID = 0;
            if (!parser.readUInt32(devID))
                return false;
            item->setDevID(devID);
        }
        if (hardlink) {
            uint64_t linkID = 0;
            if (!parser.readUInt64(linkID))
                return false;
            item->setLinkID(linkID);
        }
        if (clone) {
            uint64_t cloneID = 0;
            if (!parser.readUInt64(cloneID))
                return false;
            item->setCloneID(cloneID);
        }
        uint64_t size = 0;
        if (!parser.readUInt64(size))
            return false;
        static_cast<FileItem&>(*item).setSizeInBytes(size);
        // Comes last, because the keys need the device, link and clone IDs just read in place of
        // the zeros. A file with both link types enters both tables.
        if (!excludeFromLinks) {
            if (hardlink)
                enterIntoTable(hardLinks, item, item->hardlinkKey());
            if (clone)
                enterIntoTable(clones, item, item->cloneKey());
        }
        return true;
    }

    bool readDirectoryHeader(DirectoryItem& directory, bool isRoot)
    {
        if (!parser.readName(directory, isRoot))
            return false;
        // Both IDs are read before the directory is touched, so a stream that ends between them
        // leaves it with its zeros.
        if (directory.isHardlink() != LinkType::None) {
            uint32_t devID = 0;
            uint64_t linkID = 0;
            if (!parser.readUInt32(devID) || !parser.readUInt64(linkID))
                return false;
            directory.setHardlink(LinkType::Unsettled, devID, linkID);
        }
        // Applies to the root as well, so a restricted root ends up in the caller's list.
        if (directory.isRestricted())
            restricted.push_back(Ref<DirectoryItem>(&directory));
        return true;
    }

    // The identity record, when the stream has one (readsIdentities).
    bool hasIdentities = false;
    int64_t scanStartTime = 0;
    // One ID per file and directory in stream order, none for special items; nextFileID is the
    // position of the first one not yet handed out.
    std::vector<uint64_t> fileIDs;
    size_t nextFileID = 0;

    bool readIdentities()
    {
        uint64_t start = 0;
        uint64_t count = 0;
        if (!parser.readUInt64(start) || !parser.readUInt64(count))
            return false;
        // The number is unsigned in the stream but kept signed, so a value with the top bit set
        // would turn negative; it is refused along with 0.
        if (start == 0 || int64_t(start) < 0)
            return parser.fail("an identity record without its scan's start time");
        // Grows with the bytes that are there: a count the stream cannot
        // hold fails at its end.
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t fileID = 0;
            if (!parser.readUInt64(fileID))
                return false;
            fileIDs.push_back(fileID);
        }
        // Set after the last ID was read, so a record cut short does not count as present.
        hasIdentities = true;
        scanStartTime = int64_t(start);
        return true;
    }
    // Must be called once per file or directory in stream order. One call too many or too few
    // would shift the IDs of all items after it.
    bool takeFileID(uint64_t& fileID)
    {
        if (nextFileID == fileIDs.size())
            return parser.fail("more files and folders than identities");
        fileID = fileIDs[nextFileID++];
        return true;
    }
    // Judged by the marker alone, because with identities a file's item is not made until its name
    // has been read.
    static bool isFileMarker(uint8_t marker)
    {
        return marker == M::File || marker == M::HardlinkFile || marker == M::CloneFile
               || marker == M::HardlinkCloneFile;
    }
    // The item of a marker, with its file ID when the stream carries them: a
    // file's is kept with its name, which is then read already (`nameRead`).
    Ref<Item> makeItem(uint8_t marker, bool isRoot, bool& nameRead)
    {
        nameRead = false;
        // Without identities this path makes all items. With them it is left with directories and
        // special items, and only the directories take an ID.
        if (!hasIdentities || !isFileMarker(marker)) {
            Ref<Item> item = itemForFullMarker(marker, parser);
            uint64_t fileID = 0;
            if (item && hasIdentities && !item->isSpecial() && item->isDirectory()) {
                if (!takeFileID(fileID))
                    return nullptr;
                static_cast<DirectoryItem&>(*item).setFileID(fileID);
            }
            return item;
        }
        uint64_t fileID = 0;
        std::string_view name;
        // The name is a view that holds until the next read, so the file is made from it before
        // anything else is taken from the stream. readFile is then told to skip the name, or it
        // would take the link fields for one.
        if (!takeFileID(fileID) || !parser.readNameView(name, isRoot))
            return nullptr;
        Ref<Item> file = FileItem::makeScanned(name, fileID);
        if (marker == M::HardlinkFile || marker == M::HardlinkCloneFile)
            file->setHardlink(LinkType::Unsettled, 0, 0);
        if (marker == M::CloneFile || marker == M::HardlinkCloneFile)
            file->setClone(LinkType::Unsettled, 0, 0);
        nameRead = true;
        return file;
    }

    // The record holds a single number, which sets both sizes of the item.
    bool readSpecialSize(Item& item)
    {
        uint64_t size = 0;
        if (!parser.readUInt64(size))
            return false;
        static_cast<SpecialItem&>(item).setBothSizesInBytesToBytes(size);
        return true;
    }

    // The tree, or null: a part read before the stream failed is let go of
    // without recursion.
    Ref<Item> read()
    {
        Ref<Item> root;
        // The IDs must come out even. With 5 IDs and 4 files and folders the tree itself reads
        // well, but the read still fails; the opposite case already failed in takeFileID.
        if (readTree(root)
            && (!hasIdentities || nextFileID == fileIDs.size() || parser.fail("identities left after the tree")))
            return root;
        // These references would keep directories alive through the stepwise release, and their
        // subtrees would then come down later by plain destruction.
        restricted.clear();
        discardPartialTree(std::move(root));
        return nullptr;
    }

    // Reads into `root` as it goes, so that a failure leaves the part read there.
    bool readTree(Ref<Item>& root)
    {
        uint8_t marker = 0;
        if (!parser.readUInt8(marker))
            return false;
        // The identity record may stand only at the very front. After it the root's marker is read
        // into the same variable. When the options do not ask for identities, the marker goes on
        // to itemForFullMarker and is refused as unknown.
        if (marker == M::Identities && options.readsIdentities
            && (!readIdentities() || !parser.readUInt8(marker)))
            return false;
        bool nameRead = false;
        root = makeItem(marker, true, nameRead);
        if (!root || !parser.countItem(options.limits))
            return false;
        // A special item or a file as root is the whole tree; no end marker is expected after it.
        if (root->isSpecial())
            return readSpecialSize(*root);
        // The first true keeps a root file out of the link tables, even when it carries link
        // fields.
        if (!root->isDirectory())
            return readFile(root, true, true, nameRead);
        // The start time is set on the root directory alone; the directories below get just their
        // file IDs.
        if (hasIdentities)
            static_cast<DirectoryItem&>(*root).setScanStartTime(scanStartTime);

        // `hasLinks` becomes true once a hard-linked or cloned file lies anywhere below the
        // directory. The raw pointer holds because each open directory is owned by its parent, or
        // by `root`.
        struct Frame {
            DirectoryItem* directory;
            bool hasLinks;
        };
        auto* rootDirectory = static_cast<DirectoryItem*>(root.get());
        if (!readDirectoryHeader(*rootDirectory, true))
            return false;
        std::vector<Frame> stack{{rootDirectory, false}};
        while (!stack.empty()) {
            if (!parser.readUInt8(marker))
                return false;
            // Valid until the stack changes: the end marker copies the frame before the pop, and
            // the push further down is the last step of its branch.
            Frame& top = stack.back();
            if (marker == M::EndOfChildren) {
                Frame finished = top;
                stack.pop_back();
                DirectoryItem& directory = *finished.directory;
                // A hard-linked folder keeps its link fields, but it never
                // enters the table: folders are never hard links here, so
                // such a record comes from a foreign or damaged stream, and
                // letting its set move children between folders could hang
                // one folder inside another of the same set.
                if (options.calculateIfNoLinks && !finished.hasLinks) {
                    // Directories close after their subdirectories, and no links here means none
                    // in those either, so their sizes are already calculated. With a cloned file
                    // in root/a and none in root/b, b is sized and sorted, while a and root are
                    // left as read.
                    directory.calculateSizeInBytes();
                    directory.sortChildItemsBySizeNonRecursively();
                }
                // The directory's own hard link does not count for its parent.
                if (!stack.empty())
                    stack.back().hasLinks |= finished.hasLinks;
                continue;
            }
            bool childNameRead = false;
            Ref<Item> child = makeItem(marker, false, childNameRead);
            // Counted before the item is attached and its fields are read, so the limit stops the
            // tree from growing further.
            if (!child || !parser.countItem(options.limits))
                return false;
            // In place before its fields are read, so that its full path is
            // complete when it enters a link table.
            top.directory->addObjectToChildItems(child);
            if (child->isSpecial()) {
                if (!readSpecialSize(*child))
                    return false;
            } else if (child->isDirectory()) {
                // The stack holds the directories around the child, the root included, and not yet
                // the child itself.
                if (!parser.checkDepth(stack.size(), options.limits))
                    return false;
                auto* directory = static_cast<DirectoryItem*>(child.get());
                if (!readDirectoryHeader(*directory, false))
                    return false;
                stack.push_back({directory, false});
            } else {
                if (!readFile(child, false, false, childNameRead))
                    return false;
                // Marks the direct parent; the mark moves up one level each time a directory
                // closes.
                if (child->isAnyLink())
                    top.hasLinks = true;
            }
        }
        return true;
    }

    // To be called once, after the last check that can refuse the stream. Null targets are
    // skipped, and the restricted directories are appended to what the caller's list already
    // holds.
    void commit()
    {
        if (options.hardLinks)
            commitTable(*options.hardLinks, hardLinks);
        if (options.clones)
            commitTable(*options.clones, clones);
        if (options.outRestricted)
            options.outRestricted->insert(options.outRestricted->end(), restricted.begin(), restricted.end());
    }

    // `read` is not used again afterwards, so its sets may be moved out of it.
    static void commitTable(FileLinkTable& target, FileLinkTable& read)
    {
        // Into an empty table (the usual case: a fresh table per reply, or a
        // source being loaded) the sets move as they were built.
        if (target.isEmpty())
            target.mergeWithTableByReplacingAll(&read);
        else
            target.mergeWithTable(read);
    }
};

} // namespace

namespace {

// `whole`, when given, is the reader of a whole stream: bytes left after the
// tree are then an error too.
Ref<Item> readFull(ByteReaderProtocol& reader, const ItemStreamFullOptions& options, std::string* outError,
                   const MemoryByteReader* whole)
{
    StreamParser parser(reader);
    parser.setLimits(options.limits);
    // The values stand in the order of the struct's fields: parser, options, two tables,
    // restricted list, then the identity state.
    FullReader full{parser, options, {}, {}, {}, false, 0, {}, 0};
    Ref<Item> root = full.read();
    if (!root) {
        setError(outError, parser.error());
        return nullptr;
    }
    // Runs before commit, so that a stream with bytes left over does not reach the caller's
    // tables.
    if (whole && !whole->isAtEnd()) {
        setError(outError, std::to_string(whole->remaining()) + " bytes left after the tree at byte "
                               + std::to_string(whole->position()));
        // Same reason as in FullReader::read: the list must let go before the tree is released
        // step by step.
        full.restricted.clear();
        discardPartialTree(std::move(root));
        return nullptr;
    }
    full.commit();
    return root;
}

} // namespace

Ref<Item> deserializeFull(ByteReaderProtocol& reader, const ItemStreamFullOptions& options, std::string* outError)
{
    // With no whole-stream reader given, bytes after the tree are no error; they stay in the
    // reader for the caller's next read.
    return readFull(reader, options, outError, nullptr);
}

Ref<Item> deserializeOnlyNames(ByteReaderProtocol& reader, std::string* outError, const ItemStreamLimits& limits,
                               bool* outOverItemCount)
{
    // Cleared at the start and set only when the item limit is passed, so the caller can tell that
    // case from a damaged stream.
    if (outOverItemCount)
        *outOverItemCount = false;
    StreamParser parser(reader);
    parser.setLimits(limits);
    // Each item is made with its name in the one allocation of its node: a
    // request names up to a million items, and the helper holds them all.
    auto readItem = [&](uint8_t marker, bool isRoot) -> Ref<Item> {
        // Just these three item markers belong to this form; link, special and prefix marks are
        // refused here.
        if (marker != M::File && marker != M::Directory && marker != M::RestrictedDirectory) {
            parser.failAt("unexpected item marker " + std::to_string(marker) + " in a names-only stream",
                          parser.position() - 1);
            return nullptr;
        }
        std::string_view name;
        // Comes before the name is read, so an item over the limit costs neither a name nor an
        // allocation.
        if (!parser.countItem(limits)) {
            if (outOverItemCount)
                *outOverItemCount = true;
            return nullptr;
        }
        if (!parser.readNameView(name, isRoot))
            return nullptr;
        if (marker == M::File)
            return Item::makeWithName<FileItem>(name);
        Ref<DirectoryItem> directory = Item::makeWithName<DirectoryItem>(name);
        directory->setRestricted(marker == M::RestrictedDirectory);
        return directory;
    };
    Ref<Item> root;
    // Each failure from here on leaves through this helper, which passes on the parser's error and
    // releases the part of the tree already built.
    auto failed = [&]() -> Ref<Item> {
        setError(outError, parser.error());
        discardPartialTree(std::move(root));
        return nullptr;
    };

    uint8_t marker = 0;
    if (!parser.readUInt8(marker))
        return failed();
    root = readItem(marker, true);
    if (!root)
        return failed();
    // A file as root is complete with its name; no end marker follows.
    if (!root->isDirectory())
        return root;
    // Raw pointers are enough: `root` owns the first directory, and each other one is attached to
    // its parent before it is pushed.
    std::vector<DirectoryItem*> stack{static_cast<DirectoryItem*>(root.get())};
    while (!stack.empty()) {
        if (!parser.readUInt8(marker))
            return failed();
        if (marker == M::EndOfChildren) {
            stack.pop_back();
            continue;
        }
        Ref<Item> child = readItem(marker, false);
        if (!child)
            return failed();
        // Attached before the depth test, so that a failure there releases the child together with
        // the tree.
        stack.back()->addObjectToChildItems(child);
        if (child->isDirectory()) {
            if (!parser.checkDepth(stack.size(), limits))
                return failed();
            stack.push_back(static_cast<DirectoryItem*>(child.get()));
        }
    }
    return root;
}

bool deserializeOnlyIsDeletedFlags(Item& root, ByteReaderProtocol& reader, std::string* outError)
{
    // The items in the writer's order, directories before their children. Item i of this list
    // takes byte i of the stream.
    std::vector<Item*> items;
    walk(
        root,
        [&](const Item& item) {
            // The walk hands out const items; the cast only gives back the write access the
            // caller's non-const root already has.
            if (kindOf(item) != Kind::Special)
                items.push_back(const_cast<Item*>(&item));
            return true;
        },
        [](const Item&) { return true; });
    // Read every byte before touching the tree: a short stream changes nothing.
    std::vector<uint8_t> flags(items.size());
    for (uint8_t& flag : flags)
        if (!reader.readUInt8(flag))
            return setError(outError, reader.error());
    // A flag byte other than 0 means deleted. For a directory with files a and b the bytes 0, 1, 0
    // mark a and clear the other two.
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setDeleted(flags[i] != 0);
    return true;
}

// ----- Whole streams in memory

namespace {

// Ties a length function to its serializer: the buffer is allocated once at the computed size, and
// both the serializer's result and the end position are checked.
template <typename Length, typename Serialize>
std::vector<uint8_t> writeWhole(const Item& root, Length&& length, Serialize&& serialize)
{
    MemoryByteWriter writer(length(root));
    const bool written = serialize(root, writer);
    QV_ASSERT(written, "Item stream writing failed");
    writer.assertBufferEnd();
    // Should the assertions not stop the program, a mismatch gives an empty vector instead of a
    // partial stream. Empty is also the proper result when there is nothing to write, as for a
    // lone special item in the names-only form.
    return written && writer.isAtEnd() ? writer.takeData() : std::vector<uint8_t>();
}

// True is the bad case here: bytes remain, and the error text is set.
bool leftOver(const MemoryByteReader& reader, std::string* outError)
{
    if (reader.isAtEnd())
        return false;
    setError(outError, std::to_string(reader.remaining()) + " bytes left after the tree at byte "
                           + std::to_string(reader.position()));
    return true;
}

} // namespace

uint64_t DefaultMaxItemCountForInput(uint64_t inputSize)
{
    // Dividing first keeps the product below from overflowing, and keeps it under the default.
    // Were the default 100 and the factor 3, 33 bytes would give 100 and 32 bytes 96. An input
    // size of 0 gets the full default.
    if (inputSize == 0 || inputSize >= kDefaultMaxItemCount / kMaxItemsPerInputByte)
        return kDefaultMaxItemCount;
    return inputSize * kMaxItemsPerInputByte;
}

std::vector<uint8_t> writeItemStreamFull(const Item& root)
{
    return writeWhole(root, calculateSerializationLengthFull, serializeFull);
}

std::vector<uint8_t> writeItemStreamFullWithIdentities(const Item& root, int64_t scanStartTime, size_t spareCapacity)
{
    // Collected in a walk of its own, since the IDs go out as one block ahead of the tree. The
    // reader hands them out by position, so this walk must pick the same items in the same order
    // as serializeFull writes them.
    std::vector<uint64_t> fileIDs;
    walk(
        root,
        [&](const Item& item) {
            if (kindOf(item) == Kind::Directory)
                fileIDs.push_back(static_cast<const DirectoryItem&>(item).fileID());
            else if (kindOf(item) != Kind::Special)
                fileIDs.push_back(dynamic_cast<const FileItem*>(&item) ? static_cast<const FileItem&>(item).scanFileID()
                                                                        : 0);
            return true;
        },
        [](const Item&) { return true; });
    // Marker, start time and count, then 8 bytes per ID, then the tree. A directory with two files
    // has 1 + 16 + 24 = 41 bytes ahead of its tree.
    MemoryByteWriter writer(1 + 2 * sizeof(uint64_t) + fileIDs.size() * sizeof(uint64_t)
                                + calculateSerializationLengthFull(root),
                            spareCapacity);
    // The start time must be positive, or readIdentities refuses the stream.
    bool written = writer.writeUInt8(M::Identities) && writer.writeUInt64(uint64_t(scanStartTime))
                   && writer.writeUInt64(fileIDs.size());
    // After a failed write the && skips the remaining ones.
    for (const uint64_t fileID : fileIDs)
        written = written && writer.writeUInt64(fileID);
    written = written && serializeFull(root, writer);
    QV_ASSERT(written && writer.isAtEnd(), "Item stream with identities not written whole");
    return written && writer.isAtEnd() ? writer.takeData() : std::vector<uint8_t>();
}

std::vector<uint8_t> writeItemStreamOnlyNames(const Item& root)
{
    return writeWhole(root, calculateSerializationLengthOnlyNames, serializeOnlyNames);
}

std::vector<uint8_t> writeItemStreamOnlyIsDeletedFlags(const Item& root)
{
    return writeWhole(root, calculateSerializationLengthOnlyIsDeletedFlags, serializeOnlyIsDeletedFlags);
}

Ref<Item> readItemStreamFull(const void* bytes, size_t length, const ItemStreamFullOptions& options,
                             std::string* outError)
{
    MemoryByteReader reader(bytes, length);
    // The reader goes in twice: as the source, and as the whole stream whose end must coincide
    // with the end of the tree.
    return readFull(reader, options, outError, &reader);
}

Ref<Item> readItemStreamOnlyNames(const void* bytes, size_t length, std::string* outError,
                                  const ItemStreamLimits& limits)
{
    MemoryByteReader reader(bytes, length);
    Ref<Item> root = deserializeOnlyNames(reader, outError, limits);
    // Asked only when a tree came back, so that the parser's own error is not overwritten by one
    // about bytes left over.
    if (root && leftOver(reader, outError)) {
        discardPartialTree(std::move(root));
        return nullptr;
    }
    return root;
}

bool readItemStreamOnlyIsDeletedFlags(Item& root, const void* bytes, size_t length, std::string* outError)
{
    // The length says at once whether the stream fits the tree.
    const uint64_t expected = calculateSerializationLengthOnlyIsDeletedFlags(root);
    // Each flag is one byte, so the byte count is the item count: 2 bytes for a tree of 3 items
    // are refused before anything is read. Equal counts do not prove the same tree, so the caller
    // must pair stream and tree rightly.
    if (length != expected)
        return setError(outError, "deleted flags for " + std::to_string(length) + " items, the tree has "
                                      + std::to_string(expected));
    MemoryByteReader reader(bytes, length);
    return deserializeOnlyIsDeletedFlags(root, reader, outError);
}

} // namespace qv
