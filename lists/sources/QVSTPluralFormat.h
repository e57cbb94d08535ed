#pragma once
// The least of the application's plural formatting that the gauge needs: each
// "#" followed by a bracketed, comma-separated list of noun forms, such as
// "#[file,files]", becomes the form that the language's plural rule picks for
// the next number. The application installs its own rule for the user's
// language; until then English (one form for exactly 1, another for the rest)
// applies.
//
// A list with another count of forms than the rule has is a fault of the
// translation, not of the program: it is logged and the last form is used.

#include <QString>

#include <functional>
#include <vector>

namespace qv {

struct PluralRule {
    size_t formCount = 2;
    // The index of the form for a number, below formCount.
    std::function<size_t(double)> formIndex = [](double n) { return n == 1 ? size_t(0) : size_t(1); };
};

void SetPluralRule(PluralRule rule);
const PluralRule& CurrentPluralRule();

QString StringWithPluralFormat(const QString& format, const std::vector<double>& numbers,
                               const PluralRule& rule = CurrentPluralRule());

} // namespace qv
