/*
 * sleepFor fixes a deadline on the chosen clock, then awaits one bounded ChunkWait after another
 * until the deadline passes or the token is cancelled. Each ChunkWait arms either a timerfd on
 * CLOCK_BOOTTIME watched by a QSocketNotifier or a single-shot precise QTimer, and also registers
 * with the cancel token. Whichever comes first calls finish, which disarms the timer and posts the
 * sleeper's resumption. The shared State is held by the awaiter and by the posted call, so it
 * lives until the resumption has run.
 */
#include "support/SleepFor.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <memory>

namespace tovrin::support {

namespace {

using Nanoseconds = std::chrono::nanoseconds;

// The longest single wait; a longer sleep is a loop of these.
constexpr Nanoseconds maximumChunk = std::chrono::hours(24);
// Sleeps are bounded so that deadlines stay far from overflowing.
constexpr std::chrono::milliseconds longestSleep = std::chrono::hours(24 * 365 * 100);

// CLOCK_BOOTTIME keeps counting through system suspend, and CLOCK_MONOTONIC does not.
clockid_t clockID(SleepClock clock)
{
    return clock == SleepClock::continuous ? CLOCK_BOOTTIME : CLOCK_MONOTONIC;
}

Nanoseconds now(SleepClock clock)
{
    timespec time{};
    clock_gettime(clockID(clock), &time);
    // Folds the timespec into one nanosecond count, which is what the deadline arithmetic in
    // sleepFor works on.
    return std::chrono::seconds(time.tv_sec) + Nanoseconds(time.tv_nsec);
}

// One wait of at most `maximumChunk`: ends when its timer fires or the token is cancelled, and
// resumes the sleeper by a posted call either way, exactly once.
class ChunkWait {
public:
    ChunkWait(Nanoseconds duration, SleepClock clock, CancelToken cancel)
        : state_(std::make_shared<State>())
        , duration_(duration)
        , clock_(clock)
        , cancel_(std::move(cancel))
    { }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> sleeper)
    {
        state_->sleeper = sleeper;
        state_->start(duration_, clock_);
        // Registered last: a token cancelled meanwhile finishes the wait at once.
        std::weak_ptr<State> weak = state_;
        // The state is captured weakly, so the token, which keeps this action until cancel or
        // until the registration goes, does not keep the wait's state alive.
        state_->registration = cancel_.onCancel([weak] {
            if (auto state = weak.lock()) {
                state->finish();
            }
        });
    }
    void await_resume() const noexcept { }

private:
    // Derives from enable_shared_from_this so that finish can hand a strong reference to the
    // posted resumption.
    struct State : std::enable_shared_from_this<State> {
        std::coroutine_handle<> sleeper;
        bool finished = false;
        // Context of the posted resumption, on the sleeper's thread.
        QObject context;
        std::unique_ptr<QTimer> timer;
        int timerFD = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        CancelToken::Registration registration;

        ~State()
        {
            // The notifier is destroyed before its descriptor is closed, so it never watches a
            // closed descriptor.
            notifier.reset();
            if (timerFD >= 0) {
                ::close(timerFD);
            }
        }

        void start(Nanoseconds duration, SleepClock clock)
        {
            // A continuous sleep falls back to the Qt timer when the timerfd cannot be created or
            // armed.
            if (clock == SleepClock::continuous && startTimerFD(duration)) {
                return;
            }
            // Rounding up keeps the timer from firing before the chunk ends: 1.2 ms becomes 2 ms,
            // and a zero chunk still waits 1 ms.
            const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(duration);
            timer = std::make_unique<QTimer>();
            timer->setTimerType(Qt::PreciseTimer);
            timer->setSingleShot(true);
            QObject::connect(timer.get(), &QTimer::timeout, &context, [this] { finish(); });
            // The cast is safe because a chunk is at most 24 hours, which is 86,400,000 ms and
            // well within int.
            timer->start(static_cast<int>(std::max<std::int64_t>(1, milliseconds.count())));
        }

        bool startTimerFD(Nanoseconds duration)
        {
            // The descriptor is non-blocking, so the read in the handler cannot stall the event
            // loop.
            timerFD = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
            if (timerFD < 0) {
                return false;
            }
            // A zero value would disarm the timer instead of firing it.
            const auto count = std::max<std::int64_t>(1, duration.count());
            itimerspec spec{};
            // Splits the count into seconds and nanoseconds: 1,500,000,000 ns becomes 1 s and
            // 500,000,000 ns. Flags of 0 make it a time relative to now.
            spec.it_value.tv_sec = static_cast<time_t>(count / 1'000'000'000);
            spec.it_value.tv_nsec = static_cast<long>(count % 1'000'000'000);
            if (::timerfd_settime(timerFD, 0, &spec, nullptr) != 0) {
                ::close(timerFD);
                timerFD = -1;
                return false;
            }
            notifier = std::make_unique<QSocketNotifier>(timerFD, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &context, [this] {
                std::uint64_t expirations = 0;
                // Reading takes the expiration count so that the descriptor stops reporting
                // readable; the count itself is not used.
                [[maybe_unused]] const auto bytes = ::read(timerFD, &expirations, sizeof expirations);
                finish();
            });
            return true;
        }

        void finish()
        {
            // Both the timer and the cancel action may call finish, and this flag makes the
            // sleeper resume only once.
            if (finished) {
                return;
            }
            finished = true;
            if (timer) {
                timer->stop();
            }
            if (notifier) {
                // Disabling the notifier keeps it from activating again before the state is
                // destroyed.
                notifier->setEnabled(false);
            }
            QMetaObject::invokeMethod(
                &context, [self = shared_from_this()] { self->sleeper.resume(); }, Qt::QueuedConnection);
        }
    };

    std::shared_ptr<State> state_;
    Nanoseconds duration_;
    SleepClock clock_;
    CancelToken cancel_;
};

} // namespace

QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancelToken cancel, SleepClock clock)
{
    // Negative durations count as zero, and long ones are capped at about a century, so now plus
    // the duration stays well inside the nanosecond range.
    const Nanoseconds deadline = now(clock) + std::clamp(duration, std::chrono::milliseconds(0), longestSleep);
    for (;;) {
        // Checked again after every chunk, so a chunk that cancellation ended returns false here.
        if (cancel.isCancelled()) {
            co_return false;
        }
        // The remaining time is recomputed from the clock after each chunk, so an early or late
        // wake is corrected. A 30-hour sleep waits 24 hours, then about 6.
        const Nanoseconds remaining = deadline - now(clock);
        if (remaining <= Nanoseconds(0)) {
            co_return true;
        }
        co_await ChunkWait(std::min(remaining, maximumChunk), clock, cancel);
    }
}

} // namespace tovrin::support
