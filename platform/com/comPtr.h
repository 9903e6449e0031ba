// ComPtr<T>: a counted reference to an interface (or to an implementation
// class made with ComObject<T>). Copying adds a reference, destruction
// releases it; attach/detach move a reference in and out without counting;
// put() hands a callee the slot for an out-parameter whose reference the
// ComPtr then owns. Not synchronised: one ComPtr is used by one thread at a
// time, like any value; the object behind it counts atomically.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "unknown.h"

class ComObjectRoot;

namespace comDetail {

// Implementation classes inherit AddRef from several interfaces; they are
// counted through their root, interfaces through IUnknown.
template <class T>
ULONG addRef(T* p) {
    if constexpr (std::is_base_of_v<ComObjectRoot, T>)
        return p->rootAddRef();
    else
        return p->AddRef();
}

template <class T>
ULONG release(T* p) {
    if constexpr (std::is_base_of_v<ComObjectRoot, T>)
        return p->rootRelease();
    else
        return p->Release();
}

template <class T>
HRESULT queryInterface(T* p, REFIID iid, void** object) {
    if constexpr (std::is_base_of_v<ComObjectRoot, T>)
        return p->rootQueryInterface(iid, object);
    else
        return p->QueryInterface(iid, object);
}

} // namespace comDetail

template <class T>
class ComPtr {
  public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    ComPtr(T* p) noexcept : p_(p) {
        if (p_)
            comDetail::addRef(p_);
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& other) noexcept : ComPtr(static_cast<T*>(other.get())) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    void reset() noexcept {
        if (T* p = std::exchange(p_, nullptr))
            comDetail::release(p);
    }
    // Takes over a reference the caller already holds.
    void attach(T* p) noexcept {
        reset();
        p_ = p;
    }
    // Gives the reference to the caller, who must release it.
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    // The slot for an out-parameter; the reference stored there is owned by this ComPtr.
    T** put() noexcept {
        reset();
        return &p_;
    }
    void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

    // QueryInterface into `out`: S_OK with a counted pointer, or the failure with out null.
    template <class U>
    HRESULT queryInterface(ComPtr<U>& out) const {
        out.reset();
        if (!p_)
            return E_POINTER;
        void* raw = nullptr;
        const HRESULT hr = comDetail::queryInterface(p_, U::iid, &raw);
        if (SUCCEEDED(hr))
            out.attach(static_cast<U*>(raw));
        return hr;
    }
    template <class U>
    ComPtr<U> as() const {
        ComPtr<U> out;
        queryInterface(out);
        return out;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

  private:
    T* p_ = nullptr;
};
