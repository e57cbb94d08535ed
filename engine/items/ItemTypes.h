#pragma once
// Small value types of the item tree: link types and keys, special item types,
// the flag bits.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/Ref.h"

namespace qv {

// Sizes add up to at most UINT64_MAX instead of wrapping round.
inline uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    const uint64_t sum = a + b;
    return sum < a ? UINT64_MAX : sum;
}

class Item;

// The children of a directory, held strongly. A directory shrinks its array
// to fit once it is complete (`shrinkChildItems`).
using ItemArray = std::vector<Ref<Item>>;

// The same values for hard links and clones.
enum class LinkType : uint8_t {
    None = 0,
    Primary = 1,   // this item counts the bytes of the shared storage
    Secondary = 2, // another item counts them: this one's size reads as 0
    Unsettled = 3, // linked, and the link table has not yet chosen the primary
};

// {identifier, device}: the key of an item in the hard-link or clone table.
struct LinkKey {
    uint64_t id = 0;
    uint32_t devID = 0;
    friend bool operator==(const LinkKey&, const LinkKey&) = default;
};

struct LinkKeyHash {
    size_t operator()(const LinkKey& key) const noexcept
    {
        return std::hash<uint64_t>()(key.id * 0x9E3779B97F4A7C15ull ^ key.devID);
    }
};

// Special item types are single bits so that sets of them fit in one byte.
enum class SpecialType : uint8_t {
    None = 0,
    FreeSpace = 1,
    AvailableSpace = 2, // free plus purgeable
    HiddenSpace = 4,
    PurgeableSpace = 8,
    ReservedSpace = 16,
    OtherUsersSpace = 16, // cloud trees; they never have reserved space
    UnknownSpace = 32,
    Snapshots = 64,
    SmallerItemsGroup = 128,
};

// The package field of a directory (bits 4-5 of the flag word).
enum class PackageState : uint8_t {
    Undetermined = 0,
    NotPackage = 1,
    Collapsed = 2,
    Expanded = 3,
};

// Bits of the item flag word. Bits 0-15 are the item's state as every item
// class shares it (`flags()` / `setFlags()`); bits 16-22 belong to the item's
// class (a directory keeps its size-in-links bits there) and bits 23-31 to
// Item's name storage and parent word; both are left out of `flags()`.
namespace ItemFlag {
constexpr uint32_t Collected = 1u << 0;
constexpr uint32_t Restricted = 1u << 1;
constexpr uint32_t Missing = 1u << 2;
constexpr uint32_t BeingUncollected = 1u << 3;
constexpr uint32_t PackageShift = 4;
constexpr uint32_t PackageMask = 3u << PackageShift;
constexpr uint32_t HardlinkShift = 6;
constexpr uint32_t HardlinkMask = 3u << HardlinkShift;
constexpr uint32_t CloneShift = 8;
constexpr uint32_t CloneMask = 3u << CloneShift;
constexpr uint32_t ReadOnly = 1u << 10;
constexpr uint32_t TopmostDirectory = 1u << 11;
constexpr uint32_t Deleted = 1u << 12;
constexpr uint32_t NeedsRecalculation = 1u << 13;
constexpr uint32_t InsideFixedSize = 1u << 14;
constexpr uint32_t CloudMissing = 1u << 15;
constexpr uint32_t SharedMask = 0xFFFFu;
// The name area in front of the node holds a pointer to a separate xName
// (or nullptr) instead of the xName itself.
constexpr uint32_t NameOutOfLine = 1u << 23;
// The size of the name area in 8-byte units (at least 1, at most 127: a
// longer name, never one of a local file system's, is kept out of line).
constexpr uint32_t NameAreaShift = 24;
constexpr uint32_t NameAreaMask = 0x7Fu << NameAreaShift;
// The parent word carries the class's 16 bits (Item::parentWordBits).
constexpr uint32_t ParentWordBits = 1u << 31;
constexpr uint32_t AnyLinkMask = HardlinkMask | CloneMask;
} // namespace ItemFlag

// Why a scan left a folder's contents unread.
enum class UnreadReason : uint8_t {
    None,
    // The user may not read it, and no administrator scan read it (none was
    // run, or the helper refused the folder).
    NotPermitted,
    // Its entry could not be examined (its attributes could not be read, as
    // for another user's FUSE mount): neither its kind nor its size is known.
    NotExaminable,
    // The administrator's scan could not read it either.
    UnreadableByAdminScan,
    // It holds more entries than one administrator scan builds
    // (kAdminMaxScannedItems).
    TooLargeForAdminScan,
    // Its folders nest deeper than one administrator scan sends
    // (kMaxNestingDepth).
    TooDeepForAdminScan,
};

// Left unread for passing a bound of one administrator scan: a rescan as
// administrator would not read it either while it stays as it was.
constexpr bool PassedAnAdminScanBound(UnreadReason reason)
{
    return reason == UnreadReason::TooLargeForAdminScan || reason == UnreadReason::TooDeepForAdminScan;
}

} // namespace qv
