#pragma once
// The words of the score: the congratulation in the scope bar and the text
// shared for the current streak (both only from 5 GB on, in the given math
// base), and the about window's text for the total (any size). Null when
// there is nothing to say.

#include <QString>

#include <cstdint>

namespace qv::app {

class ScoreMessageFactory {
public:
    static constexpr double kThresholdGigabytes = 5.0;

    static QString factoryScopeMessageForRecoveredBytes(uint64_t bytes, uint32_t sizeMathBase);
    static QString factoryShareMessageForRecoveredBytes(uint64_t bytes, uint32_t sizeMathBase);
    static QString factoryAboutShareMessageForTotalRecoveredBytes(uint64_t bytes, uint32_t sizeMathBase);
};

} // namespace qv::app
