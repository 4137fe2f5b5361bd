#pragma once

// Scripted collaborators of the quick capture service: the pointer, the clock, the application
// in front, the screens, the reader and the screenshot module.

#include "capture/quick/KVTQuickCaptureService.h"
#include "capture/quick/gestures/GestureSamples.h"

#include <coroutine>

#include <deque>
#include <memory>
#include <vector>

namespace tovrin::test {

// A pointer source the test drives.
class ScriptedPointer : public PointerEventSource {
public:
    // Every attempt is counted, refused ones too; a refusal keeps any earlier selection and
    // handler.
    bool install(Selection selection, Handler handler) override
    {
        ++installs;
        if (refuse) {
            return false;
        }
        selection_ = selection;
        handler_ = std::move(handler);
        return true;
    }
    void remove() override
    {
        // Removal clears the selection, so later sends deliver nothing until the next install.
        ++removals;
        selection_.reset();
        handler_ = nullptr;
    }
    bool isButtonPressed() const override { return buttonHeld; }
    QPointF position() const override { return at; }

    // Delivers an event when the installed selection asks for it.
    void send(Kind kind, std::uint32_t button = 0)
    {
        // With nothing installed, every event is dropped.
        if (!selection_ || !handler_) {
            return;
        }
        // Moves and drags are gated by moves, button downs by buttonDowns, and every other kind by
        // buttonUps.
        const bool wanted = kind == Kind::moved || kind == Kind::dragged ? selection_->moves
            : kind == Kind::buttonDown                                   ? selection_->buttonDowns
                                                                         : selection_->buttonUps;
        if (wanted) {
            // The handler is copied before the call, so a handler that calls remove() does not
            // destroy the function while it is still running.
            auto handler = handler_;
            handler({kind, button});
        }
    }
    void moveTo(QPointF point)
    {
        at = point;
        // While a button is held, a move is sent as a drag.
        send(buttonHeld ? Kind::dragged : Kind::moved);
    }
    void press(std::uint32_t button = 1)
    {
        // buttonHeld changes before the event, so isButtonPressed already agrees with it inside
        // the handler.
        buttonHeld = true;
        send(Kind::buttonDown, button);
    }
    void release(std::uint32_t button = 1)
    {
        buttonHeld = false;
        send(Kind::buttonUp, button);
    }
    const std::optional<Selection>& selection() const noexcept { return selection_; }

    QPointF at{100, 100};
    bool buttonHeld = false;
    bool refuse = false;
    int installs = 0;
    int removals = 0;

private:
    std::optional<Selection> selection_;
    Handler handler_;
};

// A reader whose reads wait until the test answers them; an answer resumes the read at once.
class ScriptedReader : public KVTSelectedTextReader {
public:
    struct Read {
        std::int32_t processID = 0;
        CancelFlag cancelled;
        std::optional<KVTTextSelection> answer;
        std::coroutine_handle<> waiter;
    };

    // Each read is queued in pending with its process ID and cancel flag; the coroutine suspends
    // until answer() supplies its result.
    QCoro::Task<KVTTextSelection> read(std::int32_t processID, CancelFlag cancelled) override
    {
        auto read = std::make_shared<Read>();
        read->processID = processID;
        read->cancelled = std::move(cancelled);
        pending.push_back(read);
        // A named awaiter: g++ 12 destroys a temporary one in a co_await twice.
        Awaiter awaiter{read};
        KVTTextSelection answer = co_await awaiter;
        co_return answer;
    }
    // Answers the oldest read.
    void answer(KVTTextSelection selection)
    {
        auto read = pending.front();
        pending.pop_front();
        read->answer = std::move(selection);
        if (read->waiter) {
            std::exchange(read->waiter, nullptr).resume();
        }
    }
    std::deque<std::shared_ptr<Read>> pending;

private:
    struct Awaiter {
        std::shared_ptr<Read> read;
        // A read whose answer is already set does not suspend at all.
        bool await_ready() const noexcept { return read->answer.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { read->waiter = handle; }
        KVTTextSelection await_resume() { return *read->answer; }
    };
};

// A screenshot module that records its sessions.
struct RecordedScreenshots {
    struct Session {
        QRectF bounds;
        QPointF point;
        KVTCaptureInitialSelectionStyle style;
        std::function<void(KVTScreenCaptureResult)> completion;
    };
    std::vector<Session> sessions;
    bool active = false;
    int cancels = 0;
    std::vector<QString> failures;

    // Three functions make up the port: start records the session and marks it active, the second
    // reports whether one is active, and cancel counts every call but finishes only an active
    // session as cancelled.
    KVTQuickCaptureService::Screenshot port()
    {
        return {[this](const QRectF& bounds, const QPointF& point, KVTCaptureInitialSelectionStyle style,
                    std::function<void(KVTScreenCaptureResult)> completion) {
                    sessions.push_back({bounds, point, style, std::move(completion)});
                    active = true;
                },
            [this] { return active; },
            [this] {
                ++cancels;
                if (active) {
                    finish(KVTScreenCaptureResult::cancelled());
                }
            }};
    }
    // Only the latest session is completed. active is cleared before its completion runs, so the
    // completion already sees no active session.
    void finish(KVTScreenCaptureResult result)
    {
        active = false;
        auto completion = sessions.back().completion;
        completion(std::move(result));
    }
};

// A service wired to scripted collaborators, with a clock the test moves.
struct ServiceHarness {
    // Shared with the service, so the test keeps driving the same objects that the service holds.
    std::shared_ptr<ScriptedPointer> pointer = std::make_shared<ScriptedPointer>();
    std::shared_ptr<ScriptedReader> reader = std::make_shared<ScriptedReader>();
    RecordedScreenshots screenshots;
    double clock = 100;
    std::optional<std::int32_t> frontmost = 4242;
    // Two screens side by side: x 0 to 1279 and x 1280 to 2303.
    QList<QRect> screens{QRect(0, 0, 1280, 800), QRect(1280, 0, 1024, 768)};
    std::vector<std::pair<std::string, QDateTime>> collected;
    int settingsOpened = 0;
    std::unique_ptr<KVTQuickCaptureService> service;

    // The service is destroyed first, then every read still pending is answered unavailable, so no
    // reader coroutine is left suspended.
    ~ServiceHarness()
    {
        service.reset();
        while (!reader->pending.empty()) {
            reader->answer(KVTTextSelection::unavailable());
        }
    }
    ServiceHarness(const ServiceHarness&) = delete;
    ServiceHarness& operator=(const ServiceHarness&) = delete;

    ServiceHarness()
    {
        KVTQuickCaptureService::Collaborators c;
        c.pointer = pointer;
        c.uptime = [this] { return clock; };
        // A fixed time, so that collect results can be compared exactly.
        c.now = [] { return QDateTime(QDate(2026, 12, 14), QTime(21, 0), Qt::UTC); };
        c.frontmostProcessID = [this] { return frontmost; };
        c.screenFrames = [this] { return screens; };
        c.reader = reader;
        c.screenshot = screenshots.port();
        // The three texts are joined with bars so a test can compare them as one string.
        c.failurePresenter = [this](const QString& text, const QString& informative, const QString& button) {
            screenshots.failures.push_back(text + "|" + informative + "|" + button);
        };
        service = std::make_unique<KVTQuickCaptureService>(std::move(c));
        service->onCollectText
            = [this](const std::string& text, const QDateTime& at) { collected.emplace_back(text, at); };
        service->onOpenSensitivitySettings = [this] { ++settingsOpened; };
    }

    // Moves the pointer along the stroke, the clock following its times (relative to now).
    // True when a read started.
    bool draw(const Stroke& stroke)
    {
        // Stroke times are rebased onto the current clock; the first move that starts a read ends
        // the stroke early.
        const double start = clock;
        const double first = stroke.front().time;
        for (const auto& sample : stroke) {
            clock = start + (sample.time - first);
            pointer->moveTo({sample.point.x, sample.point.y});
            if (service->isReading()) {
                return true;
            }
        }
        return false;
    }

    // A circle around (cx, cy) drawn in about half a second, a sample every 17 ms.
    bool drawCircle(double cx = 400, double cy = 300)
    {
        // The clock first moves one second on, past the 0.8 s cool-down that closing the card
        // sets; the ellipse has 31 samples over 0.51 s.
        clock += 1;
        return draw(ellipse(cx, cy, 60, 40, 31, 0.51, 0));
    }
};

} // namespace tovrin::test
