#pragma once
// A counted reference to a COM interface: releases what it holds, so that no early return
// leaks a control or keeps it alive past its release.

#include <unknwn.h>

#include <utility>

namespace dock {

template <class T> class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller already owns (as out-parameters hand them over).
    static Ref adopt(T* pointer) {
        Ref ref;
        ref.pointer_ = pointer;
        return ref;
    }
    Ref(const Ref& other) : pointer_(other.pointer_) {
        if (pointer_)
            pointer_->AddRef();
    }
    Ref(Ref&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() {
        if (pointer_)
            std::exchange(pointer_, nullptr)->Release();
    }
    T* get() const { return pointer_; }
    // Hands the reference over to the caller (as out-parameters take them).
    T* detach() { return std::exchange(pointer_, nullptr); }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For out-parameters: drops what is held and hands out the slot.
    T** put() {
        reset();
        return &pointer_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    // QueryInterface on anything: an empty Ref when the object does not have the interface.
    template <class U> Ref<U> query(REFIID iid) const {
        Ref<U> result;
        if (pointer_)
            pointer_->QueryInterface(iid, result.putVoid());
        return result;
    }

private:
    T* pointer_ = nullptr;
};

// A COM object on the heap that implements `Interfaces`: its count of references, which starts
// at the creator's one, and its deletion at the last Release. The class deriving from it
// answers QueryInterface.
template <class... Interfaces> class ComObject : public Interfaces... {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    LONG refs_ = 1;
};

} // namespace dock
