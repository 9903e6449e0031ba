// Outgoing interfaces. ConnectionPoint<Sink> keeps the sinks advised on one
// outgoing interface of its owner object:
// - slots: 4 at the first advise, doubling when full; an advise takes the
//   first free slot and its cookie is slot + 1; unadvise frees the slot;
// - raise(call) walks the slots in order (the count read once at the start),
//   calls `call(sink)` for each sink and answers the last sink's HRESULT
//   (S_OK when none was called); the owner's lock is held only to fetch a
//   slot, never while a sink runs, so a sink may advise, unadvise or raise again;
// - each sink belongs to the executor of the thread that advised it: raised
//   on that thread the call is direct; raised on another thread it is posted
//   to that executor and counts as S_OK (the raiser never waits); a posted
//   call whose sink was unadvised meanwhile is skipped. A sink advised on a
//   thread without an executor is called directly from any thread. A sink
//   whose executor has gone answers RPC_E_DISCONNECTED.
//
// `call` must be safe to invoke from several threads at once on different
// sinks: capture the raise's arguments by value (Bstr, Variant) and only read
// them. The connection point shares its owner's reference count and lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "comPtr.h"
#include "executor.h"
#include "unknown.h"

struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
    static constexpr IID iid = makeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(uint32_t cookie) = 0;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID iid = makeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
    // CONNECT_E_NOCONNECTION for an interface the object does not raise.
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

inline constexpr size_t kFirstConnectionSlots = 4;

template <class Sink>
class ConnectionPoint final : public IConnectionPoint {
  public:
    // owner: an interface of the raising object (its count and container),
    // used only once the object is built, so a member initialiser may pass
    // `static_cast<IFoo&>(*this)`; lock: the owner's object lock, shared by
    // all its connection points.
    ConnectionPoint(IUnknown& owner, std::recursive_mutex& lock) : owner_(owner), lock_(lock) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    // IUnknown: the connection point answers IConnectionPoint and IUnknown
    // itself and lives as long as its owner.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IUnknown::iid || iid == IConnectionPoint::iid) {
            *object = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return owner_.AddRef(); }
    ULONG Release() override { return owner_.Release(); }

    HRESULT GetConnectionInterface(IID* iid) override {
        if (!iid)
            return E_POINTER;
        *iid = Sink::iid;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
        if (!container)
            return E_POINTER;
        void* raw = nullptr;
        const HRESULT hr = owner_.QueryInterface(IConnectionPointContainer::iid, &raw);
        *container = static_cast<IConnectionPointContainer*>(raw);
        return hr;
    }

    HRESULT Advise(IUnknown* sink, uint32_t* cookie) override {
        if (!sink || !cookie)
            return E_POINTER;
        *cookie = 0;
        void* raw = nullptr;
        const HRESULT hr = sink->QueryInterface(Sink::iid, &raw);
        if (FAILED(hr))
            return hr == E_NOINTERFACE ? CONNECT_E_CANNOTCONNECT : hr;
        ComPtr<Sink> queried;
        queried.attach(static_cast<Sink*>(raw));
        const std::shared_ptr<Executor> owner = Executor::current();
        std::lock_guard lock(lock_);
        size_t slot = 0;
        while (slot < slots_.size() && slots_[slot].sink)
            ++slot;
        try {
            if (slot == slots_.size())
                slots_.resize(slots_.empty() ? kFirstConnectionSlots : slots_.size() * 2);
            slots_[slot] = Entry{std::move(queried), owner, owner != nullptr,
                                 std::make_shared<std::atomic<bool>>(true)};
        } catch (const std::bad_alloc&) {
            return CONNECT_E_ADVISELIMIT;
        }
        *cookie = static_cast<uint32_t>(slot + 1);
        return S_OK;
    }

    HRESULT Unadvise(uint32_t cookie) override {
        Entry removed;
        {
            std::lock_guard lock(lock_);
            if (cookie == 0 || cookie > slots_.size() || !slots_[cookie - 1].sink)
                return CONNECT_E_NOCONNECTION;
            removed = std::move(slots_[cookie - 1]);
            slots_[cookie - 1] = Entry{};
        }
        removed.live->store(false);
        return S_OK; // the sink is released here, outside the lock
    }

    // The slot count (free slots included), as raisers trace it; 0 before the first advise.
    size_t slotCount() const {
        std::lock_guard lock(lock_);
        return slots_.size();
    }

    template <class Call>
    HRESULT raise(Call call) {
        static_assert(std::is_invocable_r_v<HRESULT, const Call&, Sink&>,
                      "a raise calls HRESULT(Sink&)");
        const auto shared = std::make_shared<const Call>(std::move(call));
        const size_t count = slotCount();
        HRESULT result = S_OK;
        for (size_t i = 0; i < count; ++i) {
            Entry entry;
            {
                std::lock_guard lock(lock_);
                if (i < slots_.size())
                    entry = slots_[i];
            }
            if (!entry.sink)
                continue;
            if (!entry.hasOwner) {
                result = (*shared)(*entry.sink);
                continue;
            }
            const std::shared_ptr<Executor> owner = entry.owner.lock();
            if (!owner) {
                result = RPC_E_DISCONNECTED;
            } else if (owner->isCurrent()) {
                result = (*shared)(*entry.sink);
            } else {
                const bool posted = owner->post([shared, sink = entry.sink, live = entry.live] {
                    if (live->load())
                        (*shared)(*sink);
                });
                result = posted ? S_OK : RPC_E_DISCONNECTED;
            }
        }
        return result;
    }

  private:
    struct Entry {
        ComPtr<Sink> sink;
        std::weak_ptr<Executor> owner;
        bool hasOwner = false;
        std::shared_ptr<std::atomic<bool>> live; // cleared by Unadvise
    };

    IUnknown& owner_;
    std::recursive_mutex& lock_;
    std::vector<Entry> slots_;
};

// FindConnectionPoint over an object's connection points, in the order given.
template <class... Points>
HRESULT findConnectionPoint(REFIID iid, IConnectionPoint** point, Points&... points) {
    if (!point)
        return E_POINTER;
    *point = nullptr;
    IID candidate;
    (void)((points.GetConnectionInterface(&candidate),
            candidate == iid && (*point = &points, points.AddRef(), true)) ||
           ...);
    return *point ? S_OK : CONNECT_E_NOCONNECTION;
}
