/*
 * Scripted owner of the PRIMARY selection for the reader tests. The constructor opens its own X
 * connection, makes a 1×1 input-only window, interns UTF8_STRING and INCR, takes PRIMARY, checks
 * that it holds it, and only then starts the event thread. That thread answers every
 * SelectionRequest in the single mode given at construction and, during an INCR transfer, sends
 * the next chunk each time the requestor deletes the property. The test thread sees the request
 * count through an atomic and unblocks a stall through a condition variable; the destructor wakes
 * the thread, stops it and joins it before disconnecting.
 */
#pragma once

// Another X client that owns PRIMARY: a thread of the test with a connection of its own that
// answers each request for the selection as scripted.

#include <xcb/xcb.h>

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace tovrin::test {

class SelectionOwner {
public:
    enum class Answer {
        // The text as UTF8_STRING, at once.
        utf8,
        // The text as STRING.
        string,
        // A refusal (no property).
        refuse,
        // Nothing until `release()`.
        stall,
        // The text as UTF8_STRING in chunks of `chunk` bytes (INCR).
        incremental,
    };

    // Owns PRIMARY once constructed.
    SelectionOwner(std::string text, Answer answer, std::size_t chunk = 65536)
        : text_(std::move(text))
        , answer_(answer)
        , chunk_(chunk)
        , connection_(xcb_connect(nullptr, nullptr))
    {
        // xcb_connect returns a connection object even on failure, so it is still disconnected
        // before throwing.
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            throw std::runtime_error("cannot connect to the test display");
        }
        // The window is made under the root of the first screen in the setup.
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, 0, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        utf8_ = atom("UTF8_STRING");
        incr_ = atom("INCR");
        // Setting the owner has no reply; the owner query that follows is a round trip, which also
        // sends the request, and confirms the server gave PRIMARY to this window.
        xcb_set_selection_owner(connection_, window_, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
        auto* owner = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, XCB_ATOM_PRIMARY), nullptr);
        const bool owns = owner && owner->owner == window_;
        std::free(owner);
        if (!owns) {
            xcb_disconnect(connection_);
            throw std::runtime_error("the test client did not get PRIMARY");
        }
        // The thread starts last, so run() only ever sees fully initialised members.
        thread_ = std::thread([this] { run(); });
    }

    // Release comes first: a thread blocked in a stall answer would otherwise never return, and
    // the join would hang. stop_ ends the loop within one 20 ms poll.
    ~SelectionOwner()
    {
        release();
        stop_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

    // Lets a stalled owner answer.
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }

    // Requests for the selection received so far.
    int requests() const { return requests_.load(); }

private:
    // only_if_exists is 0, so the atom is created if needed; a failed reply yields XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    }

    // The notify echoes the request's time, requestor, selection and target. A property of
    // XCB_ATOM_NONE tells the requestor the conversion was refused. It is flushed at once because
    // the event loop never flushes by itself.
    void notify(const xcb_selection_request_event_t& request, xcb_atom_t property)
    {
        xcb_selection_notify_event_t event{};
        event.response_type = XCB_SELECTION_NOTIFY;
        event.time = request.time;
        event.requestor = request.requestor;
        event.selection = request.selection;
        event.target = request.target;
        event.property = property;
        xcb_send_event(
            connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    void put(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::string_view bytes)
    {
        // Format 8 with the byte count as length; REPLACE overwrites any earlier value.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, 8,
            static_cast<std::uint32_t>(bytes.size()), bytes.data());
    }

    void answer(const xcb_selection_request_event_t& request)
    {
        // Counted before answering, so a stalled request is already visible to requests().
        ++requests_;
        switch (answer_) {
        // Both text modes answer with the text whatever target was asked for; only the property
        // type differs.
        case Answer::utf8:
            put(request.requestor, request.property, utf8_, text_);
            notify(request, request.property);
            break;
        case Answer::string:
            put(request.requestor, request.property, XCB_ATOM_STRING, text_);
            notify(request, request.property);
            break;
        case Answer::refuse:
            notify(request, XCB_ATOM_NONE);
            break;
        // A stall sends nothing, even after release: the request is dropped and the loop goes on
        // with later events.
        case Answer::stall: {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return released_; });
            break;
        }
        // INCR: the owner subscribes to property changes on the requestor's window and writes the
        // total size as one 32-bit INCR value. After the notify, the requestor deletes the
        // property to ask for data. Only one transfer is tracked, and sent_ restarts at zero.
        case Answer::incremental: {
            const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &events);
            const auto size = static_cast<std::uint32_t>(text_.size());
            xcb_change_property(
                connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr_, 32, 1, &size);
            notify(request, request.property);
            incremental_ = request;
            sent_ = 0;
            break;
        }
        }
    }

    // The requestor deleted the property: the next chunk, or the empty one that ends it.
    void nextChunk()
    {
        // Length is whatever remains, capped at chunk_; once everything is sent it is 0, which
        // writes the empty chunk that ends the transfer and clears the tracked request. Example:
        // 90,000 bytes with chunk 50,000 go out as 50,000, 40,000, then 0.
        const std::size_t length = std::min(chunk_, text_.size() - sent_);
        put(incremental_->requestor, incremental_->property, utf8_, std::string_view(text_).substr(sent_, length));
        xcb_flush(connection_);
        if (length == 0) {
            incremental_.reset();
        }
        sent_ += length;
    }

    void run()
    {
        // Every queued event is drained first, then the socket is polled for up to 20 ms, so stop_
        // is seen within that time.
        while (!stop_) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                // The top bit marks events delivered through SendEvent and is masked off before
                // the type is compared.
                const auto type = event->response_type & 0x7f;
                if (type == XCB_SELECTION_REQUEST) {
                    answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                } else if (type == XCB_PROPERTY_NOTIFY && incremental_) {
                    const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    if (change->window == incremental_->requestor && change->atom == incremental_->property
                        && change->state == XCB_PROPERTY_DELETE) {
                        nextChunk();
                    }
                }
                // Events from xcb_poll_for_event are allocated with malloc and belong to the
                // caller.
                std::free(event);
            }
            pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&descriptor, 1, 20);
        }
    }

    std::string text_;
    Answer answer_;
    std::size_t chunk_;
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    xcb_atom_t utf8_ = XCB_ATOM_NONE;
    xcb_atom_t incr_ = XCB_ATOM_NONE;
    // incremental_ and sent_ are touched only on the event thread.
    std::optional<xcb_selection_request_event_t> incremental_;
    std::size_t sent_ = 0;
    // Read from the test thread while the event thread increments it.
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_ and waited on through wake_.
    bool released_ = false;
    std::thread thread_;
};

} // namespace tovrin::test
