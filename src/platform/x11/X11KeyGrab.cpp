#include "platform/x11/X11KeyGrab.h"

#include "platform/x11/X11ModifierMap.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <xcb/xcb.h>

namespace tovrin {

namespace {

// Releases the variants and waits until the server has done so: afterwards another client can
// take the key at once. Refusals are ignored (a released grab is gone either way).
void ungrabVariants(
    xcb_connection_t* connection, std::uint32_t root, std::uint8_t keyCode, const std::vector<std::uint16_t>& variants)
{
    if (variants.empty()) {
        return;
    }
    for (std::size_t i = 0; i + 1 < variants.size(); ++i) {
        xcb_ungrab_key(connection, keyCode, root, variants[i]);
    }
    // Requests are handled in order: once the last one is answered, all are done.
    const auto last = xcb_ungrab_key_checked(connection, keyCode, root, variants.back());
    std::free(xcb_request_check(connection, last));
}

} // namespace

std::vector<std::uint16_t> X11KeyGrab::lockVariants(std::uint16_t modifiers, std::uint16_t numLockMask)
{
    std::vector<std::uint16_t> variants;
    for (const std::uint16_t locks : {std::uint16_t(0), X11ModifierMap::capsLockMask, numLockMask,
             static_cast<std::uint16_t>(X11ModifierMap::capsLockMask | numLockMask)}) {
        const auto variant = static_cast<std::uint16_t>(modifiers | locks);
        if (std::find(variants.begin(), variants.end(), variant) == variants.end()) {
            variants.push_back(variant);
        }
    }
    return variants;
}

std::optional<X11KeyGrab> X11KeyGrab::grab(xcb_connection_t* connection, std::uint32_t root, std::uint8_t keyCode,
    std::uint16_t modifiers, std::uint16_t numLockMask, std::uint8_t* errorCode)
{
    std::vector<std::uint16_t> granted;
    for (const std::uint16_t variant : lockVariants(modifiers, numLockMask)) {
        // owner_events false: press and release both come to the root window, also while one of
        // the application's own windows has the focus (with true, the release would go to that
        // window and the key would seem held).
        const auto cookie
            = xcb_grab_key_checked(connection, 0, root, variant, keyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            if (errorCode) {
                *errorCode = error->error_code;
            }
            std::free(error);
            ungrabVariants(connection, root, keyCode, granted);
            return std::nullopt;
        }
        granted.push_back(variant);
    }
    return X11KeyGrab(connection, root, keyCode, modifiers, std::move(granted));
}

X11KeyGrab::X11KeyGrab(xcb_connection_t* connection, std::uint32_t root, std::uint8_t keyCode, std::uint16_t modifiers,
    std::vector<std::uint16_t> variants)
    : connection_(connection)
    , root_(root)
    , keyCode_(keyCode)
    , modifiers_(modifiers)
    , variants_(std::move(variants))
{ }

X11KeyGrab::X11KeyGrab(X11KeyGrab&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr))
    , root_(other.root_)
    , keyCode_(other.keyCode_)
    , modifiers_(other.modifiers_)
    , variants_(std::move(other.variants_))
{ }

X11KeyGrab& X11KeyGrab::operator=(X11KeyGrab&& other) noexcept
{
    if (this != &other) {
        release();
        connection_ = std::exchange(other.connection_, nullptr);
        root_ = other.root_;
        keyCode_ = other.keyCode_;
        modifiers_ = other.modifiers_;
        variants_ = std::move(other.variants_);
    }
    return *this;
}

X11KeyGrab::~X11KeyGrab()
{
    release();
}

void X11KeyGrab::release() noexcept
{
    if (connection_) {
        ungrabVariants(connection_, root_, keyCode_, variants_);
        connection_ = nullptr;
    }
}

} // namespace tovrin
