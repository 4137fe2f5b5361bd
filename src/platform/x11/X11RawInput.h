#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>

struct xcb_connection_t;
class QSocketNotifier;

namespace tovrin {

// XInput2 raw pointer events (version 2.2) of the master devices, from anywhere on the desktop:
// selected on the root window of an X connection of its own (never Qt's), read on the main
// thread when its socket becomes readable. Several subscribers share one instance; each names
// the events it wants, and the root window selects exactly their union (nothing while nobody
// subscribes). Main thread only.
class X11RawInput : public QObject {
    Q_OBJECT
public:
    // The event kinds, as mask bits.
    static constexpr std::uint32_t rawButtonPress = 1u << 15;
    static constexpr std::uint32_t rawButtonRelease = 1u << 16;
    static constexpr std::uint32_t rawMotion = 1u << 17;

    // One raw event: its kind (one of the bits above), the button of a press or release (0 for
    // motion) and the server time.
    struct Event {
        std::uint32_t kind = 0;
        std::uint32_t button = 0;
        std::uint32_t time = 0;
    };

    // Receives the events of one read that match the subscriber's mask, in the order the server
    // sent them; never called with none.
    using Handler = std::function<void(std::span<const Event> events)>;

    // Ends its subscription when destroyed (or reset); the instance may be gone by then.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();

        // Ends the subscription now.
        void reset();
        bool isActive() const noexcept { return input_ != nullptr; }

    private:
        friend class X11RawInput;
        Subscription(X11RawInput* input, std::uint64_t id);
        QPointer<X11RawInput> input_;
        std::uint64_t id_ = 0;
    };

    // Connects to the display that DISPLAY names (the one Qt's "xcb" platform uses) and checks
    // for XInput 2.2; none when the application does not draw through "xcb", the display cannot
    // be reached or the server lacks XInput 2.2.
    static std::shared_ptr<X11RawInput> open();

    ~X11RawInput() override;
    X11RawInput(const X11RawInput&) = delete;
    X11RawInput& operator=(const X11RawInput&) = delete;

    // Delivers the events of `mask` to `handler` until the subscription ends; none when the mask
    // names no event kind above or the connection has failed.
    [[nodiscard]] std::optional<Subscription> subscribe(std::uint32_t mask, Handler handler);

    // The union of the subscribers' masks, as selected on the root window.
    std::uint32_t selectedMask() const noexcept { return selected_; }

private:
    X11RawInput(xcb_connection_t* connection, std::uint32_t root, std::uint8_t opcode);
    void unsubscribe(std::uint64_t id);
    void select();
    void readEvents();
    void dispatch(std::span<const Event> events);

    struct Subscriber {
        std::uint32_t mask = 0;
        std::shared_ptr<Handler> handler;
    };

    xcb_connection_t* connection_;
    std::uint32_t root_;
    std::uint8_t opcode_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<std::uint64_t, Subscriber> subscribers_;
    std::uint64_t nextID_ = 1;
    std::uint32_t selected_ = 0;
};

} // namespace tovrin
