/*
 * Keeps 64-bit values in one malloc buffer, with the number of valid values tracked apart from the
 * number of slots allocated. Setting the capacity makes the two equal, while appending lets the
 * slots run ahead so that most appends need no reallocation.
 */
#include "engine/streams/NSUIntegerArray.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace qv {

NSUIntegerArray::NSUIntegerArray(uint64_t capacity)
{
    setCapacity(capacity);
}

NSUIntegerArray::~NSUIntegerArray()
{
    std::free(items_);
}

NSUIntegerArray::NSUIntegerArray(NSUIntegerArray&& other) noexcept
    : items_(std::exchange(other.items_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
      allocated_(std::exchange(other.allocated_, 0))
{
}

NSUIntegerArray& NSUIntegerArray::operator=(NSUIntegerArray&& other) noexcept
{
    if (this != &other) {
        std::free(items_);
        items_ = std::exchange(other.items_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        allocated_ = std::exchange(other.allocated_, 0);
    }
    return *this;
}

// Leaves capacity_ to the callers. A failed allocation throws before any member changes, so the
// old buffer and its values remain.
void NSUIntegerArray::reallocate(uint64_t length)
{
    if (length == 0) {
        std::free(items_);
        items_ = nullptr;
        allocated_ = 0;
        return;
    }
    // Beyond this bound the byte count would wrap and yield a buffer far too small.
    if (length > SIZE_MAX / sizeof(uint64_t))
        throw std::bad_alloc();
    void* grown = std::realloc(items_, size_t(length) * sizeof(uint64_t));
    if (!grown)
        throw std::bad_alloc();
    items_ = static_cast<uint64_t*>(grown);
    allocated_ = length;
}

void NSUIntegerArray::setCapacity(uint64_t capacity)
{
    if (capacity == capacity_)
        return;
    reallocate(capacity);
    capacity_ = capacity;
}

void NSUIntegerArray::appendItem(uint64_t value)
{
    // Grows by half from a minimum of 4: 4, 6, 9, 13 slots.
    if (capacity_ == allocated_)
        reallocate(allocated_ < 4 ? 4 : allocated_ + allocated_ / 2);
    items_[capacity_++] = value;
}

} // namespace qv
