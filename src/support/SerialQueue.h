#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace tovrin::support {

// A named serial queue: one worker thread runs the submitted blocks one at a time, in the
// order they were submitted.
//
// - `async` returns at once; the block runs later on the worker. A block given to `async`
//   must not throw: an escaping exception ends the process, as it would leave the queue's
//   users with half-done work and no one to tell.
// - `sync` blocks the caller until the block has run on the worker, after every block
//   submitted before it, and hands back its result or rethrows its exception. Calling `sync`
//   from the queue's own worker would wait for itself forever; it ends the process instead.
//
// Destroying the queue runs the blocks still waiting, then joins the worker.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const noexcept { return name_; }

    // True when called from this queue's worker thread.
    bool isCurrent() const noexcept;

    void async(std::function<void()> block);

    template <typename F>
    std::invoke_result_t<F&> sync(F&& block)
    {
        using Result = std::invoke_result_t<F&>;
        std::packaged_task<Result()> task(std::ref(block));
        std::future<Result> result = task.get_future();
        submitAndWait([&task] { task(); });
        return result.get();
    }

private:
    void submitAndWait(std::function<void()> block);
    void run();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> blocks_;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace tovrin::support
