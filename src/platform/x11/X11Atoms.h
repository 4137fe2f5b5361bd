#pragma once

#include <cstdlib>
#include <memory>
#include <string_view>

#include <xcb/xcb.h>

namespace tovrin {

// Frees an xcb reply or error; they come from malloc.
struct X11FreeReply {
    void operator()(void* reply) const noexcept { std::free(reply); }
};

// An xcb reply that frees itself.
template <typename T>
using X11Reply = std::unique_ptr<T, X11FreeReply>;

enum class X11AtomLookup {
    // The server makes the atom when no client has yet.
    create,
    // XCB_ATOM_NONE when no client has made the atom yet: nothing can carry it then.
    onlyIfExists,
};

// The atom named `name`, or XCB_ATOM_NONE when the server gives none.
xcb_atom_t internX11Atom(
    xcb_connection_t* connection, std::string_view name, X11AtomLookup lookup = X11AtomLookup::create);

} // namespace tovrin
