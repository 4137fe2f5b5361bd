/*
 * Keeps the state every copy of a CancelToken shares: a cancelled flag, a counter for registration
 * IDs and the pending actions keyed by ID. onCancel stores an action under a fresh ID and returns
 * a Registration that holds a weak reference and that ID. Destroying or reassigning that
 * registration erases the entry; cancel runs every stored action once. The weak reference lets a
 * registration outlive every token without keeping the state alive.
 */
#include "support/CancelToken.h"

#include <map>
#include <utility>

namespace tovrin {

struct CancelToken::Registration::State {
    bool cancelled = false;
    // IDs start at 1 and reset() sets id_ to 0, so erasing the ID of an empty registration matches
    // no action.
    unsigned long long nextID = 1;
    std::map<unsigned long long, std::function<void()>> actions;
};

CancelToken::CancelToken()
    : state_(std::make_shared<Registration::State>())
{ }

void CancelToken::cancel() const
{
    if (state_->cancelled) {
        return;
    }
    state_->cancelled = true;
    // An action may drop other registrations (or its own) while it runs: take them out first.
    auto actions = std::exchange(state_->actions, {});
    // std::map sorts by ID, so actions run in the order they were registered.
    for (auto& [id, action] : actions) {
        action();
    }
}

bool CancelToken::isCancelled() const noexcept
{
    return state_->cancelled;
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> action) const
{
    Registration registration;
    if (state_->cancelled) {
        action();
        return registration;
    }
    registration.state_ = state_;
    registration.id_ = state_->nextID++;
    state_->actions.emplace(registration.id_, std::move(action));
    return registration;
}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

CancelToken::Registration::~Registration()
{
    reset();
}

void CancelToken::Registration::reset()
{
    if (auto state = state_.lock()) {
        state->actions.erase(id_);
    }
    state_.reset();
    id_ = 0;
}

} // namespace tovrin
