#pragma once
// A deletion consent as one act holds it: what a single removal (4) or a
// deletion request (5, 8) may do, taken when its call is read and carried
// with the act while it waits for its turn. It holds to what the question
// it was consented under counted at its path, and a later refused or
// dismissed deletion question ends it before it begins. Nothing a later
// question answers widens it.

#include "helper/CountedEntry.h"

#include <functional>
#include <optional>
#include <string>

namespace qv {

struct DeletionConsent {
    // What the question counted of the entry at the act's path; empty: it
    // counted nothing there, and nothing binds the act.
    std::optional<CountedEntry> counted;
    // Whether the consent still stands (HelperConsent::stillStands). Empty
    // for the inner helper's own protocol calls, which no question governs,
    // so nothing a question answers ends them.
    std::function<bool()> stillStands;

    // Asked as the act at `path` begins: false (logged) when a later no
    // ended it. It then touches nothing and answers as a refused act does.
    bool standsAsItBegins(const std::string& path) const;
};

} // namespace qv
