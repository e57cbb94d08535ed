#pragma once
// The sets of a link table by key: open addressing with linear probing in one
// array of {key, record}. A scan looks a key up for every linked item it
// meets, with the table's lock held; a node-based map took a cache miss for
// the bucket, one for each node it passed and one for the node it found,
// where this takes one for the slot (then the record itself).
//
// Erasing shifts the following entries of the run back, so no slot is ever
// marked deleted; an erase during forEach is not allowed (collect, then
// erase). Insertions may move every entry: hold no pointer across one.

#include "engine/links/FileLinkTableRecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qv {

using FileLinkTableRecordRef = std::shared_ptr<FileLinkTableRecord>;

class LinkRecordMap {
public:
    struct Entry {
        LinkKey key;
        FileLinkTableRecordRef record; // null: the slot is free
    };

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear()
    {
        slots_ = std::vector<Entry>();
        size_ = 0;
        shift_ = 0;
    }
    void swap(LinkRecordMap& other) noexcept
    {
        slots_.swap(other.slots_);
        std::swap(size_, other.size_);
        std::swap(shift_, other.shift_);
    }

    // The key's record, or null.
    FileLinkTableRecordRef* find(const LinkKey& key);
    const FileLinkTableRecordRef* find(const LinkKey& key) const
    {
        const size_t at = findSlot(key);
        return at == kNoSlot ? nullptr : &slots_[at].record;
    }
    // The key's slot; `second` is true when the key was not there (the record
    // is then null, for the caller to set before anything else reads it).
    std::pair<FileLinkTableRecordRef*, bool> tryEmplace(const LinkKey& key);
    bool erase(const LinkKey& key);

    template <typename Visit> // Visit(const LinkKey&, FileLinkTableRecordRef&)
    void forEach(Visit&& visit)
    {
        for (Entry& entry : slots_)
            if (entry.record)
                visit(entry.key, entry.record);
    }
    template <typename Visit> // Visit(const Entry&)
    void forEachEntry(Visit&& visit) const
    {
        for (const Entry& entry : slots_)
            if (entry.record)
                visit(entry);
    }

private:
    size_t slotOf(const LinkKey& key) const
    {
        // Fibonacci hashing: the top bits of the product spread identifiers
        // that differ only in their low bits (inode numbers in a row).
        const uint64_t mixed = (key.id ^ (uint64_t(key.devID) << 40)) * 0x9E3779B97F4A7C15ull;
        return size_t(mixed >> (64 - shift_));
    }
    static constexpr size_t kNoSlot = SIZE_MAX;
    size_t findSlot(const LinkKey& key) const;
    void grow();

    std::vector<Entry> slots_; // a power of two in size, or empty
    size_t size_ = 0;
    unsigned shift_ = 0; // log2 of the slot count
};

} // namespace qv
