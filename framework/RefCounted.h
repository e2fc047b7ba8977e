// Intrusive reference counting for values shared between record buffers,
// variants and script handles.
#pragma once

#include <utility>

namespace framework {

// Base of an object kept alive by the holders that counted themselves in.
// It starts with a count of 0 (the creator calls AddRef or hands it to a
// Ref); the last Release deletes it. Plain, not atomic: one thread uses a
// shared value at a time, as the record store requires.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() = default;

    void AddRef() noexcept { ++FRefCount; }
    // Returns the count left; the object is gone when it is 0.
    int Release() noexcept {
        int left = --FRefCount;
        if (left == 0) delete this;
        return left;
    }
    int RefCount() const noexcept { return FRefCount; }

private:
    int FRefCount = 0;
};

// An owning handle that counts itself in while it points at an object.
template <class T> class Ref {
public:
    Ref() = default;
    Ref(T* object) : FObject(object) {
        if (FObject) FObject->AddRef();
    }
    Ref(const Ref& other) : Ref(other.FObject) {}
    Ref(Ref&& other) noexcept : FObject(other.FObject) { other.FObject = nullptr; }
    ~Ref() {
        if (FObject) FObject->Release();
    }
    Ref& operator=(Ref other) noexcept {
        std::swap(FObject, other.FObject);
        return *this;
    }

    T* get() const { return FObject; }
    T* operator->() const { return FObject; }
    T& operator*() const { return *FObject; }
    explicit operator bool() const { return FObject != nullptr; }

private:
    T* FObject = nullptr;
};

} // namespace framework
