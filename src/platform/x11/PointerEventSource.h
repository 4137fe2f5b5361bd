#pragma once

#include <QPointF>

#include <cstdint>
#include <functional>

namespace tovrin {

// Pointer events from anywhere on the desktop, this program's own windows included, as quick
// capture watches them. Main thread only; the handler runs on the main thread.
class PointerEventSource {
public:
    // What happened: a move with no button held, a move with a button held, a button pressed
    // or released (wheel steps are not button events).
    enum class Kind { moved, dragged, buttonDown, buttonUp };

    struct Event {
        Kind kind = Kind::moved;
        // The button of a press or release (1 left, 2 middle, 3 right, 8 and up others); 0 for moves.
        std::uint32_t button = 0;
    };

    // Which events to watch.
    struct Selection {
        bool moves = false;
        bool buttonDowns = false;
        bool buttonUps = false;
        bool operator==(const Selection&) const = default;
    };

    using Handler = std::function<void(const Event& event)>;

    virtual ~PointerEventSource() = default;

    // Starts delivering the selected events to `handler`, replacing what was watched before;
    // false when nothing could be watched (no display, no raw input), and then nothing is.
    virtual bool install(Selection selection, Handler handler) = 0;
    // Stops delivering; nothing when nothing is watched.
    virtual void remove() = 0;
    // Whether any mouse button is held now, as far as the source knows.
    virtual bool isButtonPressed() const = 0;
    // The pointer position now, in Qt's global logical coordinates.
    virtual QPointF position() const = 0;
};

} // namespace tovrin
