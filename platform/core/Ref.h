#pragma once
// Intrusive reference counting for objects that are many and small (items):
// the count lives in the object, a Ref<T> is one pointer. Counting is atomic
// because trees are built on scan threads and handed to the main thread.

#include <atomic>
#include <cstdint>
#include <utility>

namespace qv {

class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void retain() const { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void release() const
    {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    uint32_t referenceCount() const { return refCount_.load(std::memory_order_relaxed); }

protected:
    virtual ~RefCounted() = default;

private:
    mutable std::atomic<uint32_t> refCount_{0};
};

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : object_(object) { if (object_) object_->retain(); }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <typename U>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}
    template <typename U>
    Ref(Ref<U>&& other) noexcept : object_(static_cast<T*>(other.leak())) {}
    ~Ref() { if (object_) object_->release(); }

    Ref& operator=(Ref other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Gives up ownership without releasing; the caller now holds the count.
    T* leak() { return std::exchange(object_, nullptr); }
    // Takes over a count the caller already holds.
    static Ref adopt(T* object)
    {
        Ref ref;
        ref.object_ = object;
        return ref;
    }

    friend bool operator==(const Ref& a, const Ref& b) { return a.object_ == b.object_; }
    friend bool operator==(const Ref& a, const T* b) { return a.object_ == b; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.object_ == nullptr; }

private:
    T* object_ = nullptr;
};

template <typename T, typename... Args>
Ref<T> makeRef(Args&&... args)
{
    return Ref<T>(new T(std::forward<Args>(args)...));
}

template <typename T, typename U>
Ref<T> refCast(const Ref<U>& ref)
{
    return Ref<T>(dynamic_cast<T*>(ref.get()));
}

} // namespace qv
