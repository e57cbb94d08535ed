/*
 * Stores one replaceable factory, which create calls for each new history.
 */
#include "sources/NavigationHistory.h"

namespace qv {
namespace {

NavigationHistory::Factory& factory()
{
    // Built on first use, so static initialisation order does not matter.
    static NavigationHistory::Factory instance;
    return instance;
}

} // namespace

void NavigationHistory::setFactory(Factory newFactory) { factory() = std::move(newFactory); }

std::unique_ptr<NavigationHistory> NavigationHistory::create()
{
    return factory() ? factory()() : nullptr;
}

} // namespace qv
