/*
 * Keeps one process-wide set of styles, filled from the application's font and palette as they are
 * at the first DFSharedStylesInitialize() and handed out as a read-only pointer.
 */
#include "app/feedback/DFSharedStyles.h"

#include <QApplication>
#include <QPalette>

#include <memory>

namespace qv {

namespace {
std::unique_ptr<DFSharedStyles> shared;
}

void DFSharedStylesInitialize()
{
    // A second call keeps the first set, so pointers already handed out stay valid.
    if (shared)
        return;
    shared = std::make_unique<DFSharedStyles>();
    shared->placeholderColor = QColor(128, 128, 145);
    // The desktop's own text size stands in for the 12-point system size.
    shared->placeholderFont = QApplication::font();
    shared->warningImage = Image::named(QStringLiteral("DFWarning"));
    shared->linkLabelFont = QApplication::font();
    const QPalette palette = QApplication::palette();
    shared->linkLabelTextColor = palette.color(QPalette::WindowText);
    shared->linkLabelLinkColor = palette.color(QPalette::Link);
}

const DFSharedStyles* DFSharedStylesShared()
{
    return shared.get();
}

} // namespace qv
