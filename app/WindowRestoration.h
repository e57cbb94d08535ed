#pragma once
// Windows that were open when the application quit come back at the next
// start with what they held. A window kind registers how to reopen itself
// from a saved state; while one is open it tells us how to ask for its state.
// States live in the settings under "WindowRestoration/<identifier>" and are
// forgotten once restored.

#include <QString>
#include <QVariantMap>

#include <functional>

namespace qv {

class WindowRestoration {
public:
    using Encoder = std::function<QVariantMap()>;
    using Restorer = std::function<void(const QVariantMap& state)>;

    static void registerRestorer(const QString& identifier, Restorer restorer);
    static void windowDidOpen(const QString& identifier, Encoder encoder);
    static void windowDidClose(const QString& identifier);
    static bool isOpen(const QString& identifier);

    // At quit: the states of the windows open now, replacing older ones.
    static void saveOpenWindows();
    // At start: reopens each saved window whose kind is registered.
    static void restoreWindows();
};

} // namespace qv
