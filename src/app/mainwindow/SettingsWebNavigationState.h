#pragma once

#include <QMetaType>
#include <QString>

namespace tovrin {

// Where the hosted page stands, as the main window shows it: loading (the loading view covers
// the page), ready (the page takes input) or failed with the text shown to the user.
struct SettingsWebNavigationState {
    enum class Kind { loading, ready, failed };

    Kind kind = Kind::loading;
    // The failure's text; empty unless failed.
    QString message;

    static SettingsWebNavigationState loading() { return {Kind::loading, {}}; }
    static SettingsWebNavigationState ready() { return {Kind::ready, {}}; }
    static SettingsWebNavigationState failed(QString text) { return {Kind::failed, std::move(text)}; }

    friend bool operator==(const SettingsWebNavigationState&, const SettingsWebNavigationState&) = default;
};

} // namespace tovrin

Q_DECLARE_METATYPE(tovrin::SettingsWebNavigationState)
