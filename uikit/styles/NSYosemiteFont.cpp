/*
 * Builds the skin's fonts by choosing an installed family, then setting size, weight and rendering
 * preferences on it. Both public font makers go through makeFont and differ only in the family
 * they pass. Each family is looked up once, on the first call, and kept until the process ends, so
 * the application object must exist before then and fonts added later are not considered.
 */
#include "uikit/styles/NSYosemiteFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

namespace qv {

namespace {

// Roboto has light, regular, medium and bold faces and digits of one advance
// by default, so ordinary and monospaced-digit text share a family.
const char* const SystemFamilies[] = {"Roboto", "DejaVu Sans"};

QFont makeFont(const QString& family, double size, FontWeight weight)
{
    QFont font(family);
    // The size is rounded to whole pixels: 12.5 gives 13, while 0.3 rounds to 0 and is raised to
    // 1, because QFont rejects a pixel size of zero or less.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(NSYosemiteFont::qtWeight(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

QFont::Weight NSYosemiteFont::qtWeight(FontWeight weight)
{
    switch (weight) {
    case FontWeight::UltraLight: return QFont::ExtraLight;
    case FontWeight::Thin: return QFont::Thin;
    case FontWeight::Light: return QFont::Light;
    case FontWeight::Regular: return QFont::Normal;
    case FontWeight::Medium: return QFont::Medium;
    case FontWeight::Semibold: return QFont::DemiBold;
    case FontWeight::Bold: return QFont::Bold;
    case FontWeight::Heavy: return QFont::ExtraBold;
    case FontWeight::Black: return QFont::Black;
    }
    // Reached only by a value outside the enumerators; with no default label, the compiler can
    // warn when a new weight has no case.
    return QFont::Normal;
}

QString NSYosemiteFont::systemFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* candidate : SystemFamilies) {
            if (installed.contains(QString::fromLatin1(candidate), Qt::CaseInsensitive))
                return QString::fromLatin1(candidate);
        }
        return QFont().defaultFamily();
    }();
    return family;
}

QString NSYosemiteFont::monospacedDigitFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* candidate : SystemFamilies) {
            // The installed test comes first, because Qt would substitute another font for a
            // missing family and the digits of that font would be measured instead.
            const QString name = QString::fromLatin1(candidate);
            if (installed.contains(name, Qt::CaseInsensitive)
                && hasEqualDigitAdvances(makeFont(name, 13, FontWeight::Regular)))
                return name;
        }
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

bool NSYosemiteFont::hasEqualDigitAdvances(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const double first = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        // Each digit is compared with 0 rather than with its neighbour, so small differences
        // cannot add up: against 7.30, an advance of 7.305 passes and 7.32 fails.
        if (std::abs(metrics.horizontalAdvance(QLatin1Char(digit)) - first) > 0.01)
            return false;
    }
    return true;
}

QFont NSYosemiteFont::systemFontOfSize(double size, FontWeight weight)
{
    return makeFont(systemFamily(), size, weight);
}

QFont NSYosemiteFont::monospacedDigitSystemFontOfSize(double size, FontWeight weight)
{
    return makeFont(monospacedDigitFamily(), size, weight);
}

} // namespace qv
