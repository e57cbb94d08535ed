#pragma once
// Weak references to objects that are not owned by a shared_ptr: delegates,
// observers, timer targets. An object that others may point at weakly derives
// from Trackable; a WeakPtr<T> to it answers null once the object is gone, so
// a call through a weak reference can never reach a destroyed object.
//
// Single-threaded by design (the main thread): checking and calling are not
// atomic together.

#include <memory>

namespace qv {

class Trackable {
public:
    Trackable() : token_(std::make_shared<char>(0)) {}
    // A copy is a different object: it gets its own token.
    Trackable(const Trackable&) : Trackable() {}
    Trackable& operator=(const Trackable&) { return *this; }

    std::weak_ptr<const void> trackingToken() const { return token_; }

protected:
    ~Trackable() = default;

private:
    std::shared_ptr<const void> token_;
};

template <typename T>
class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(std::nullptr_t) {}
    WeakPtr(T* object) : object_(object)
    {
        if (object)
            token_ = object->trackingToken();
    }

    T* get() const { return object_ && !token_.expired() ? object_ : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    // True for a reference that was set and whose object has since gone.
    bool expired() const { return object_ && token_.expired(); }
    void reset() { *this = WeakPtr(); }

    friend bool operator==(const WeakPtr& a, const T* b) { return a.get() == b; }

private:
    T* object_ = nullptr;
    std::weak_ptr<const void> token_;
};

} // namespace qv
