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
    if (shared)
        return;
    shared = std::make_unique<DFSharedStyles>();
    shared->placeholderColor = QColor(128, 128, 145);
    shared->placeholderFont = QApplication::font();
    shared->placeholderFont.setPointSizeF(12.0);
    shared->warningImage = Image::named(QStringLiteral("DFWarning"));
    shared->linkLabelFont = QApplication::font();
    shared->linkLabelFont.setPointSizeF(12.0);
    const QPalette palette = QApplication::palette();
    shared->linkLabelTextColor = palette.color(QPalette::WindowText);
    shared->linkLabelLinkColor = palette.color(QPalette::Link);
}

const DFSharedStyles* DFSharedStylesShared()
{
    return shared.get();
}

} // namespace qv
