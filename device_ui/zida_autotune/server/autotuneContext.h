// One server context per IAutotune object: a thread of its own (a
// ThreadExecutor) that owns the object's server state (its library objects,
// the hidden dispatcher form, the status window and the module-level values
// of the tunes), so that every object keeps the "one process per object"
// of the server while many live in one process. Every client call runs on
// the context's thread (call(): directly when made there, else posted and
// waited for) and gives back its result or its VbError; a tune keeps the
// thread from the dispatcher's timer to its final status and pumps the
// queue while it waits, so calls are served between two of its steps.
//
// The context ends on its own loop, never with one of its calls on the
// stack: once end() has been asked (the last reference to the object went)
// the loop, back at its top, tears the state down on the thread (the
// destruction's trace entry, the window and the form unloaded) and stops.
// Timers run on the tune clock (tuneTime.h) and post their tasks to the
// context's queue. Once the state is gone the loop runs the ended notice,
// if one is still set: the object's holders learn that nothing more comes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "Kestrune.h"
#include "executor.h"
#include "tuneTime.h"
#include "vbcompat.h"

class AutotuneServerState;

class AutotuneContext : public std::enable_shared_from_this<AutotuneContext> {
  public:
    // Starts the thread; `makeState` runs on it first (the object's
    // construction), its error is answered by failure().
    static std::shared_ptr<AutotuneContext>
    start(std::function<std::unique_ptr<AutotuneServerState>(AutotuneContext&)> makeState);
    ~AutotuneContext();
    AutotuneContext(const AutotuneContext&) = delete;
    AutotuneContext& operator=(const AutotuneContext&) = delete;

    // The construction's error (number 0 when it succeeded); read after start().
    const VbError& failure() const { return failure_; }

    // Runs `work` on the context's thread; S_OK, or the raised error's
    // HRESULT with the error kept as the calling thread's error info.
    HRESULT call(const std::function<void(AutotuneServerState&)>& work);
    // Queues a task on the context's thread; false once it takes none.
    bool post(std::function<void()> task);
    // A task on the context's thread `milliseconds` of the tune clock from
    // now (not scaled here); an id for cancel().
    uint64_t after(uint32_t milliseconds, std::function<void()> task);
    void cancel(uint64_t timer);
    bool onThread() const;
    // The state, on the context's thread only.
    AutotuneServerState& state() { return *state_; }

    // The object is gone: the loop ends at its top. endAndWait, from any
    // other thread, also waits until the state is torn down (on the
    // context's own thread it only asks).
    void end();
    void endAndWait();

    // Run on the context's thread when its loop has ended, unless cleared
    // (an empty function) before; clearing waits for a notice in progress,
    // so what the notice uses may go once the clearing returns. A notice
    // must not clear itself.
    void setEndedNotice(std::function<void()> notice);

    // Contexts whose thread still runs, and a wait for none (tests).
    static int running();
    static bool waitUntilAllEnded(unsigned timeoutMs);

  private:
    AutotuneContext() = default;
    void loop();

    std::shared_ptr<ThreadExecutor> executor_;
    std::unique_ptr<TuneTimers> timers_;
    std::unique_ptr<AutotuneServerState> state_;
    VbError failure_;
    std::atomic<bool> ending_{false};
    std::mutex noticeMutex_; // guards endedNotice_ and is held while it runs
    std::function<void()> endedNotice_;
    std::promise<void> ended_; // set once the state is gone and the loop ends
    std::shared_future<void> endedFuture_ = ended_.get_future().share();
};
