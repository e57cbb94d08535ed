#pragma once
// A growable array of unsigned 64-bit values in one plain buffer; the
// capacity is both the buffer's length and the number of valid values. The
// list views answer row indexes in it and the cloud deletion the indexes of
// deleted items.

#include <cstddef>
#include <cstdint>

namespace qv {

class NSUIntegerArray {
public:
    NSUIntegerArray() = default;
    // Room for `capacity` values, not initialised: the caller fills `items()`.
    explicit NSUIntegerArray(uint64_t capacity);
    ~NSUIntegerArray();
    NSUIntegerArray(NSUIntegerArray&& other) noexcept;
    NSUIntegerArray& operator=(NSUIntegerArray&& other) noexcept;
    NSUIntegerArray(const NSUIntegerArray&) = delete;
    NSUIntegerArray& operator=(const NSUIntegerArray&) = delete;

    // Reallocates to the new length when it differs; values up to the
    // shorter length are kept.
    void setCapacity(uint64_t capacity);
    // Grows by one and stores the value in the new last slot.
    void appendItem(uint64_t value);
    uint64_t capacity() const { return capacity_; }
    uint64_t* items() { return items_; }
    const uint64_t* items() const { return items_; }
    uint64_t operator[](size_t index) const { return items_[index]; }

private:
    void reallocate(uint64_t length);

    uint64_t* items_ = nullptr;
    uint64_t capacity_ = 0;
    uint64_t allocated_ = 0; // appendItem grows the buffer geometrically
};

} // namespace qv
