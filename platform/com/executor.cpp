// Executors (see executor.h). The binding of a thread is one thread-local
// pointer; each executor's queue has its own mutex, never held while a task runs.
#include "executor.h"

#include <chrono>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace {

thread_local Executor* t_current = nullptr;

class EndingThreads {
  public:
    void add(std::thread thread, std::shared_ptr<std::atomic<bool>> returned) {
        std::vector<Entry> done;
        {
            std::lock_guard lock(mutex_);
            for (auto it = threads_.begin(); it != threads_.end();) {
                if (it->returned->load()) {
                    done.push_back(std::move(*it));
                    it = threads_.erase(it);
                } else {
                    ++it;
                }
            }
            threads_.push_back({std::move(thread), std::move(returned)});
        }
        for (Entry& e : done)
            e.thread.join();
    }
    ~EndingThreads() {
        std::vector<Entry> left;
        {
            std::lock_guard lock(mutex_);
            left.swap(threads_);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (Entry& e : left) {
            while (!e.returned->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (e.returned->load())
                e.thread.join();
            else
                e.thread.detach();
        }
    }

  private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> returned;
    };
    std::mutex mutex_;
    std::vector<Entry> threads_;
};

EndingThreads& endingThreads() {
    static EndingThreads threads;
    return threads;
}

} // namespace

void handOverEndingThread(std::thread thread, std::shared_ptr<std::atomic<bool>> returned) {
    endingThreads().add(std::move(thread), std::move(returned));
}

std::shared_ptr<Executor> Executor::current() {
    return t_current ? t_current->weak_from_this().lock() : nullptr;
}

bool Executor::isCurrent() const {
    return t_current == this;
}

size_t Executor::runPending(unsigned) {
    return 0;
}

Executor* Executor::exchangeCurrent(Executor* executor) {
    Executor* previous = t_current;
    t_current = executor;
    return previous;
}

struct ExecutorBinding::Access : Executor {
    using Executor::exchangeCurrent;
};

ExecutorBinding::ExecutorBinding(std::shared_ptr<Executor> executor)
    : executor_(std::move(executor)), previous_(Access::exchangeCurrent(executor_.get())) {}

ExecutorBinding::~ExecutorBinding() {
    Access::exchangeCurrent(previous_);
}

bool QueueExecutor::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        queue_.push_back(std::move(task));
    }
    arrived_.notify_all();
    return true;
}

size_t QueueExecutor::pump() {
    size_t ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return ran;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
        ++ran;
    }
}

size_t QueueExecutor::pumpFor(unsigned timeoutMs) {
    {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return !queue_.empty() || closed_; });
    }
    return pump();
}

size_t QueueExecutor::runPending(unsigned waitMs) {
    return isCurrent() ? pumpFor(waitMs) : 0;
}

size_t QueueExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void QueueExecutor::close() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
    }
    arrived_.notify_all();
    // The dropped tasks (and what they hold) are destroyed here, outside the lock.
}

std::shared_ptr<ThreadExecutor> ThreadExecutor::start(const std::string& name) {
    std::shared_ptr<ThreadExecutor> executor(new ThreadExecutor);
    executor->thread_ = std::thread(&ThreadExecutor::loop, executor.get(), executor->state_);
    executor->threadId_ = executor->thread_.get_id();
    pthread_setname_np(executor->thread_.native_handle(), name.substr(0, 15).c_str());
    return executor;
}

ThreadExecutor::~ThreadExecutor() {
    stop();
    if (t_current == this)
        t_current = nullptr; // the last reference went inside one of our own tasks
}

bool ThreadExecutor::post(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping)
            return false;
        state_->queue.push_back(std::move(task));
    }
    state_->arrived.notify_one();
    return true;
}

void ThreadExecutor::stop() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->queue);
    }
    state_->arrived.notify_all();
    dropped.clear();
    std::lock_guard stopLock(stopMutex_);
    if (!thread_.joinable())
        return;
    if (std::this_thread::get_id() == threadId_)
        // The loop ends by itself after the task in progress.
        handOverEndingThread(std::move(thread_), state_->returned);
    else
        thread_.join();
}

size_t ThreadExecutor::runPending(unsigned waitMs) {
    if (!isCurrent())
        return 0;
    const std::shared_ptr<State> state = state_;
    {
        std::unique_lock lock(state->mutex);
        // A stopped executor's queue stays empty: the caller waits its time out.
        state->arrived.wait_for(lock, std::chrono::milliseconds(waitMs),
                                [&] { return !state->queue.empty(); });
    }
    size_t ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(state->mutex);
            if (state->stopping || state->queue.empty())
                return ran;
            task = std::move(state->queue.front());
            state->queue.pop_front();
        }
        task();
        task = nullptr;
        ++ran;
    }
}

void ThreadExecutor::loop(ThreadExecutor* self, std::shared_ptr<State> state) {
    exchangeCurrent(self);
    for (;;) {
        Task task;
        {
            std::unique_lock lock(state->mutex);
            state->arrived.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            if (state->stopping)
                break;
            task = std::move(state->queue.front());
            state->queue.pop_front();
        }
        task();
        task = nullptr; // what the task held goes here, possibly the executor itself
    }
    exchangeCurrent(nullptr);
    state->returned->store(true);
}
