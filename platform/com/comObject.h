// Implementing objects. A class derives from ComObjectRoot and from its
// interfaces and lists its QueryInterface table in declared order:
//
//   class CThing : public ComObjectRoot, public IThing, public IOther {
//     public:
//       using Interfaces = ComInterfaces<ComInterface<IThing>,
//                                        ComInterface<IDispatch, IThing>,  // IDispatch via IThing
//                                        ComInterface<IOther>>;
//       static ComModule& comModule();   // optional: counts live objects of a deliverable
//   };
//   ComPtr<CThing> thing = makeComObject<CThing>(args...);
//
// ComObject<T> is the most derived class: it answers IUnknown for every
// interface (the first matching table entry wins, IUnknown is always the
// first entry's pointer), counts references atomically and deletes the object
// exactly when the count reaches 0. Each object has a recursive lock
// (objectLock) for its own state; connection points use it too.
#pragma once

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

#include "comPtr.h"
#include "unknown.h"

// Live objects and server locks of one deliverable: "can unload" only when
// both are 0. Thread-safe.
class ComModule {
  public:
    void objectCreated() { objects_.fetch_add(1); }
    void objectDestroyed() { objects_.fetch_sub(1); }
    void lock() { locks_.fetch_add(1); }
    void unlock() { locks_.fetch_sub(1); }
    long objectCount() const { return objects_.load(); }
    long lockCount() const { return locks_.load(); }
    // S_OK when no object is alive and no server lock is held, else S_FALSE.
    HRESULT canUnloadNow() const { return objectCount() == 0 && lockCount() == 0 ? S_OK : S_FALSE; }

  private:
    std::atomic<long> objects_{0};
    std::atomic<long> locks_{0};
};

class ComObjectRoot {
  public:
    ComObjectRoot(const ComObjectRoot&) = delete;
    ComObjectRoot& operator=(const ComObjectRoot&) = delete;

    ULONG rootAddRef() { return refs_.fetch_add(1) + 1; }
    ULONG rootRelease() {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) {
            rootFinalRelease();
            ComModule* module = module_;
            delete this;
            if (module)
                module->objectDestroyed();
        }
        return left;
    }
    virtual HRESULT rootQueryInterface(REFIID iid, void** object) = 0;
    // Runs T::FinalRelease (when T has one) at the last release, while the
    // object is still whole: what other threads may call into it is undone
    // there, before any destructor runs.
    virtual void rootFinalRelease() {}
    // The object's IUnknown identity (not counted).
    virtual IUnknown* rootIdentity() = 0;

    std::recursive_mutex& objectLock() { return lock_; }

  protected:
    ComObjectRoot() = default;
    virtual ~ComObjectRoot() = default;

  private:
    template <class T>
    friend class ComObject;
    std::atomic<ULONG> refs_{0};
    std::recursive_mutex lock_;
    ComModule* module_ = nullptr;
};

// One table entry: the IID of Interface, reached through the base Via.
template <class Interface, class Via = Interface>
struct ComInterface {
    using Itf = Interface;
    template <class T>
    static Interface* cast(T* self) {
        return static_cast<Interface*>(static_cast<Via*>(self));
    }
};

template <class... Entries>
struct ComInterfaces {};

namespace comDetail {

template <class T, class Table>
struct InterfaceWalk;

template <class T, class First, class... Rest>
struct InterfaceWalk<T, ComInterfaces<First, Rest...>> {
    static void* find(T* self, REFIID iid) {
        void* found = nullptr;
        (void)((iid == First::Itf::iid && (found = First::cast(self), true)) ||
               ((iid == Rest::Itf::iid && (found = Rest::cast(self), true)) || ...));
        return found;
    }
    static IUnknown* identity(T* self) { return First::cast(self); }
};

template <class T>
ComModule* moduleOf() {
    if constexpr (requires { T::comModule(); })
        return &T::comModule();
    else
        return nullptr;
}

} // namespace comDetail

template <class T>
class ComObject final : public T {
  public:
    template <class... Args>
    explicit ComObject(Args&&... args) : T(std::forward<Args>(args)...) {
        this->module_ = comDetail::moduleOf<T>();
        if (this->module_)
            this->module_->objectCreated();
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return rootQueryInterface(iid, object);
    }
    ULONG AddRef() override { return this->rootAddRef(); }
    ULONG Release() override { return this->rootRelease(); }

    HRESULT rootQueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        using Walk = comDetail::InterfaceWalk<T, typename T::Interfaces>;
        void* found =
            iid == IUnknown::iid ? static_cast<void*>(Walk::identity(this)) : Walk::find(this, iid);
        *object = found;
        if (!found)
            return E_NOINTERFACE;
        this->rootAddRef();
        return S_OK;
    }
    IUnknown* rootIdentity() override {
        return comDetail::InterfaceWalk<T, typename T::Interfaces>::identity(this);
    }
    void rootFinalRelease() override {
        if constexpr (requires(T& t) { t.FinalRelease(); })
            T::FinalRelease();
    }
};

// A new object with one reference, held by the returned ComPtr.
template <class T, class... Args>
ComPtr<T> makeComObject(Args&&... args) {
    return ComPtr<T>(new ComObject<T>(std::forward<Args>(args)...));
}

// A new object queried for iid: S_OK with *object counted, E_OUTOFMEMORY, or
// the query's failure (the object is then gone again).
template <class T, class... Args>
HRESULT createComObject(REFIID iid, void** object, Args&&... args) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    ComPtr<T> created;
    try {
        created = makeComObject<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return created->rootQueryInterface(iid, object);
}
