#pragma once
// The system font of the skin: every font the skin tables give comes from
// here, by size in points (one point = one pixel at scale 1) and weight.
// The family is Roboto (fonts-roboto-unhinted) when it is installed, else
// DejaVu Sans; a weight the family lacks is matched to its nearest one.

#include <QFont>
#include <QString>

namespace qv {

enum class FontWeight {
    UltraLight,
    Thin,
    Light,
    Regular,
    Medium,
    Semibold,
    Bold,
    Heavy,
    Black,
};

class NSYosemiteFont {
public:
    static QFont systemFontOfSize(double size, FontWeight weight = FontWeight::Regular);
    // The same with digits of one advance, so that changing numbers do not
    // move. Qt 6.4 cannot switch a font's tabular figures on, so this takes
    // the first candidate family whose digits really are of equal advance.
    static QFont monospacedDigitSystemFontOfSize(double size, FontWeight weight = FontWeight::Regular);

    static QString systemFamily();
    static QString monospacedDigitFamily();
    static QFont::Weight qtWeight(FontWeight weight);
    // True when the ten digits of the font have the same advance.
    static bool hasEqualDigitAdvances(const QFont& font);
};

} // namespace qv
