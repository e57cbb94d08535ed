#pragma once
// What a deletion question's folder line counted of one item: its kind and
// identity as the helper looked at it before asking (with the asking user's
// rights), or that it could not look. What root removes there under that
// consent must be what the line counted: an entry counted as a file is never
// removed as a folder, nor one counted as a folder when another object took
// its name. An entry that could not be looked at was counted as a folder,
// which says no less than root may remove, and binds nothing more.

#include <cstdint>

namespace qv {

namespace fs {
struct FileStat;
}

struct CountedEntry {
    enum class Kind : uint8_t { NotSeen, Folder, File };
    Kind kind = Kind::NotSeen;
    uint32_t deviceID = 0; // as fs::FileStat has it
    uint64_t fileID = 0;

    // The entry as `status` (read without following a link) describes it.
    static CountedEntry of(const fs::FileStat& status);
    bool countsAsFolder() const { return kind != Kind::File; }
    // The object `status` describes is the one counted (always for an entry
    // not seen).
    bool matches(const fs::FileStat& status) const;
    friend bool operator==(const CountedEntry&, const CountedEntry&) = default;
};

} // namespace qv
