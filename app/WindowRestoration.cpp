/*
 * Carries window states between runs through QSettings, using one map of functions that reopen a
 * window, to be filled before restoreWindows() runs, and one of functions that report an open
 * window's state.
 */
#include "app/WindowRestoration.h"

#include <QSettings>

#include <map>

namespace qv {

namespace {

const QString kGroup = QStringLiteral("WindowRestoration");

struct Registry {
    std::map<QString, WindowRestoration::Restorer> restorers;
    std::map<QString, WindowRestoration::Encoder> open;
};

Registry& registry()
{
    static Registry shared;
    return shared;
}

} // namespace

void WindowRestoration::registerRestorer(const QString& identifier, Restorer restorer)
{
    registry().restorers[identifier] = std::move(restorer);
}

void WindowRestoration::windowDidOpen(const QString& identifier, Encoder encoder)
{
    registry().open[identifier] = std::move(encoder);
}

void WindowRestoration::windowDidClose(const QString& identifier)
{
    registry().open.erase(identifier);
}

bool WindowRestoration::isOpen(const QString& identifier)
{
    return registry().open.count(identifier) != 0;
}

void WindowRestoration::saveOpenWindows()
{
    QSettings settings;
    settings.remove(kGroup);
    settings.beginGroup(kGroup);
    // An encoder must not close its window, since erasing the entry being visited would invalidate
    // this loop.
    for (const auto& [identifier, encoder] : registry().open)
        if (encoder)
            settings.setValue(identifier, encoder());
    settings.endGroup();
    settings.sync();
}

void WindowRestoration::restoreWindows()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    std::map<QString, QVariantMap> saved;
    for (const QString& identifier : settings.childKeys())
        saved[identifier] = settings.value(identifier).toMap();
    settings.endGroup();
    // The states are copied and the group removed before a restorer runs, so a state whose kind
    // has no restorer is dropped as well.
    settings.remove(kGroup);
    for (const auto& [identifier, state] : saved)
        if (auto found = registry().restorers.find(identifier); found != registry().restorers.end() && found->second)
            found->second(state);
}

} // namespace qv
