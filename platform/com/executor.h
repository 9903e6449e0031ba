// Executors: where an object's calls run. A thread may be bound to one
// executor (Executor::current()); a sink advised on such a thread belongs to
// that executor. A raise on the owner's thread calls the sink directly (and
// re-entrantly); a raise from any other thread posts the call to the owner's
// queue and returns at once, so no thread ever waits for another's loop.
//
// - ThreadExecutor: a thread of its own with its loop; stops (and joins) when
//   the last reference goes or stop() is called; tasks still queued then are
//   destroyed unrun.
// - QueueExecutor: a queue that its thread pumps (tests; hosts with their own
//   loop). Bind it to the pumping thread with ExecutorBinding.
// - A user-interface loop plugs in the same way: an Executor whose post()
//   hands the task to that loop, bound with ExecutorBinding on the loop's
//   thread when the loop starts.
//
// post() is thread-safe on every executor; a task runs exactly once or is
// destroyed unrun when the executor stops first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class Executor : public std::enable_shared_from_this<Executor> {
  public:
    using Task = std::function<void()>;

    virtual ~Executor() = default;
    // Queues the task; false when the executor takes no more tasks.
    virtual bool post(Task task) = 0;

    // The executor bound to the calling thread, or null (a thread without one
    // calls and is called directly, like a free-threaded object).
    static std::shared_ptr<Executor> current();
    bool isCurrent() const;
    // On the executor's own thread: waits up to waitMs for a task, then runs
    // the queued ones (a loop pumped from inside one of its own tasks, as a
    // message loop is during a long call); answers how many ran. 0 at once
    // on another thread or once the executor stopped; an executor that
    // cannot be pumped (a user-interface loop) answers 0 without waiting.
    virtual size_t runPending(unsigned waitMs);

  protected:
    // Binds `executor` to the calling thread and answers the previous binding.
    static Executor* exchangeCurrent(Executor* executor);
};

// Binds an executor to the calling thread for the binding's lifetime
// (restoring the previous one after); holds a reference to it meanwhile.
class ExecutorBinding {
  public:
    explicit ExecutorBinding(std::shared_ptr<Executor> executor);
    ~ExecutorBinding();
    ExecutorBinding(const ExecutorBinding&) = delete;
    ExecutorBinding& operator=(const ExecutorBinding&) = delete;

  private:
    struct Access;
    std::shared_ptr<Executor> executor_;
    Executor* previous_;
};

class QueueExecutor final : public Executor {
  public:
    bool post(Task task) override;
    // Runs queued tasks, including those posted while it runs, until the
    // queue is empty; answers how many ran.
    size_t pump();
    // Waits up to timeoutMs for a task, then pumps; answers how many ran.
    size_t pumpFor(unsigned timeoutMs);
    size_t pending() const;
    // Takes no more tasks and destroys the queued ones.
    void close();
    size_t runPending(unsigned waitMs) override;

  private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Task> queue_;
    bool closed_ = false;
};

// A thread whose last task ended its owner from inside it cannot be joined
// there: it is handed over here instead of being detached, with a flag its
// function sets as it returns. Handed-over threads whose flag is set are
// joined at the next hand-over and when the program ends, so that none is
// still ending while the program's last checks (the leak checker's among
// them) run; one that has not returned within a second then is left to end.
void handOverEndingThread(std::thread thread, std::shared_ptr<std::atomic<bool>> returned);

class ThreadExecutor final : public Executor {
  public:
    // The executor and its running thread (named for debuggers, at most 15 characters).
    static std::shared_ptr<ThreadExecutor> start(const std::string& name);
    ~ThreadExecutor() override;

    bool post(Task task) override;
    // Ends the loop after the task in progress and joins the thread (from the
    // executor's own thread: ends the loop after the current task, without joining).
    void stop();
    std::thread::id threadId() const { return threadId_; }
    size_t runPending(unsigned waitMs) override;

  private:
    // The loop's state, shared with the thread so that the last reference may
    // go on the executor's own thread.
    struct State {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<Task> queue;
        bool stopping = false;
        std::shared_ptr<std::atomic<bool>> returned = std::make_shared<std::atomic<bool>>(false);
    };
    ThreadExecutor() = default;
    static void loop(ThreadExecutor* self, std::shared_ptr<State> state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
    std::thread::id threadId_;
    std::mutex stopMutex_;
};
