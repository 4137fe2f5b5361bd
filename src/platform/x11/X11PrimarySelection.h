#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace tovrin {

// Reads the PRIMARY selection (the text selected in some X client) as UTF-8 over an X
// connection of its own, into a property of a window of its own. Blocking: made, used and
// destroyed on one worker thread. Bounded in time (the caller's deadline) and size.
class X11PrimarySelection {
public:
    // The most bytes of text taken; a larger selection is `tooLarge`.
    static constexpr std::size_t maximumBytes = 300000;

    struct Result {
        enum class Kind {
            // `text` holds the selection as the owner gave it for UTF8_STRING (not yet checked to
            // be valid UTF-8).
            text,
            // Nobody owns PRIMARY.
            noOwner,
            // PRIMARY is owned by a process other than the one asked about.
            otherOwner,
            // The owner's process could not be told, there is no display, the owner refused or
            // answered another type, the deadline passed or the read was cancelled.
            failed,
            // The text is longer than `maximumBytes`.
            tooLarge,
        };
        Kind kind = Kind::failed;
        std::string text;
    };

    X11PrimarySelection() = default;
    ~X11PrimarySelection();
    X11PrimarySelection(const X11PrimarySelection&) = delete;
    X11PrimarySelection& operator=(const X11PrimarySelection&) = delete;

    // Reads PRIMARY when its owner belongs to process `processID`; gives up at `deadline` or
    // soon after `cancelled` becomes true. Connects to DISPLAY at the first read (and again
    // after the connection failed).
    Result read(
        std::int32_t processID, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& cancelled);

private:
    bool connect();
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t utf8_ = 0;
    std::uint32_t incr_ = 0;
    std::uint32_t property_ = 0;
};

} // namespace tovrin
