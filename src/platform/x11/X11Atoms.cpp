#include "platform/x11/X11Atoms.h"

#include <cstdint>

namespace tovrin {

xcb_atom_t internX11Atom(xcb_connection_t* connection, std::string_view name, X11AtomLookup lookup)
{
    const X11Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, lookup == X11AtomLookup::onlyIfExists ? 1 : 0,
            static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace tovrin
