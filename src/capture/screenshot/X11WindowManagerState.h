#pragma once

#include <QWindow>

#include <cstdint>
#include <optional>
#include <vector>

namespace tovrin {

// What an X11 window manager records about one of our top-level windows and may drop when
// the window is withdrawn: the desktop it is on (all desktops for 0xFFFFFFFF) and its state
// atoms (above others, and so on). Read before hiding a window; written back around showing
// it again. Off X11, or for a window without a native window, it holds nothing and does
// nothing.
class X11WindowManagerState {
public:
    // The state of `window` as its properties say now.
    static X11WindowManagerState read(QWindow* window);

    // Writes the recorded properties onto the hidden window, for a window manager that reads
    // them when the window is mapped.
    void writeBeforeShow(QWindow* window) const;

    // Asks the window manager to apply the recorded desktop and states to the shown window,
    // in case it dropped them after `writeBeforeShow` while withdrawing the window.
    void requestAfterShow(QWindow* window) const;

    const std::optional<std::uint32_t>& desktop() const noexcept { return desktop_; }
    const std::optional<std::vector<std::uint32_t>>& states() const noexcept { return states_; }

private:
    std::optional<std::uint32_t> desktop_;
    std::optional<std::vector<std::uint32_t>> states_;
};

} // namespace tovrin
