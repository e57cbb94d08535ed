#pragma once
// The names of an item list's rows, sorted by their starts and by their ends,
// to tell a row how much of its name it shares with the nearest other names:
// what a middle cut must keep so that two rows never read alike. Built once
// for a list's names, when a row's name first needs a cut.

#include "platform/layers/MiddleCut.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class ITNameNeighbours {
public:
    explicit ITNameNeighbours(std::vector<std::string> names);

    // The longest start and end `name` shares with any other name of the list
    // (names equal to it are no other), in UTF-16 units; -1 for none.
    SharedNameParts sharedParts(const std::string& name) const;

private:
    std::vector<std::string> names_;
    // Indexes of names_, sorted by the names read backwards.
    std::vector<uint32_t> byEnd_;
};

} // namespace qv
