#include "support/SerialQueue.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace tovrin::support {

SerialQueue::SerialQueue(std::string name)
    : name_(std::move(name))
{
    worker_ = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes: keep the last part of a reverse-DNS label
    // ("kvt-cursor" of "com.zentrovia.Tovrin.kvt-cursor").
    std::string threadName = name_.substr(name_.find_last_of('.') + 1).substr(0, 15);
    pthread_setname_np(worker_.native_handle(), threadName.c_str());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (isCurrent()) {
        // The last owner let go from inside one of its own blocks: the worker cannot join
        // itself, and it must not outlive the members it uses.
        std::fprintf(stderr, "SerialQueue %s destroyed from its own worker\n", name_.c_str());
        std::abort();
    }
    worker_.join();
}

bool SerialQueue::isCurrent() const noexcept
{
    return std::this_thread::get_id() == worker_.get_id();
}

void SerialQueue::async(std::function<void()> block)
{
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

void SerialQueue::submitAndWait(std::function<void()> block)
{
    if (isCurrent()) {
        std::fprintf(stderr, "SerialQueue %s: sync called from its own worker\n", name_.c_str());
        std::abort();
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        block();
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !blocks_.empty(); });
            if (blocks_.empty()) {
                return;
            }
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        try {
            block();
        } catch (...) {
            std::fprintf(stderr, "SerialQueue %s: a block ended with an exception\n", name_.c_str());
            std::abort();
        }
    }
}

} // namespace tovrin::support
