#include "engine/links/LinkRecordMap.h"

namespace qv {

namespace {
// Runs stay short below three quarters full.
constexpr size_t kMinSlots = 16;
bool tooFull(size_t size, size_t slots) { return (size + 1) * 4 > slots * 3; }
} // namespace

size_t LinkRecordMap::findSlot(const LinkKey& key) const
{
    if (size_ == 0)
        return kNoSlot;
    const size_t mask = slots_.size() - 1;
    for (size_t at = slotOf(key);; at = (at + 1) & mask) {
        const Entry& entry = slots_[at];
        if (!entry.record)
            return kNoSlot;
        if (entry.key == key)
            return at;
    }
}

FileLinkTableRecordRef* LinkRecordMap::find(const LinkKey& key)
{
    const size_t at = findSlot(key);
    return at == kNoSlot ? nullptr : &slots_[at].record;
}

std::pair<FileLinkTableRecordRef*, bool> LinkRecordMap::tryEmplace(const LinkKey& key)
{
    if (slots_.empty() || tooFull(size_, slots_.size()))
        grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = slotOf(key);; at = (at + 1) & mask) {
        Entry& entry = slots_[at];
        if (!entry.record) {
            entry.key = key;
            ++size_;
            return {&entry.record, true};
        }
        if (entry.key == key)
            return {&entry.record, false};
    }
}

bool LinkRecordMap::erase(const LinkKey& key)
{
    size_t hole = findSlot(key);
    if (hole == kNoSlot)
        return false;
    const size_t mask = slots_.size() - 1;
    slots_[hole].record.reset();
    --size_;
    // Each later entry of the run moves into the hole unless its own slot
    // lies cyclically after the hole (it would no longer be found).
    for (size_t at = (hole + 1) & mask; slots_[at].record; at = (at + 1) & mask) {
        const size_t home = slotOf(slots_[at].key);
        const bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
        if (stays)
            continue;
        slots_[hole] = std::move(slots_[at]);
        hole = at;
    }
    return true;
}

void LinkRecordMap::grow()
{
    std::vector<Entry> old = std::move(slots_);
    const size_t count = old.empty() ? kMinSlots : old.size() * 2;
    slots_ = std::vector<Entry>(count);
    shift_ = 0;
    while ((size_t(1) << shift_) < count)
        ++shift_;
    const size_t mask = count - 1;
    for (Entry& entry : old) {
        if (!entry.record)
            continue;
        size_t at = slotOf(entry.key);
        while (slots_[at].record)
            at = (at + 1) & mask;
        slots_[at] = std::move(entry);
    }
}

} // namespace qv
