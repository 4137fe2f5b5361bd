#pragma once

#include "platform/x11/PointerEventSource.h"
#include "platform/x11/X11RawInput.h"

#include <memory>
#include <optional>
#include <set>

namespace tovrin {

// The pointer events of the whole desktop on X11: XInput2 raw motion and button events of the
// master devices through a shared `X11RawInput`, the held buttons tracked from the raw presses
// and releases (seeded from the server when watching starts), the position read from Qt.
// Main thread only.
class GlobalPointerMonitor : public PointerEventSource {
public:
    // A monitor on `input`; with none it opens raw input of its own when it first installs
    // (and tries again at each install while that fails).
    explicit GlobalPointerMonitor(std::shared_ptr<X11RawInput> input = nullptr);
    ~GlobalPointerMonitor() override;

    bool install(Selection selection, Handler handler) override;
    void remove() override;
    bool isButtonPressed() const override;
    QPointF position() const override;

    // Whether raw events are being received.
    bool isInstalled() const noexcept { return subscription_.has_value(); }

private:
    void handle(std::span<const X11RawInput::Event> events);
    // The buttons the server reports held now (buttons 1–3 of the pointer's state).
    void seedHeldButtons();

    std::shared_ptr<X11RawInput> input_;
    std::optional<X11RawInput::Subscription> subscription_;
    Selection selection_;
    std::shared_ptr<Handler> handler_;
    std::set<std::uint32_t> heldButtons_;
};

} // namespace tovrin
