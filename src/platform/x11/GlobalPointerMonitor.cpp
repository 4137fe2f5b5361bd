#include "platform/x11/GlobalPointerMonitor.h"

#include "platform/x11/X11Display.h"

#include <QCursor>
#include <QPointer>

#include <cstdlib>

#include <xcb/xcb.h>

namespace tovrin {

namespace {

// Buttons 4 to 7 are the wheel's steps, not mouse buttons.
bool isWheel(std::uint32_t button)
{
    return button >= 4 && button <= 7;
}

} // namespace

GlobalPointerMonitor::GlobalPointerMonitor(std::shared_ptr<X11RawInput> input)
    : input_(std::move(input))
{ }

GlobalPointerMonitor::~GlobalPointerMonitor()
{
    remove();
}

bool GlobalPointerMonitor::install(Selection selection, Handler handler)
{
    remove();
    if (!handler || !(selection.moves || selection.buttonDowns || selection.buttonUps)) {
        return false;
    }
    if (!input_) {
        input_ = X11RawInput::open();
        if (!input_) {
            return false;
        }
    }
    // Moves need the held buttons (a move with one held is a drag), which the presses and
    // releases keep.
    std::uint32_t mask = 0;
    if (selection.moves) {
        mask |= X11RawInput::rawMotion | X11RawInput::rawButtonPress | X11RawInput::rawButtonRelease;
    }
    if (selection.buttonDowns) {
        mask |= X11RawInput::rawButtonPress;
    }
    if (selection.buttonUps) {
        mask |= X11RawInput::rawButtonPress | X11RawInput::rawButtonRelease;
    }
    handler_ = std::make_shared<Handler>(std::move(handler));
    selection_ = selection;
    subscription_ = input_->subscribe(mask, [this](std::span<const X11RawInput::Event> events) { handle(events); });
    if (!subscription_) {
        handler_.reset();
        return false;
    }
    seedHeldButtons();
    return true;
}

void GlobalPointerMonitor::remove()
{
    subscription_.reset();
    handler_.reset();
    selection_ = {};
    heldButtons_.clear();
}

bool GlobalPointerMonitor::isButtonPressed() const
{
    return !heldButtons_.empty();
}

QPointF GlobalPointerMonitor::position() const
{
    return QCursor::pos();
}

void GlobalPointerMonitor::seedHeldButtons()
{
    heldButtons_.clear();
    const auto display = X11Display::ofApplication();
    if (!display) {
        return;
    }
    auto* reply
        = xcb_query_pointer_reply(display->connection, xcb_query_pointer(display->connection, display->root), nullptr);
    if (!reply) {
        return;
    }
    const std::uint16_t mask = reply->mask;
    std::free(reply);
    const std::pair<std::uint16_t, std::uint32_t> buttons[]
        = {{XCB_BUTTON_MASK_1, 1}, {XCB_BUTTON_MASK_2, 2}, {XCB_BUTTON_MASK_3, 3}};
    for (const auto& [bit, button] : buttons) {
        if ((mask & bit) != 0) {
            heldButtons_.insert(button);
        }
    }
}

void GlobalPointerMonitor::handle(std::span<const X11RawInput::Event> events)
{
    // The handler may remove or reinstall this monitor: each event goes to the handler of the
    // installation it arrived for, and none after that ended.
    const std::shared_ptr<Handler> handler = handler_;
    for (const X11RawInput::Event& raw : events) {
        if (handler_ != handler || !handler) {
            return;
        }
        Event event;
        bool deliver = false;
        if (raw.kind == X11RawInput::rawMotion) {
            event.kind = heldButtons_.empty() ? Kind::moved : Kind::dragged;
            deliver = selection_.moves;
        } else if (isWheel(raw.button)) {
            continue;
        } else if (raw.kind == X11RawInput::rawButtonPress) {
            heldButtons_.insert(raw.button);
            event = {Kind::buttonDown, raw.button};
            deliver = selection_.buttonDowns;
        } else if (raw.kind == X11RawInput::rawButtonRelease) {
            heldButtons_.erase(raw.button);
            event = {Kind::buttonUp, raw.button};
            deliver = selection_.buttonUps;
        }
        if (deliver) {
            (*handler)(event);
        }
    }
}

} // namespace tovrin
