#pragma once

#include <functional>
#include <memory>

namespace tovrin {

// A cancellation flag shared by the party that cancels and the operations that wait.
// Copies share one state. A default-constructed token can be cancelled like any other.
// Confined to the thread that uses it (the main thread for the actors).
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const noexcept;

    // Runs `action` once when the token is cancelled (at once when it already is), until
    // the returned registration is destroyed. Waits use it to end early.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&&) noexcept = default;
        Registration& operator=(Registration&&) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

    private:
        friend class CancelToken;
        struct State;
        std::weak_ptr<State> state_;
        unsigned long long id_ = 0;
        void reset();
    };
    [[nodiscard]] Registration onCancel(std::function<void()> action) const;

private:
    std::shared_ptr<Registration::State> state_;
};

} // namespace tovrin
