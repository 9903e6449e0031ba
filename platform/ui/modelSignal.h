// Events of the form runtime's models: a Signal holds the handlers (slots)
// connected to one event and calls them, in the order they were connected,
// synchronously on the thread that raises the event. Every model of
// platform/ui raises its events through one; views connect to the models'
// change notifications, editor logic to their Change/Click events.
//
// Re-entrancy: a handler may change the model again, raise the same or another
// event, connect new handlers or disconnect any handler (itself included).
// Raising walks a snapshot of the handlers, so nothing is invalidated: a
// handler connected while an event is being raised is first called at the
// next raise; one disconnected while it is raised is not called any more.
// Nesting is bounded: a raise nested more than kMaxSignalNesting deep inside
// raises of the same signal calls no handler (it is counted in
// droppedRaises()), so two handlers that keep changing each other's value end
// instead of overflowing the stack. A handler must not destroy the model whose
// event it handles. Not thread-safe: one thread owns a model and its signals.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

inline constexpr int kMaxSignalNesting = 32;

namespace signal_detail {
struct SlotState {
    bool connected = true;
};
} // namespace signal_detail

// The handle connect() returns: disconnects its handler, and answers whether
// it is still connected. Copies refer to the same connection; a default one
// refers to none. Outliving the signal is harmless.
class Connection {
  public:
    Connection() = default;
    explicit Connection(std::weak_ptr<signal_detail::SlotState> state) : state_(std::move(state)) {}

    void disconnect() {
        if (auto state = state_.lock())
            state->connected = false;
        state_.reset();
    }
    bool connected() const {
        auto state = state_.lock();
        return state && state->connected;
    }

  private:
    std::weak_ptr<signal_detail::SlotState> state_;
};

// Disconnects its connection when it goes out of scope (or is reassigned).
class ScopedConnection {
  public:
    ScopedConnection() = default;
    ScopedConnection(Connection connection) : connection_(std::move(connection)) {}
    ScopedConnection(ScopedConnection&& other) noexcept
        : connection_(std::exchange(other.connection_, Connection{})) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            connection_.disconnect();
            connection_ = std::exchange(other.connection_, Connection{});
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { connection_.disconnect(); }

    void disconnect() { connection_.disconnect(); }
    bool connected() const { return connection_.connected(); }
    // Gives up ownership without disconnecting.
    Connection release() { return std::exchange(connection_, Connection{}); }

  private:
    Connection connection_;
};

// Arguments are passed to every handler as given; an event that a handler may
// cancel or answer takes its argument struct by reference (Signal<Args&>), and
// the raiser reads the struct after the raise.
template <class... Args>
class Signal {
  public:
    using Slot = std::function<void(Args...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    ~Signal() { disconnectAll(); }

    Connection connect(Slot slot) {
        auto entry = std::make_shared<Entry>();
        entry->slot = std::move(slot);
        core_->prune();
        core_->entries.push_back(entry);
        return Connection(std::weak_ptr<signal_detail::SlotState>(entry));
    }

    // Raises the event: calls every connected handler, in connection order.
    void operator()(Args... args) const {
        std::shared_ptr<Core> core = core_; // survives a handler that disconnects all
        if (core->depth >= kMaxSignalNesting) {
            ++core->dropped;
            return;
        }
        ++core->depth;
        struct Leave {
            Core& core;
            ~Leave() {
                if (--core.depth == 0)
                    core.prune();
            }
        } leave{*core};
        const std::vector<std::shared_ptr<Entry>> snapshot = core->entries;
        for (const auto& entry : snapshot) {
            if (entry->connected)
                entry->slot(args...);
        }
    }

    void disconnectAll() {
        for (auto& entry : core_->entries)
            entry->connected = false;
        core_->prune();
    }

    size_t slotCount() const {
        size_t count = 0;
        for (const auto& entry : core_->entries)
            count += entry->connected ? 1 : 0;
        return count;
    }
    // Raises that called no handler because they nested too deep.
    size_t droppedRaises() const { return core_->dropped; }

  private:
    struct Entry : signal_detail::SlotState {
        Slot slot;
    };
    struct Core {
        std::vector<std::shared_ptr<Entry>> entries;
        int depth = 0;
        size_t dropped = 0;

        // Disconnected handlers are removed only outside a raise, so that no
        // walk ever sees the vector change under it.
        void prune() {
            if (depth == 0)
                std::erase_if(entries, [](const auto& entry) { return !entry->connected; });
        }
    };

    std::shared_ptr<Core> core_ = std::make_shared<Core>();
};
